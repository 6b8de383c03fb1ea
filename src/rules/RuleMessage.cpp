#include "rules/RuleMessage.h"

#include "reading/MIMEMessage.h"
#include "shell/Diverse.h"

RuleMessage RuleMessage::parse(const QByteArray &raw, qint64 size, bool headerOnly)
{
    TMIMEMessage message;
    message.LoadFromData(raw, headerOnly ? TMIMEMessage::LoadScope::HeadersOnly : TMIMEMessage::LoadScope::Whole);
    return of(message, raw, size, headerOnly);
}

RuleMessage RuleMessage::of(TMIMEMessage &message, const QByteArray &raw, qint64 size, bool headerOnly)
{
    RuleMessage m;
    m.raw = raw;
    m.size = size;
    const TMailPart &root = message.root();
    m.from = root.from();
    m.to = root.toList();
    m.replyTo = root.headerValue("Reply-To").trimmed();
    m.subject = root.subject();
    m.priority = root.priority();
    m.autoSubmitted = root.headerValue("Auto-Submitted").trimmed();
    m.precedence = root.headerValue("Precedence").trimmed();
    m.hasListId = !root.headerValue("List-Id").isNull();
    const QString returnPath = root.headerValue("Return-Path");
    m.hasReturnPath = !returnPath.isNull();
    m.returnPath = StripAngleBrackets(returnPath.trimmed()).trimmed();
    if (headerOnly)
        return m;
    for (int i = 0; i < root.childCount(); ++i) {
        const QByteArray type = root.child(i)->mimeType();
        const QByteArray primary = type.left(type.indexOf('/'));
        if (primary != "text" && primary != "multipart" && primary != "message")
            ++m.attachmentCount;
    }
    m.plainText = message.GetPlainText();
    m.htmlText = message.GetHtmlText();
    return m;
}
