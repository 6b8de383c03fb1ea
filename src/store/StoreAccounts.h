#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <optional>

// The Accounts table (Accounts.dat): every read and write of its rows goes through here.

// How a connection to a mail server is secured. New accounts default to Tls.
enum class SecurityMode { None = 0, StartTls = 1, Tls = 2 };

QString securityModeName(SecurityMode mode);
SecurityMode securityModeFromInt(int value, SecurityMode fallback);

// Keeps a password unreadable at rest. The store writes only the protected form of a password
// and hands the stored form back to be revealed; the keys live with whoever implements this.
class PasswordCipher
{
public:
    virtual ~PasswordCipher() = default;
    // The stored form of a password; an empty password stays empty. Throws KorvoError.
    virtual QString protect(const QString &password) = 0;
    // The password of a stored value, or nothing when it cannot be read.
    virtual std::optional<QString> reveal(const QString &stored) = 0;
    // Whether a stored value is in the protected form (older profiles stored them plain).
    virtual bool isStoredProtected(const QString &stored) const = 0;
};

// One row of Accounts.dat, with the passwords in the clear (they are protected only in the
// table). Id 0 is an account not stored yet.
struct AccountRecord
{
    int id = 0;
    QString name;
    QString userName;
    QString userOrg;
    QString userMailAddress;
    QString userReplyAddress;
    QString userOrganization;
    bool active = true;
    QString serverType = QStringLiteral("POP3");
    QString pop3;        // incoming server (POP3 and IMAP)
    QString pop3Account;
    QString pop3Password;
    bool pop3KeepPassword = true;
    // A stored password could not be read (lost key, damaged value): the run asks for it.
    bool pop3PasswordUnreadable = false;
    QString imapInbox;
    QString smtp;
    bool smtpAuthentication = false;
    QString smtpUsername;
    QString smtpPassword;
    bool smtpPasswordUnreadable = false;
    QString connection = QStringLiteral("###LAN###");
    bool isDefault = false;
    bool moveDlToDel = false;
    // Security and port of each direction; port 0 means the usual port of the mode.
    SecurityMode incomingSecurity = SecurityMode::Tls;
    int incomingPort = 0;
    SecurityMode outgoingSecurity = SecurityMode::Tls;
    int outgoingPort = 0;
    // A password was found stored in the clear; the next save protects it.
    bool hasPlainPassword = false;
};

// The fields this program adds to Accounts.dat (integers; empty in rows of older profiles,
// which then connect without TLS on the Network_* ports as before). The schema adds them to
// the tables of older profiles when it opens the settings database.
namespace AccountFields {
inline constexpr char IncomingSecurity[] = "IncomingSecurity";
inline constexpr char IncomingPort[] = "IncomingPort";
inline constexpr char OutgoingSecurity[] = "OutgoingSecurity";
inline constexpr char OutgoingPort[] = "OutgoingPort";
} // namespace AccountFields

// Every account in Name order (case-insensitive). Throws KorvoError.
QList<AccountRecord> LoadAccounts(QSqlDatabase db, PasswordCipher &cipher);
std::optional<AccountRecord> loadAccount(QSqlDatabase db, int id, PasswordCipher &cipher);
// Inserts (id 0; the new id is set) or updates the row, with the passwords protected. With
// "keep password" off no incoming password is stored. Throws KorvoError.
void saveAccount(QSqlDatabase db, AccountRecord &account, PasswordCipher &cipher);

// The account to send from (`FindMailAccount`): the row with `accountId`, else the row with
// the default id the data module noted when it loaded the accounts, else the first row marked
// Default, else the first row (in ID order). Nothing when there is no account at all. The
// records of the sending side carry no passwords. Throws KorvoError.
std::optional<AccountRecord> FindMailAccount(const QSqlDatabase &settingsDb, int accountId, int notedDefaultId);
// The account with this name (the name on a received message's account line).
std::optional<AccountRecord> accountByName(const QSqlDatabase &settingsDb, const QString &name);
// The names of all accounts in ID order (`FillAccountList`).
QStringList accountNames(const QSqlDatabase &settingsDb);
// The mail address of every account in ID order, as stored. Throws KorvoError.
QStringList accountMailAddresses(const QSqlDatabase &settingsDb);

// One row of the accounts list: what it shows, without the passwords.
struct AccountListRow
{
    int id = 0;
    QString name;
    bool active = true;
    QString connection;
    bool isDefault = false;
};

// Every account in Name order (case-insensitive). Throws KorvoError.
QList<AccountListRow> loadAccountList(QSqlDatabase db);
// The number of accounts. Throws KorvoError.
int countAccounts(QSqlDatabase db);
// Deletes the account's row and gives the name it had (empty when there was none). Throws
// KorvoError.
QString deleteAccountRow(QSqlDatabase db, int id);
// Writes the default mark of each given row, all or none. Throws KorvoError.
void writeDefaultMarks(QSqlDatabase db, const QList<AccountListRow> &changed);
