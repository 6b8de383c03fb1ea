#pragma once

#include "reading/MIMEMessage.h"
#include "rules/RuleMessage.h"
#include "store/MessageHeaders.h"

#include <QByteArray>

#include <atomic>
#include <optional>

// One arriving message (or the header block the server sent of it) decoded once, with every
// view the receive run reads: the store's row values and arrival bits, the rules' message,
// the relay list of the blacklist check, and the raw bytes for Junksift. The raw bytes are
// not copied: they must outlive the summary (a mapping of the downloaded file, say).
class MessageSummary
{
public:
    // A header block with the size the server reported of the whole message.
    static MessageSummary ofHeader(const QByteArray &header, qint64 serverSize);
    // A whole message.
    static MessageSummary ofMessage(const QByteArray &raw);

    const QByteArray &raw() const { return m_raw; }
    bool headerOnly() const { return m_headerOnly; }
    const ParsedMessage &parsed() const { return m_parsed; }
    // The message as the rules see it; its body texts are decoded the first time it is asked for.
    const RuleMessage &ruleMessage();
    // The relays of the Received lines, each followed by "," (the blacklist check's input).
    QString senderAddresses() const;

    // How many messages and headers were decoded in this process (for the tests that hold the
    // run to one decoding each).
    static qint64 decodedCount() { return s_decoded.load(); }

private:
    MessageSummary(const QByteArray &raw, qint64 size, bool headerOnly);

    QByteArray m_raw;
    qint64 m_size = 0;
    bool m_headerOnly = false;
    std::unique_ptr<TMIMEMessage> m_mime;
    ParsedMessage m_parsed;
    std::optional<RuleMessage> m_ruleMessage;

    static std::atomic<qint64> s_decoded;
};
