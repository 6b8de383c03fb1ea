#include "rules/RuleActions.h"

#include "compose/MailAddress.h"
#include "compose/OutgoingQueue.h"
#include "compose/RawMessage.h"
#include "mailformat/EncodedWords.h"
#include "shell/Diverse.h"
#include "shell/KorvoError.h"

#include <QFile>
#include <QProcess>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <sys/types.h>

namespace {

// Writes the data to a new private temporary file; its path, or an empty text.
QString privateTempFile(const QByteArray &data, const QString &extension)
{
    const QString path = NewTempFileName(QStringLiteral("rule-"), extension);
    if (path.isEmpty())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        QFile::remove(path);
        return {};
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(data) != data.size()) {
        file.close();
        QFile::remove(path);
        return {};
    }
    return path;
}

bool processAlive(qint64 pid)
{
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

} // namespace

QString ExpandMailPlaceholders(const QString &text, const RuleMessage &message)
{
    static const QString FullMail = QStringLiteral("%%FULLMAIL%%");
    static const QString PlainText = QStringLiteral("%%PLAINTEXT%%");
    static const QString HtmlText = QStringLiteral("%%HTMLTEXT%%");
    static const QString MailFile = QStringLiteral("%%MAILFILE%%");
    QString out;
    QString mailFile;
    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype next = text.indexOf(QLatin1String("%%"), at);
        if (next < 0)
            break;
        out += QStringView(text).mid(at, next - at);
        const QStringView rest = QStringView(text).mid(next);
        if (rest.startsWith(FullMail)) {
            out += QString::fromUtf8(message.raw);
            at = next + FullMail.size();
        } else if (rest.startsWith(PlainText)) {
            out += message.plainText;
            at = next + PlainText.size();
        } else if (rest.startsWith(HtmlText)) {
            out += message.htmlText;
            at = next + HtmlText.size();
        } else if (rest.startsWith(MailFile)) {
            if (mailFile.isEmpty())
                mailFile = privateTempFile(message.raw, QStringLiteral("eml"));
            out += mailFile;
            at = next + MailFile.size();
        } else {
            out += QLatin1String("%%");
            at = next + 2;
        }
    }
    out += QStringView(text).mid(at);
    return out;
}

RunApplicationResult RunApplication(const QString &data, const RuleMessage &message,
                                     const std::function<bool()> &stop, const ClipboardWriter &putOnClipboard)
{
    RunApplicationResult result;
    const QString command = data.trimmed();
    const qsizetype blank = command.indexOf(u' ');
    result.program = blank < 0 ? command : command.left(blank);
    QString parameters = blank < 0 ? QString() : command.mid(blank + 1);
    if (result.program.isEmpty()) {
        result.error = QStringLiteral("No application given.");
        return result;
    }
    static const QString WaitExit = QStringLiteral("%%WAITEXIT%%");
    static const QString Clipboard = QStringLiteral("%%CLIPBOARD%%");
    bool wait = false;
    if (const qsizetype i = parameters.indexOf(WaitExit); i >= 0) {
        parameters.remove(i, WaitExit.size());
        wait = true;
    }
    if (const qsizetype i = parameters.indexOf(Clipboard); i >= 0) {
        parameters.remove(i, Clipboard.size());
        result.useClipboard = true;
        const qsizetype mark = parameters.indexOf(QLatin1String("%%"));
        // The user's own text before the placeholders is split as a command line would be;
        // nothing of the mail is in it.
        if (mark >= 0)
            result.arguments = QProcess::splitCommand(parameters.left(mark));
        result.clipboardText = ExpandMailPlaceholders(mark >= 0 ? parameters.mid(mark) : parameters, message);
        // The program reads the clipboard when it starts: the text must be there first.
        if (!putOnClipboard || !putOnClipboard(result.clipboardText, stop)) {
            result.error = QStringLiteral("Can not put the text for %1 on the clipboard.").arg(result.program);
            return result;
        }
    } else if (!parameters.trimmed().isEmpty()) {
        QString argument = ExpandMailPlaceholders(parameters, message);
        if (argument.toUtf8().size() > MaxArgumentBytes) {
            const QString file = privateTempFile(argument.toUtf8(), QStringLiteral("txt"));
            if (file.isEmpty()) {
                result.error = QStringLiteral("Can not write a temporary file for %1.").arg(result.program);
                return result;
            }
            argument = file;
        }
        result.arguments << argument;
    }
    QProcess process;
    process.setProgram(result.program);
    process.setArguments(result.arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (!process.startDetached(&pid)) {
        result.error = QStringLiteral("Can not start %1: %2").arg(result.program, process.errorString());
        return result;
    }
    result.started = true;
    if (wait) {
        result.waited = true;
        while (processAlive(pid) && !(stop && stop()))
            QThread::msleep(300);
    }
    return result;
}

namespace {

bool isOwnAddress(const QString &address, const QStringList &ownAddresses)
{
    for (const QString &own : ownAddresses)
        if (!own.trimmed().isEmpty() && address.compare(own.trimmed(), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Whether the header block carries the mark of mail a rule made.
bool madeByRule(const QByteArray &raw)
{
    return RawMessage::split(raw).hasField(RuleMadeHeader);
}

} // namespace

QString autoAnswerRefusal(const RuleMessage &message, const QStringList &ownAddresses)
{
    if (!message.autoSubmitted.isEmpty() && message.autoSubmitted.compare(QLatin1String("no"), Qt::CaseInsensitive) != 0)
        return QStringLiteral("Auto-Submitted: %1").arg(message.autoSubmitted);
    const QString precedence = message.precedence.toLower();
    if (precedence == QLatin1String("bulk") || precedence == QLatin1String("list") || precedence == QLatin1String("junk"))
        return QStringLiteral("Precedence: %1").arg(message.precedence);
    if (message.hasListId)
        return QStringLiteral("List-Id");
    if (message.hasReturnPath && message.returnPath.isEmpty())
        return QStringLiteral("empty Return-Path");
    if (madeByRule(message.raw))
        return QStringLiteral("made by a rule");
    const QString replyTo = message.replyTo.isEmpty() ? message.from : message.replyTo;
    if (isOwnAddress(SplitAddress(replyTo).address, ownAddresses)
        || isOwnAddress(SplitAddress(message.from).address, ownAddresses))
        return QStringLiteral("own address");
    return {};
}

QString ReplyWithFile(const QString &data, const RuleMessage &message, const RuleSendContext &context)
{
    const NameAndAddress to = SplitAddress(message.replyTo.isEmpty() ? message.from : message.replyTo);
    if (!IsValidAddress(to.address))
        return QStringLiteral("invalid address");
    if (!QFile::exists(data))
        return QStringLiteral("missing file");
    const QString refusal = autoAnswerRefusal(message, context.ownAddresses);
    if (!refusal.isEmpty())
        return refusal;
    const auto recipient = MailAddress::Parse(JoinAddress(to.name, to.address));
    if (!recipient)
        return QStringLiteral("invalid address");
    QFile file(data);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("missing file");
    RawMessage raw = RawMessage::split(file.readAll());
    QByteArray toField = "To: " + recipient->HeaderText("UTF-8");
    for (const QByteArray &field : std::as_const(raw.fields))
        if (RawMessage::isField(field, "To"))
            toField = field + ", " + recipient->HeaderText("UTF-8");
    raw.removeFields({"To", "Auto-Submitted", RuleMadeHeader});
    raw.fields << MimeCodecs::foldHeader(toField) << "Auto-Submitted: auto-replied"
               << QByteArray(RuleMadeHeader) + ": reply";

    const QByteArray bytes = raw.joined();
    const RuleMessage reply = RuleMessage::parse(bytes, 0, true);
    OutboxEntry entry;
    const NameAndAddress from = SplitAddress(reply.from);
    entry.fromName = from.name;
    entry.fromAddress = from.address;
    entry.to = reply.to;
    entry.subject = reply.subject;
    entry.priority = reply.priority;
    entry.attachment = RuleMessage::parse(bytes, 0).attachmentCount > 0;
    queueOutgoingBytes(bytes, entry, true, context.workOffLine, *context.store);
    return {};
}

QString ForwardToAddress(const QString &data, const RuleMessage &message, const RuleSendContext &context)
{
    const auto recipient = MailAddress::Parse(data.trimmed());
    if (!IsValidAddress(data) || !recipient)
        return QStringLiteral("invalid address");
    if (madeByRule(message.raw))
        return QStringLiteral("made by a rule");
    RawMessage raw = RawMessage::split(message.raw);
    raw.removeAccountLine();
    const QString subject = context.forwardSubjectPrefix + QStringLiteral(": ") + message.subject;
    raw.removeFields({"To", "Cc", "Bcc", "X-BCC", "Subject", RuleMadeHeader});
    raw.fields << MimeCodecs::foldHeader("To: " + recipient->HeaderText("UTF-8"))
               << MimeCodecs::foldHeader("Subject: " + MimeCodecs::encodeText(MimeCodecs::SingleLine(subject), "UTF-8", 9))
               << QByteArray(RuleMadeHeader) + ": forward";
    OutboxEntry entry;
    const NameAndAddress from = SplitAddress(message.from);
    entry.fromName = from.name;
    entry.fromAddress = from.address;
    entry.to = {data.trimmed()};
    entry.subject = subject;
    entry.priority = message.priority;
    entry.attachment = message.attachmentCount > 0;
    queueOutgoingBytes(raw.joined(), entry, true, context.workOffLine, *context.store);
    return {};
}
