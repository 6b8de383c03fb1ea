#include "transport/AccountEditing.h"

#include "shell/KorvoError.h"
#include "shell/SysVar.h"
#include "transport/CertificatePins.h"
#include "transport/PasswordProtector.h"

#include <QtConcurrent/QtConcurrentRun>

namespace {

bool isImap(const QString &serverType)
{
    return serverType.compare(QLatin1String("IMAP"), Qt::CaseInsensitive) == 0;
}

} // namespace

bool accountNameTaken(const QList<AccountListRow> &accounts, const QString &name, int ownId)
{
    const QString wanted = name.trimmed();
    return std::any_of(accounts.cbegin(), accounts.cend(), [&](const AccountListRow &row) {
        return row.id != ownId && row.name.trimmed().compare(wanted, Qt::CaseInsensitive) == 0;
    });
}

QString checkAccountProps(const AccountRecord &account, const QList<AccountListRow> &accounts)
{
    const QString name = account.name.trimmed();
    if (name.isEmpty())
        return QStringLiteral("Account name is missing");
    if (accountNameTaken(accounts, name, account.id))
        return QStringLiteral("There is allready an account with name \"%1\"").arg(name);
    if (account.smtpAuthentication && (account.smtpUsername.isEmpty() || account.smtpPassword.isEmpty()))
        return QStringLiteral("If SMTP server requires authentication,\nUsername and Password must be provided");
    return {};
}

QString checkWizardAccountName(const QString &name, const QList<AccountListRow> &accounts)
{
    if (accountNameTaken(accounts, name, 0))
        return QStringLiteral("There is allready an account with this name");
    return {};
}

AccountRecord newAccountRecord()
{
    AccountRecord account;
    account.serverType = QStringLiteral("POP3");
    account.connection = QLatin1String(LanConnection);
    account.incomingSecurity = SecurityMode::Tls;
    account.outgoingSecurity = SecurityMode::Tls;
    account.pop3KeepPassword = true;
    account.active = true;
    return account;
}

QString resolveConnection(const QString &stored, const QStringList &phonebook)
{
    if (stored != QLatin1String(LanConnection) && phonebook.contains(stored))
        return stored;
    return QLatin1String(LanConnection);
}

QString connectionCaption(const QString &connection)
{
    if (connection.isEmpty() || connection == QLatin1String(LanConnection))
        return QStringLiteral("LAN");
    return connection;
}

bool isHttpMailAddress(const QString &address, const QString &domain)
{
    return !domain.isEmpty() && address.trimmed().endsWith(QLatin1Char('@') + domain, Qt::CaseInsensitive);
}

int usualPort(const QString &serverType, AccountDirection direction, SecurityMode mode, const Settings &settings)
{
    if (direction == AccountDirection::Outgoing)
        return mode == SecurityMode::Tls ? 465 : settings.Network_SMTP.Port;
    if (serverType == QLatin1String("Hotmail"))
        return mode == SecurityMode::None ? settings.Network_HTTP.Port : 443;
    if (isImap(serverType))
        return mode == SecurityMode::Tls ? 993 : settings.Network_IMAP.Port;
    return mode == SecurityMode::Tls ? 995 : settings.Network_POP3.Port;
}

int portAfterSecurityChange(int port, const QString &serverType, AccountDirection direction, SecurityMode from,
                            SecurityMode to, const Settings &settings)
{
    if (port <= 0 || port == usualPort(serverType, direction, from, settings))
        return usualPort(serverType, direction, to, settings);
    return port;
}

void deleteAccount(QSqlDatabase db, int id)
{
    const QString name = deleteAccountRow(db, id);
    // The certificates trusted for it go too: a later account of the same name asks anew.
    if (!name.isEmpty())
        forgetCertificatePins(db, name);
}

void insertWizardAccount(QSqlDatabase db, AccountRecord &account, PasswordCipher &cipher)
{
    account.id = 0;
    account.isDefault = false;
    saveAccount(db, account, cipher);
    if (countAccounts(db) == 1) {
        writeDefaultMarks(db, {{account.id, account.name, account.active, account.connection, true}});
        account.isDefault = true;
    }
}

QFuture<AccountLoadResult> loadAccountInBackground(SettingsConnectionSource database, QString keyFilePath, int id)
{
    return QtConcurrent::run([database = std::move(database), keyFilePath = std::move(keyFilePath), id] {
        AccountLoadResult result;
        try {
            PasswordProtector protector(keyFilePath);
            result.account = loadAccount(database(), id, protector);
            if (result.account
                && (result.account->pop3PasswordUnreadable || result.account->smtpPasswordUnreadable))
                result.keyringProblem = protector.keyringProblem();
        } catch (const KorvoError &e) {
            result.error = e.message();
        }
        return result;
    });
}

QFuture<AccountSaveResult> saveAccountInBackground(SettingsConnectionSource database, QString keyFilePath,
                                                   AccountRecord account, bool fromWizard)
{
    return QtConcurrent::run(
        [database = std::move(database), keyFilePath = std::move(keyFilePath), account, fromWizard]() mutable {
            AccountSaveResult result;
            try {
                PasswordProtector protector(keyFilePath);
                if (fromWizard)
                    insertWizardAccount(database(), account, protector);
                else
                    saveAccount(database(), account, protector);
                result.id = account.id;
            } catch (const KorvoError &e) {
                result.error = e.message();
            }
            return result;
        });
}
