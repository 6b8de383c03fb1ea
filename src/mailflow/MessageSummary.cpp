#include "mailflow/MessageSummary.h"

#include "spam/SpamCheck.h"

std::atomic<qint64> MessageSummary::s_decoded{0};

MessageSummary::MessageSummary(const QByteArray &raw, qint64 size, bool headerOnly)
    : m_raw(raw), m_size(size), m_headerOnly(headerOnly), m_mime(std::make_unique<TMIMEMessage>())
{
    m_mime->LoadFromData(raw, headerOnly ? TMIMEMessage::LoadScope::HeadersOnly : TMIMEMessage::LoadScope::Whole);
    m_parsed = parsedMessageOf(*m_mime, raw);
    ++s_decoded;
}

MessageSummary MessageSummary::ofHeader(const QByteArray &header, qint64 serverSize)
{
    return MessageSummary(header, serverSize, true);
}

MessageSummary MessageSummary::ofMessage(const QByteArray &raw)
{
    return MessageSummary(raw, raw.size(), false);
}

const RuleMessage &MessageSummary::ruleMessage()
{
    if (!m_ruleMessage)
        m_ruleMessage = RuleMessage::of(*m_mime, m_raw, m_size, m_headerOnly);
    return *m_ruleMessage;
}

QString MessageSummary::senderAddresses() const
{
    return senderAddressList(m_raw);
}
