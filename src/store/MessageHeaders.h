#pragma once

#include "shell/Diverse.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

class TMIMEMessage;

// What the store takes from a message to fill its row and status.
struct ParsedMessage
{
    QByteArray firstLine;               // the account line of a received message
    qint64 size = 0;
    QString fromName;
    QString fromAddress;
    QList<NameAndAddress> to;
    QString subject;                    // trimmed
    QDateTime date;                     // invalid when missing or unreadable
    int priority = 3;                   // X-Priority; 3 when absent or not a number
    bool receiptRequested = false;      // has a Return-Receipt-To header
    QStringList attachmentNames;        // file names of attachment parts at any depth
    int attachmentCount = 0;
};

// The one way the store reads messages; a test may put in its own.
class MessageHeaderSource
{
public:
    virtual ~MessageHeaderSource() = default;
    virtual ParsedMessage parse(const QByteArray &raw) const = 0;
};

// The store's values of a message the MIME decoder has loaded from raw: attachments are seen
// only when it loaded the whole message.
ParsedMessage parsedMessageOf(const TMIMEMessage &message, const QByteArray &raw);

// Reads messages with the program's MIME decoder (TMIMEMessage).
class MimeHeaderSource : public MessageHeaderSource
{
public:
    ParsedMessage parse(const QByteArray &raw) const override;
};
