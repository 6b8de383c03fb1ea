#include "compose/OutgoingQueue.h"

#include "compose/ComposeUtils.h"
#include "compose/MailAddress.h"
#include "compose/MessageBuilder.h"
#include "shell/KorvoError.h"
#include "shell/SysVar.h"

#include <QCoreApplication>
#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryFile>

#include <functional>

namespace {

const QString AccountColumns = QStringLiteral(R"("ID", "Name", "UserName", "UserOrganization", "UserMailAddress")");

std::optional<MailAccount> FirstAccount(const QSqlDatabase &db, const QString &condition, const QVariant &value = {})
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral(R"(SELECT %1 FROM "Accounts" %2 ORDER BY "ID" LIMIT 1)").arg(AccountColumns, condition));
    if (value.isValid())
        query.addBindValue(value);
    if (!query.exec())
        throw KorvoError(query.lastError().text());
    if (!query.next())
        return std::nullopt;
    return MailAccount{query.value(0).toInt(), query.value(1).toString(), query.value(2).toString(),
                       query.value(3).toString(), query.value(4).toString()};
}

} // namespace

std::optional<MailAccount> FindMailAccount(const QSqlDatabase &settingsDb, int accountId, int notedDefaultId)
{
    if (auto account = FirstAccount(settingsDb, QStringLiteral(R"(WHERE "ID" = ?)"), accountId))
        return account;
    if (auto account = FirstAccount(settingsDb, QStringLiteral(R"(WHERE "ID" = ?)"), notedDefaultId))
        return account;
    if (auto account = FirstAccount(settingsDb, QStringLiteral(R"(WHERE "Default" <> 0)")))
        return account;
    return FirstAccount(settingsDb, QString());
}

std::optional<MailAccount> AccountByName(const QSqlDatabase &settingsDb, const QString &name)
{
    return FirstAccount(settingsDb, QStringLiteral(R"(WHERE "Name" = ?)"), name);
}

QStringList AccountNames(const QSqlDatabase &settingsDb)
{
    QSqlQuery query(settingsDb);
    if (!query.exec(QStringLiteral(R"(SELECT "Name" FROM "Accounts" ORDER BY "ID")")))
        throw KorvoError(query.lastError().text());
    QStringList names;
    while (query.next())
        names << query.value(0).toString();
    return names;
}

QString FromText(const MailAccount &account)
{
    const QString name = account.userName.trimmed();
    if (name.isEmpty())
        return account.userMailAddress.trimmed();
    QString quoted = name;
    quoted.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
    return QStringLiteral("\"%1\" <%2>").arg(quoted, account.userMailAddress.trimmed());
}

QString MailerText()
{
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("Korvo Mail") : QStringLiteral("Korvo Mail ") + version;
}

namespace {

// Writes the message beside the Outbox and hands it to the store. The temporary name cannot
// be taken for a message file, so a crash in between leaves nothing a folder listing would show.
qint64 HandOverToOutbox(const std::function<void(QIODevice &)> &write, const OutboxEntry &entry, bool sendNow,
                        bool workOffLine, OutboxStore &store)
{
    QTemporaryFile file(QDir(store.outboxDirectory()).filePath(QStringLiteral(".queue-XXXXXX.tmp")));
    if (!file.open())
        throw KorvoError(QStringLiteral("Mail file error."));
    write(file);
    if (!file.flush())
        throw KorvoError(QStringLiteral("Mail file error."));
    file.close();
    const qint64 id = store.AddOutboxMessage(file.fileName(), entry);
    if (sendNow && !workOffLine)
        store.StartSendOnly();
    return id;
}

} // namespace

qint64 QueueOutgoingMessage(const MessageBuilder &builder, const OutboxEntry &entry, bool sendNow,
                            bool workOffLine, OutboxStore &store)
{
    return HandOverToOutbox([&builder](QIODevice &out) { builder.encode(out); }, entry, sendNow, workOffLine, store);
}

qint64 QueueOutgoingBytes(const QByteArray &bytes, const OutboxEntry &entry, bool sendNow, bool workOffLine,
                          OutboxStore &store)
{
    return HandOverToOutbox([&bytes](QIODevice &out) {
        if (out.write(bytes) != bytes.size())
            throw KorvoError(QStringLiteral("Mail file error."));
    }, entry, sendNow, workOffLine, store);
}

qint64 SendReceipt(const QSqlDatabase &settingsDb, int notedDefaultId, const QString &accountName,
                   const QString &recipient, const QString &body, const QString &subject,
                   const Settings &settings, OutboxStore &store)
{
    std::optional<MailAccount> account = AccountByName(settingsDb, accountName);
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
    m.mailer = MailerText();
    m.textCharset = PreferredCharset(settings);
    builder.addTextPart(nullptr, body);

    const OutboxEntry entry{account->userName, account->userMailAddress, m.to, subject, m.priority, account->id, false};
    return QueueOutgoingMessage(builder, entry, true, settings.General.WorkOffLine, store);
}
