#pragma once

#include "transport/AccountData.h"

#include <QFuture>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

struct Settings;

// What the account windows change in Accounts.dat, and the checks they make before they do.
// Nothing here shows a window; every text returned is the message the window shows.

inline constexpr char LanConnection[] = "###LAN###";

// The most characters each text field of Accounts.dat holds.
namespace AccountFieldWidth {
inline constexpr int Name = 40;
inline constexpr int UserName = 40;
inline constexpr int UserOrg = 40;
inline constexpr int MailAddress = 80;
inline constexpr int Server = 128;
inline constexpr int Login = 40;
inline constexpr int ImapInbox = 40;
} // namespace AccountFieldWidth

// Whether another account than ownId (0 for a new one) has this name, without regard to case.
bool accountNameTaken(const QList<AccountListRow> &accounts, const QString &name, int ownId);

// The properties dialog's checks on OK, in their order; empty when the record may be saved.
QString checkAccountProps(const AccountRecord &account, const QList<AccountListRow> &accounts);
// The wizard's check when the user leaves the account-name page; empty when the name is free.
QString checkWizardAccountName(const QString &name, const QList<AccountListRow> &accounts);

// A new account as both dialogs start it: TLS both ways on the usual ports, LAN, POP3.
AccountRecord newAccountRecord();

// The stored connection as the windows offer it: a phonebook entry that exists, else LAN.
QString resolveConnection(const QString &stored, const QStringList &phonebook);
// The "Connection" column of the accounts list.
QString connectionCaption(const QString &connection);

// Whether the address belongs to the HTTPMail service (domain compared without regard to case).
// An empty domain matches no address.
bool isHttpMailAddress(const QString &address, const QString &domain);

enum class AccountDirection { Incoming, Outgoing };
// The port a direction connects to when the account names none (as incomingConnection and
// outgoingConnection choose it).
int usualPort(const QString &serverType, AccountDirection direction, SecurityMode mode, const Settings &settings);
// The port field after the security choice changed from `from` to `to`: a port that was the
// usual one of the old choice follows the new choice; one the user typed stays.
int portAfterSecurityChange(int port, const QString &serverType, AccountDirection direction, SecurityMode from,
                            SecurityMode to, const Settings &settings);

// Deletes the account's row and the certificates trusted for it; its messages keep their
// account number. Throws KorvoError.
void deleteAccount(QSqlDatabase db, int id);
// Saves a new account of the wizard and makes it the default when it is the only account.
// Throws KorvoError.
void insertWizardAccount(QSqlDatabase db, AccountRecord &account, PasswordCipher &cipher);

// Account work that may wait for the desktop keyring runs on a pool thread, never on the
// window's: `database` gives the calling thread's connection to the settings database.
using SettingsConnectionSource = std::function<QSqlDatabase()>;

struct AccountLoadResult
{
    std::optional<AccountRecord> account;
    QString error;           // the table could not be read
    QString keyringProblem;  // a password could not be read; says why, holds no secret
};
struct AccountSaveResult
{
    int id = 0;
    QString error;
};

QFuture<AccountLoadResult> loadAccountInBackground(SettingsConnectionSource database, QString keyFilePath, int id);
// Saves with saveAccount, or with insertWizardAccount when `fromWizard` is set.
QFuture<AccountSaveResult> saveAccountInBackground(SettingsConnectionSource database, QString keyFilePath,
                                                   AccountRecord account, bool fromWizard);
