#include "compose/OutgoingQueue.h"

#include "compose/ComposeUtils.h"
#include "compose/MailAddress.h"
#include "compose/MessageBuilder.h"
#include "compose/RawMessage.h"
#include "mailformat/EncodedWords.h"
#include "shell/KorvoError.h"
#include "shell/SysVar.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryFile>

#include <functional>

QString FromText(const AccountRecord &account)
{
    const QString name = account.userName.trimmed();
    if (name.isEmpty())
        return account.userMailAddress.trimmed();
    QString quoted = name;
    quoted.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
    return QStringLiteral("\"%1\" <%2>").arg(quoted, account.userMailAddress.trimmed());
}

QString mailerText()
{
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("Korvo Mail") : QStringLiteral("Korvo Mail ") + version;
}

namespace {

// Writes the message beside the Outbox and hands it to the store. The temporary name cannot
// be taken for a message file, so a crash in between leaves nothing a folder listing would show.
qint64 handOverToOutbox(const std::function<void(QIODevice &)> &write, const OutboxEntry &entry, bool sendNow,
                        bool workOffLine, OutboxStore &store)
{
    QTemporaryFile file(QDir(store.outboxDirectory()).filePath(QStringLiteral(".queue-XXXXXX.tmp")));
    if (!file.open())
        throw KorvoError(QStringLiteral("Mail file error."));
    write(file);
    if (!file.flush())
        throw KorvoError(QStringLiteral("Mail file error."));
    file.close();
    const qint64 id = store.addOutboxMessage(file.fileName(), entry);
    if (sendNow && !workOffLine)
        store.startSendOnly();
    return id;
}

} // namespace

qint64 QueueOutgoingMessage(const MessageBuilder &builder, const OutboxEntry &entry, bool sendNow,
                            bool workOffLine, OutboxStore &store)
{
    return handOverToOutbox([&builder](QIODevice &out) { builder.encode(out); }, entry, sendNow, workOffLine, store);
}

qint64 queueOutgoingBytes(const QByteArray &bytes, const OutboxEntry &entry, bool sendNow, bool workOffLine,
                          OutboxStore &store)
{
    return handOverToOutbox([&bytes](QIODevice &out) {
        if (out.write(bytes) != bytes.size())
            throw KorvoError(QStringLiteral("Mail file error."));
    }, entry, sendNow, workOffLine, store);
}

qint64 queueMessageAgain(const QByteArray &stored, const AccountRecord &account, const QString &fromAddress,
                         const QStringList &recipients, const QString &subject, int priority, bool attachment,
                         bool sendNow, bool workOffLine, OutboxStore &store)
{
    AccountRecord sender = account;
    sender.userMailAddress = fromAddress;
    QByteArray to;
    for (const QString &recipient : recipients) {
        const auto address = MailAddress::Parse(recipient);
        if (!address)
            throw KorvoError(QStringLiteral("\"%1\" is not a valid address").arg(recipient));
        to += (to.isEmpty() ? QByteArray() : QByteArray(", ")) + address->HeaderText("UTF-8");
    }
    const auto from = MailAddress::Parse(FromText(sender));
    if (!from)
        throw KorvoError(QStringLiteral("\"%1\" is not a valid address").arg(fromAddress));
    RawMessage raw = RawMessage::split(stored);
    raw.removeAccountLine();
    // A new message: the stored one's id would make it look like a copy of the first one to
    // the recipients that got both.
    raw.removeFields({"From", "To", "Subject", "Date", "Message-ID"});
    raw.fields.prepend(MimeCodecs::foldHeader(
        "Subject: " + MimeCodecs::encodeText(MimeCodecs::SingleLine(subject), "UTF-8", 9)));
    raw.fields.prepend("Message-ID: " + newMessageId(fromAddress));
    raw.fields.prepend("Date: " + mailDate(QDateTime::currentDateTime()));
    raw.fields.prepend(MimeCodecs::foldHeader("To: " + to));
    raw.fields.prepend(MimeCodecs::foldHeader("From: " + from->HeaderText("UTF-8")));
    OutboxEntry entry;
    entry.fromName = account.userName;
    entry.fromAddress = fromAddress;
    entry.to = recipients;
    entry.subject = subject;
    entry.priority = priority;
    entry.account = account.id;
    entry.attachment = attachment;
    return queueOutgoingBytes(raw.joined(), entry, sendNow, workOffLine, store);
}

qint64 SendReceipt(const QSqlDatabase &settingsDb, int notedDefaultId, const QString &accountName,
                   const QString &recipient, const QString &body, const QString &subject,
                   const Settings &settings, OutboxStore &store)
{
    std::optional<AccountRecord> account = accountByName(settingsDb, accountName);
    if (!account)
        account = FindMailAccount(settingsDb, -1, notedDefaultId);
    if (!account)
        throw KorvoError(QStringLiteral("Can not find a mail account"));

    MessageBuilder builder;
    ComposedMessage &m = builder.message();
    m.from = FromText(*account);
    m.to = QStringList{recipient};
    m.subject = subject;
    m.organization = account->userOrganization;
    m.date = QDateTime::currentDateTime();
    m.priority = 1;
    m.mailer = mailerText();
    m.textCharset = PreferredCharset(settings);
    builder.addTextPart(nullptr, body);

    const OutboxEntry entry{account->userName, account->userMailAddress, m.to, subject, m.priority, account->id, false};
    return QueueOutgoingMessage(builder, entry, true, settings.General.WorkOffLine, store);
}
