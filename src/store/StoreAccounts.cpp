// The Accounts table's rows, and the data module's account names and address completion list.
#include "store/StoreAccounts.h"

#include "shell/KorvoError.h"
#include "store/DM.h"
#include "store/StoreQuery.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

namespace {

const char *AccountLinePrefix = "Received: KorvoMailAccount ";

void check(bool ok, const QSqlQuery &query)
{
    if (!ok)
        throw KorvoError(QStringLiteral("Accounts.dat: ") + query.lastError().text());
}

QString revealInto(PasswordCipher &cipher, const QString &stored, bool &unreadable, bool &plain)
{
    if (stored.isEmpty())
        return {};
    if (!cipher.isStoredProtected(stored))
        plain = true;
    const std::optional<QString> password = cipher.reveal(stored);
    unreadable = !password;
    return password.value_or(QString());
}

// The record of the query's row; without a cipher the passwords are left out. A field the
// table lacks reads as empty.
AccountRecord fromQuery(const QSqlQuery &q, PasswordCipher *cipher)
{
    const QSqlRecord r = q.record();
    auto value = [&](const char *field) {
        const int index = r.indexOf(QLatin1String(field));
        return index < 0 ? QVariant() : q.value(index);
    };
    auto text = [&](const char *field) { return value(field).toString(); };
    auto flag = [&](const char *field) { return value(field).toBool(); };
    auto security = [&](const char *field) {
        const QVariant stored = value(field);
        return stored.isNull() ? SecurityMode::None : securityModeFromInt(stored.toInt(), SecurityMode::None);
    };
    AccountRecord a;
    a.id = value("ID").toInt();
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
    a.pop3KeepPassword = flag("POP3KeepPassword");
    a.imapInbox = text("IMAPInbox");
    a.smtp = text("SMTP");
    a.smtpAuthentication = flag("SMTPAuthentication");
    a.smtpUsername = text("SMTPUsername");
    if (cipher) {
        a.pop3Password = revealInto(*cipher, text("POP3Password"), a.pop3PasswordUnreadable, a.hasPlainPassword);
        a.smtpPassword = revealInto(*cipher, text("SMTPPassword"), a.smtpPasswordUnreadable, a.hasPlainPassword);
    }
    a.connection = text("Connection");
    a.isDefault = flag("Default");
    a.moveDlToDel = flag("MoveDlToDel");
    a.incomingSecurity = security(AccountFields::IncomingSecurity);
    a.incomingPort = value(AccountFields::IncomingPort).toInt();
    a.outgoingSecurity = security(AccountFields::OutgoingSecurity);
    a.outgoingPort = value(AccountFields::OutgoingPort).toInt();
    return a;
}

// The first row in ID order that meets the condition, without its passwords.
std::optional<AccountRecord> firstAccount(const QSqlDatabase &db, const QString &condition,
                                           const QVariant &value = {})
{
    QSqlQuery q(db);
    check(q.prepare(QStringLiteral(R"(SELECT * FROM "Accounts" %1 ORDER BY "ID" LIMIT 1)").arg(condition)), q);
    if (value.isValid())
        q.addBindValue(value);
    check(q.exec(), q);
    if (!q.next())
        return std::nullopt;
    return fromQuery(q, nullptr);
}

QStringList fieldOfEveryAccount(const QSqlDatabase &db, const QString &field)
{
    QSqlQuery q(db);
    check(q.exec(QStringLiteral(R"(SELECT "%1" FROM "Accounts" ORDER BY "ID")").arg(field)), q);
    QStringList values;
    while (q.next())
        values << q.value(0).toString();
    return values;
}

} // namespace

QString securityModeName(SecurityMode mode)
{
    switch (mode) {
    case SecurityMode::None: return QStringLiteral("None");
    case SecurityMode::StartTls: return QStringLiteral("STARTTLS");
    case SecurityMode::Tls: return QStringLiteral("TLS");
    }
    return {};
}

SecurityMode securityModeFromInt(int value, SecurityMode fallback)
{
    switch (value) {
    case 0: return SecurityMode::None;
    case 1: return SecurityMode::StartTls;
    case 2: return SecurityMode::Tls;
    default: return fallback;
    }
}

QList<AccountRecord> LoadAccounts(QSqlDatabase db, PasswordCipher &cipher)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    check(q.exec(QStringLiteral("SELECT * FROM \"Accounts\" ORDER BY \"Name\" COLLATE NOCASE, \"ID\"")), q);
    QList<AccountRecord> accounts;
    while (q.next())
        accounts.append(fromQuery(q, &cipher));
    return accounts;
}

std::optional<AccountRecord> loadAccount(QSqlDatabase db, int id, PasswordCipher &cipher)
{
    QSqlQuery q(db);
    check(q.prepare(QStringLiteral("SELECT * FROM \"Accounts\" WHERE \"ID\" = ?")), q);
    q.addBindValue(id);
    check(q.exec(), q);
    if (!q.next())
        return std::nullopt;
    return fromQuery(q, &cipher);
}

void saveAccount(QSqlDatabase db, AccountRecord &account, PasswordCipher &cipher)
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
        account.pop3KeepPassword ? cipher.protect(account.pop3Password) : QString(), account.pop3KeepPassword,
        account.imapInbox, account.smtp, account.smtpAuthentication, account.smtpUsername,
        cipher.protect(account.smtpPassword), account.connection, account.isDefault, account.moveDlToDel,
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

std::optional<AccountRecord> FindMailAccount(const QSqlDatabase &settingsDb, int accountId, int notedDefaultId)
{
    if (auto account = firstAccount(settingsDb, QStringLiteral(R"(WHERE "ID" = ?)"), accountId))
        return account;
    if (auto account = firstAccount(settingsDb, QStringLiteral(R"(WHERE "ID" = ?)"), notedDefaultId))
        return account;
    if (auto account = firstAccount(settingsDb, QStringLiteral(R"(WHERE "Default" <> 0)")))
        return account;
    return firstAccount(settingsDb, QString());
}

std::optional<AccountRecord> accountByName(const QSqlDatabase &settingsDb, const QString &name)
{
    return firstAccount(settingsDb, QStringLiteral(R"(WHERE "Name" = ?)"), name);
}

QStringList accountNames(const QSqlDatabase &settingsDb)
{
    return fieldOfEveryAccount(settingsDb, QStringLiteral("Name"));
}

QStringList accountMailAddresses(const QSqlDatabase &settingsDb)
{
    return fieldOfEveryAccount(settingsDb, QStringLiteral("UserMailAddress"));
}

QList<AccountListRow> loadAccountList(QSqlDatabase db)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    check(q.exec(QStringLiteral("SELECT \"ID\", \"Name\", \"Active\", \"Connection\", \"Default\" "
                                "FROM \"Accounts\" ORDER BY \"Name\" COLLATE NOCASE, \"ID\"")),
          q);
    QList<AccountListRow> rows;
    while (q.next())
        rows.append({q.value(0).toInt(), q.value(1).toString(), q.value(2).toBool(), q.value(3).toString(),
                     q.value(4).toBool()});
    return rows;
}

int countAccounts(QSqlDatabase db)
{
    QSqlQuery q(db);
    check(q.exec(QStringLiteral("SELECT COUNT(*) FROM \"Accounts\"")), q);
    return q.next() ? q.value(0).toInt() : 0;
}

QString deleteAccountRow(QSqlDatabase db, int id)
{
    QSqlQuery q(db);
    check(q.prepare(QStringLiteral("SELECT \"Name\" FROM \"Accounts\" WHERE \"ID\" = ?")), q);
    q.addBindValue(id);
    check(q.exec(), q);
    const QString name = q.next() ? q.value(0).toString() : QString();
    check(q.prepare(QStringLiteral("DELETE FROM \"Accounts\" WHERE \"ID\" = ?")), q);
    q.addBindValue(id);
    check(q.exec(), q);
    return name;
}

void writeDefaultMarks(QSqlDatabase db, const QList<AccountListRow> &changed)
{
    if (!db.transaction())
        throw KorvoError(QStringLiteral("Accounts.dat: ") + db.lastError().text());
    try {
        QSqlQuery q(db);
        check(q.prepare(QStringLiteral("UPDATE \"Accounts\" SET \"Default\" = ? WHERE \"ID\" = ?")), q);
        for (const AccountListRow &row : changed) {
            q.addBindValue(row.isDefault);
            q.addBindValue(row.id);
            check(q.exec(), q);
        }
    } catch (...) {
        db.rollback();
        throw;
    }
    if (!db.commit())
        throw KorvoError(QStringLiteral("Accounts.dat: ") + db.lastError().text());
}

void TDM1::LoadAccountNames()
{
    QMap<QString, int> names;
    int defaultId = 0;
    if (m_settingsDb) {
        for (const AccountListRow &row : loadAccountList(settingsConnection())) {
            names.insert(row.name, row.id);
            if (row.isDefault)
                defaultId = row.id;
        }
    }
    QMutexLocker lock(&m_accountsMutex);
    m_accountNames = names;
    m_defaultAccountId = defaultId;
}

QString TDM1::AccountNameById(int id) const
{
    QMutexLocker lock(&m_accountsMutex);
    for (auto it = m_accountNames.cbegin(); it != m_accountNames.cend(); ++it)
        if (it.value() == id)
            return it.key();
    return QStringLiteral("Unknown (default)");
}

int TDM1::AccountFromReceivedLine(const QByteArray &line) const
{
    QMutexLocker lock(&m_accountsMutex);
    if (line.startsWith(AccountLinePrefix)) {
        const QString name = QString::fromUtf8(line.mid(qstrlen(AccountLinePrefix))).trimmed();
        const auto it = m_accountNames.constFind(name);
        if (it != m_accountNames.cend())
            return it.value();
    }
    return m_defaultAccountId;
}

int TDM1::AccountOfMessage(const ParsedMessage &message) const
{
    return AccountFromReceivedLine(message.firstLine);
}

int TDM1::defaultAccountId() const
{
    QMutexLocker lock(&m_accountsMutex);
    return m_defaultAccountId;
}

void TDM1::LoadAddressCompletionList()
{
    QStringList list;
    if (m_settingsDb) {
        QSqlQuery q(settingsConnection());
        auto collect = [&](const char *sql) {
            execOrThrow(q, sql);
            while (q.next()) {
                const QString text = q.value(0).toString();
                if (text.contains('@') && text.contains('.') && !list.contains(text))
                    list << text;
            }
        };
        collect("SELECT \"UserMailAddress\" FROM \"Accounts\" ORDER BY \"Name\"");
        collect("SELECT i.\"Text\" FROM \"Addresses\" a JOIN \"AddressesItems\" i ON i.\"AddressId\" = a.\"ID\" "
                "ORDER BY a.\"GroupId\", a.\"ID\", i.\"Id\"");
    }
    QMutexLocker lock(&m_accountsMutex);
    m_addressCompletion = list;
}

QStringList TDM1::addressCompletionList() const
{
    QMutexLocker lock(&m_accountsMutex);
    return m_addressCompletion;
}

int TDM1::accountCount()
{
    return m_settingsDb ? countAccounts(settingsConnection()) : 0;
}
