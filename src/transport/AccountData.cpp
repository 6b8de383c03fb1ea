#include "transport/AccountData.h"

#include "shell/KorvoError.h"
#include "shell/SysVar.h"
#include "transport/PasswordProtector.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

namespace {

void check(bool ok, const QSqlQuery &query)
{
    if (!ok)
        throw KorvoError(QStringLiteral("Accounts.dat: ") + query.lastError().text());
}

QString revealInto(PasswordProtector &protector, const QString &stored, bool &unreadable, bool &plain)
{
    if (stored.isEmpty())
        return {};
    if (!PasswordProtector::isProtected(stored))
        plain = true;
    const std::optional<QString> password = protector.reveal(stored);
    unreadable = !password;
    return password.value_or(QString());
}

TAccountRecord fromQuery(const QSqlQuery &q, PasswordProtector &protector)
{
    const QSqlRecord r = q.record();
    auto text = [&](const char *field) { return q.value(r.indexOf(QLatin1String(field))).toString(); };
    auto flag = [&](const char *field) { return q.value(r.indexOf(QLatin1String(field))).toBool(); };
    auto security = [&](const char *field) {
        const QVariant value = q.value(r.indexOf(QLatin1String(field)));
        return value.isNull() ? SecurityMode::None : securityModeFromInt(value.toInt(), SecurityMode::None);
    };
    TAccountRecord a;
    a.id = q.value(r.indexOf(QStringLiteral("ID"))).toInt();
    a.name = text("Name");
    a.userName = text("UserName");
    a.userOrg = text("UserOrg");
    a.userMailAddress = text("UserMailAddress");
    a.userReplyAddress = text("UserReplyAddress");
    a.userOrganization = text("UserOrganization");
    a.active = flag("Active");
    a.serverType = text("ServerType");
    a.pop3 = text("POP3");
    a.pop3Account = text("POP3Account");
    a.pop3Password = revealInto(protector, text("POP3Password"), a.pop3PasswordUnreadable, a.hasPlainPassword);
    a.pop3KeepPassword = flag("POP3KeepPassword");
    a.imapInbox = text("IMAPInbox");
    a.smtp = text("SMTP");
    a.smtpAuthentication = flag("SMTPAuthentication");
    a.smtpUsername = text("SMTPUsername");
    a.smtpPassword = revealInto(protector, text("SMTPPassword"), a.smtpPasswordUnreadable, a.hasPlainPassword);
    a.connection = text("Connection");
    a.isDefault = flag("Default");
    a.moveDlToDel = flag("MoveDlToDel");
    a.incomingSecurity = security(AccountFields::IncomingSecurity);
    a.incomingPort = q.value(r.indexOf(QLatin1String(AccountFields::IncomingPort))).toInt();
    a.outgoingSecurity = security(AccountFields::OutgoingSecurity);
    a.outgoingPort = q.value(r.indexOf(QLatin1String(AccountFields::OutgoingPort))).toInt();
    return a;
}

quint16 portFor(int accountPort, SecurityMode mode, int plainPort, int tlsPort)
{
    if (accountPort > 0 && accountPort < 65536)
        return quint16(accountPort);
    return quint16(mode == SecurityMode::Tls ? tlsPort : plainPort);
}

} // namespace

QList<TAccountRecord> LoadAccounts(QSqlDatabase db, PasswordProtector &protector)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    check(q.exec(QStringLiteral("SELECT * FROM \"Accounts\" ORDER BY \"Name\" COLLATE NOCASE, \"ID\"")), q);
    QList<TAccountRecord> accounts;
    while (q.next())
        accounts.append(fromQuery(q, protector));
    return accounts;
}

std::optional<TAccountRecord> LoadAccount(QSqlDatabase db, int id, PasswordProtector &protector)
{
    QSqlQuery q(db);
    check(q.prepare(QStringLiteral("SELECT * FROM \"Accounts\" WHERE \"ID\" = ?")), q);
    q.addBindValue(id);
    check(q.exec(), q);
    if (!q.next())
        return std::nullopt;
    return fromQuery(q, protector);
}

void SaveAccount(QSqlDatabase db, TAccountRecord &account, PasswordProtector &protector)
{
    const QStringList fields = {"Name", "UserName", "UserOrg", "UserMailAddress", "UserReplyAddress",
                                "UserOrganization", "Active", "ServerType", "POP3", "POP3Account",
                                "POP3Password", "POP3KeepPassword", "IMAPInbox", "SMTP", "SMTPAuthentication",
                                "SMTPUsername", "SMTPPassword", "Connection", "Default", "MoveDlToDel",
                                AccountFields::IncomingSecurity, AccountFields::IncomingPort,
                                AccountFields::OutgoingSecurity, AccountFields::OutgoingPort};
    const QVariantList values = {
        account.name, account.userName, account.userOrg, account.userMailAddress, account.userReplyAddress,
        account.userOrganization, account.active, account.serverType, account.pop3, account.pop3Account,
        account.pop3KeepPassword ? protector.protect(account.pop3Password) : QString(), account.pop3KeepPassword,
        account.imapInbox, account.smtp, account.smtpAuthentication, account.smtpUsername,
        protector.protect(account.smtpPassword), account.connection, account.isDefault, account.moveDlToDel,
        int(account.incomingSecurity), account.incomingPort, int(account.outgoingSecurity), account.outgoingPort};
    QStringList quotedFields;
    for (const QString &field : fields)
        quotedFields << QLatin1Char('"') + field + QLatin1Char('"');
    QSqlQuery q(db);
    if (account.id == 0) {
        QStringList marks;
        for (qsizetype i = 0; i < fields.size(); ++i)
            marks << QStringLiteral("?");
        check(q.prepare(QStringLiteral("INSERT INTO \"Accounts\" (%1) VALUES (%2)")
                            .arg(quotedFields.join(QLatin1Char(',')), marks.join(QLatin1Char(',')))),
              q);
    } else {
        check(q.prepare(QStringLiteral("UPDATE \"Accounts\" SET %1 = ? WHERE \"ID\" = ?")
                            .arg(quotedFields.join(QStringLiteral(" = ?, ")))),
              q);
    }
    for (const QVariant &value : values)
        q.addBindValue(value);
    if (account.id != 0)
        q.addBindValue(account.id);
    check(q.exec(), q);
    if (account.id == 0)
        account.id = q.lastInsertId().toInt();
    account.hasPlainPassword = false;
}

ConnectionSettings IncomingConnection(const TAccountRecord &account, const Settings &settings)
{
    ConnectionSettings c;
    c.host = account.pop3.trimmed();
    c.security = account.incomingSecurity;
    if (account.serverType.compare(QLatin1String("IMAP"), Qt::CaseInsensitive) == 0)
        c.port = portFor(account.incomingPort, c.security, settings.Network_IMAP.Port, 993);
    else
        c.port = portFor(account.incomingPort, c.security, settings.Network_POP3.Port, 995);
    return c;
}

ConnectionSettings OutgoingConnection(const TAccountRecord &account, const Settings &settings)
{
    ConnectionSettings c;
    QString host = account.smtp.trimmed();
    int port = account.outgoingPort;
    // "host:port" in the SMTP field names the port, as it always did.
    const qsizetype colon = host.indexOf(QLatin1Char(':'));
    if (colon >= 0) {
        const int named = host.mid(colon + 1).trimmed().toInt();
        if (named > 0 && port == 0)
            port = named;
        host = host.left(colon).trimmed();
    }
    c.host = host;
    c.security = account.outgoingSecurity;
    c.port = portFor(port, c.security, settings.Network_SMTP.Port, 465);
    return c;
}
