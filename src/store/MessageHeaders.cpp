#include "store/MessageHeaders.h"

#include "reading/MIMEMessage.h"

ParsedMessage MimeHeaderSource::parse(const QByteArray &raw) const
{
    // Attachments are parts of a multipart body; any other message needs no more than its
    // header block, which spares a rebuild the body scan of about half the messages.
    TMIMEMessage message;
    message.LoadFromData(raw, TMIMEMessage::LoadScope::HeadersOnly);
    if (message.root().contentType() == TMailPart::ContentType::Multipart)
        message.LoadFromData(raw, TMIMEMessage::LoadScope::Whole);
    return parsedMessageOf(message, raw);
}

ParsedMessage parsedMessageOf(const TMIMEMessage &message, const QByteArray &raw)
{
    ParsedMessage m;
    m.size = raw.size();
    qsizetype end = 0;
    while (end < raw.size() && raw[end] != '\r' && raw[end] != '\n')
        ++end;
    m.firstLine = raw.left(end);

    const TMailPart &root = message.root();
    const NameAndAddress from = SplitAddress(root.from());
    m.fromName = from.name;
    m.fromAddress = from.address;
    for (const QString &entry : root.toList())
        m.to << SplitAddress(entry);
    m.subject = root.subject().trimmed();
    m.date = root.date();
    m.priority = root.priority();
    m.receiptRequested = !root.headerValue("Return-Receipt-To").isNull();
    const QList<const TMailPart *> attachments = message.attachments(true);
    for (const TMailPart *part : attachments)
        m.attachmentNames << (part->fileName().isEmpty() ? part->name() : part->fileName());
    m.attachmentCount = int(attachments.size());
    return m;
}
