#include "compose/ComposeUtils.h"

#include "compose/MailAddress.h"
#include "compose/MessageBuilder.h"
#include "reading/MIMEMessage.h"
#include "shell/Charsets.h"
#include "shell/Diverse.h"
#include "shell/KorvoError.h"
#include "shell/SysVar.h"
#include "store/DM.h"

#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

namespace {

// Composers quote and wrap at 76 columns.
constexpr int QuoteWrapOffset = -2;

void CollectPlain(const TMailPart &part, QString &text)
{
    if (part.childCount() == 0) {
        const QByteArray type = part.mimeType();
        const QByteArray subtype = type.mid(type.indexOf('/') + 1);
        if (subtype.startsWith("plain") || subtype == "enriched")
            text += part.DecodeText();
        return;
    }
    for (int i = 0; i < part.childCount(); ++i)
        CollectPlain(*part.child(i), text);
}

QString Decoded(const QString &value)
{
    return QUrl::fromPercentEncoding(value.toUtf8());
}

// The stored message and its row; the message is decoded whole.
MailRow loadSource(const TDM1 &dm, qint64 mailId, TMIMEMessage &source)
{
    const std::optional<MailRow> row = dm.LocateMessage(mailId);
    if (!row)
        throw KorvoError(QStringLiteral("Can not find mail to reply on!"));
    if (!source.LoadFromFile(dm.messageFilePath(*row)))
        throw KorvoError(QStringLiteral("Mail file error."));
    return *row;
}

// The row keeps the subject cut to the width of its column; a reply or forward of a long
// subject takes it whole from the message itself.
QString sourceSubject(const TMIMEMessage &source, const MailRow &row)
{
    const QString &subject = source.root().subject();
    return subject.size() > row.subject.size() && subject.startsWith(row.subject) ? subject : row.subject;
}

// A Reply-To listing several addresses is answered at the first: read as one entry, the
// name of one could end up beside the address of another. A comma in an unquoted name
// ("Smith, John <john@example.org>") leaves one piece with an address, and the whole
// text stays.
QString firstReplyAddress(const TMailPart &root, const QString &replyTo)
{
    const auto &headers = root.rawHeaders();
    const auto field = std::find_if(headers.crbegin(), headers.crend(),
                                    [](const auto &header) { return header.first == "REPLY-TO"; });
    if (field == headers.crend())
        return replyTo;
    QStringList withAddress = TMailPart::parseAddressList(field->second);
    withAddress.removeIf([](const QString &entry) { return !entry.contains(u'@'); });
    return withAddress.size() > 1 ? withAddress.first() : replyTo;
}

} // namespace

QString MakeReplySubject(const QString &subject, const QString &prefix)
{
    QString rest = subject.trimmed();
    if (rest.isEmpty())
        return rest;
    int count = 1;
    const QString plainPrefix = prefix + u':';
    while (rest.startsWith(plainPrefix, Qt::CaseInsensitive)) {
        rest = rest.mid(plainPrefix.size()).trimmed();
        ++count;
    }
    // A counted prefix "Re[2]:" counts only where it opens the subject; the same letters
    // further on belong to the subject.
    const QString countedPrefix = prefix + u'[';
    if (rest.startsWith(countedPrefix, Qt::CaseInsensitive)) {
        const qsizetype close = rest.indexOf(QStringLiteral("]:"), countedPrefix.size());
        if (close > countedPrefix.size()) {
            bool isNumber = false;
            const int number = rest.mid(countedPrefix.size(), close - countedPrefix.size()).toInt(&isNumber);
            return QStringLiteral("%1[%2]: %3").arg(prefix).arg(count + (isNumber ? number : 0))
                .arg(rest.mid(close + 2).trimmed());
        }
    }
    if (count == 1)
        return prefix + QStringLiteral(": ") + rest;
    return QStringLiteral("%1[%2]: %3").arg(prefix).arg(count).arg(rest);
}

QString makeForwardSubject(const QString &subject, const QString &prefix)
{
    return prefix + QStringLiteral(": ") + subject;
}

QString sourcePlainText(const TMIMEMessage &source)
{
    QString text;
    CollectPlain(source.root(), text);
    return text;
}

QString quoteText(const QString &text, QChar quoteChar, bool wrap)
{
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = (wrap ? WrapText(text, QuoteWrapOffset) : text).split(lineEnd);
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    const QString prefix = QString(quoteChar) + u' ';
    for (QString &line : lines)
        line.prepend(prefix);
    lines.prepend(QString());
    lines.prepend(QString());
    return lines.join(u'\n');
}

QString replyRecipient(const TMIMEMessage &source, const QString &rowFromAddress)
{
    const QString replyTo = source.root().headerValue("Reply-To").trimmed();
    return DisplayAddress(replyTo.isEmpty() ? rowFromAddress : firstReplyAddress(source.root(), replyTo));
}

namespace {

QByteArray rootHeader(const TMIMEMessage &source, QByteArrayView upperName)
{
    for (const auto &[name, value] : source.root().rawHeaders())
        if (name == upperName)
            return value;
    return {};
}

// The source's own id, and its thread with the source added at the end: the first id
// and the latest ones, so a long thread does not make the header grow without end.
void setThread(const TMIMEMessage &source, ComposeDraft &draft)
{
    constexpr qsizetype MaxReferences = 20;
    const QList<QByteArray> own = messageIdList(rootHeader(source, "MESSAGE-ID"));
    if (own.isEmpty())
        return;
    draft.inReplyTo = own.first();
    QList<QByteArray> thread = messageIdList(rootHeader(source, "REFERENCES"));
    if (thread.isEmpty())
        thread = messageIdList(rootHeader(source, "IN-REPLY-TO")).mid(0, 1);
    thread.append(own.first());
    if (thread.size() > MaxReferences)
        thread = QList<QByteArray>{thread.first()} + thread.mid(thread.size() - (MaxReferences - 1));
    draft.references = thread.join(' ');
}

} // namespace

ComposeDraft makeReplyDraft(TMIMEMessage &source, const QString &rowSubject, const QString &rowFromAddress,
                            const Settings &settings, bool wrap)
{
    ComposeDraft draft;
    draft.recipient = replyRecipient(source, rowFromAddress);
    draft.subject = MakeReplySubject(rowSubject, settings.ComposeMail.ReplySubjectPrefix);
    draft.text = quoteText(sourcePlainText(source), settings.quoteChar, wrap);
    draft.toList = source.root().toList();
    draft.ccList = source.root().ccList();
    setThread(source, draft);
    return draft;
}

ComposeDraft makeForwardDraft(TMIMEMessage &source, const QString &rowSubject, const Settings &settings,
                              bool wrap)
{
    ComposeDraft draft;
    draft.subject = makeForwardSubject(rowSubject, settings.ComposeMail.ForwardSubjectPrefix);
    draft.text = quoteText(sourcePlainText(source), settings.quoteChar, wrap);
    ExtractMessageAttachments(source, draft.attachments);
    return draft;
}

ComposeDraft makeReplyDraft(const TDM1 &dm, qint64 mailId, const Settings &settings, bool wrap)
{
    TMIMEMessage source;
    const MailRow row = loadSource(dm, mailId, source);
    // The store keeps the sender's name and address in two fields.
    return makeReplyDraft(source, sourceSubject(source, row), JoinAddress(row.fromName, row.fromAddress), settings,
                          wrap);
}

ComposeDraft makeForwardDraft(const TDM1 &dm, qint64 mailId, const Settings &settings, bool wrap)
{
    TMIMEMessage source;
    const MailRow row = loadSource(dm, mailId, source);
    return makeForwardDraft(source, sourceSubject(source, row), settings, wrap);
}

QByteArray PreferredCharset(const Settings &settings)
{
    return Charsets::mimeName(settings.ComposeMail.DefaultCharset).toLatin1();
}

MailtoFields ParseMailto(const QString &text)
{
    MailtoFields fields;
    const qsizetype question = text.indexOf(u'?');
    fields.address = Decoded(question < 0 ? text : text.left(question)).trimmed();
    if (question < 0)
        return fields;

    qsizetype at = question + 1;
    while (at < text.size()) {
        const QStringView rest = QStringView(text).mid(at);
        QString *target = nullptr;
        qsizetype nameLength = 0;
        for (const auto &[name, field] : {std::pair{QStringLiteral("subj="), &fields.subject},
                                          std::pair{QStringLiteral("subject="), &fields.subject},
                                          std::pair{QStringLiteral("body="), &fields.body}}) {
            if (rest.startsWith(name, Qt::CaseInsensitive)) {
                target = field;
                nameLength = name.size();
                break;
            }
        }
        if (!target)
            break;
        const qsizetype ampersand = text.indexOf(u'&', at + nameLength);
        const qsizetype end = ampersand < 0 ? text.size() : ampersand;
        *target = Decoded(StripQuotes(text.mid(at + nameLength, end - at - nameLength)));
        at = end + 1;
    }
    return fields;
}

QString AddRecipient(RecipientBox &box)
{
    box.edit = box.edit.trimmed();
    if (box.edit.isEmpty() || IndexOfText(box.recipients, box.edit) >= 0)
        return {};
    // Parsed as the builder will write it, so that nothing accepted here fails at sending.
    if (!IsValidAddress(box.edit) || !MailAddress::Parse(box.edit))
        return QStringLiteral("\"%1\" is not a valid address").arg(box.edit);
    const auto before = std::find_if(box.recipients.begin(), box.recipients.end(), [&](const QString &entry) {
        return entry.compare(box.edit, Qt::CaseInsensitive) > 0;
    });
    box.recipients.insert(before, box.edit);
    box.edit.clear();
    return {};
}

void RemoveRecipient(RecipientBox &box)
{
    const int index = IndexOfText(box.recipients, box.edit);
    if (index >= 0)
        box.recipients.removeAt(index);
    box.edit.clear();
}

QString PickRecipient(RecipientBox &box, const QString &chosen)
{
    const QString error = AddRecipient(box);
    box.edit = chosen;
    return error;
}
