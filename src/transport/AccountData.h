#pragma once

#include "transport/MailConnection.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <optional>

class PasswordProtector;
struct Settings;

// One row of Accounts.dat as the send/receive run and the account windows use it, with the
// passwords in the clear (they are protected only in the table).
struct TAccountRecord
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
// which then connect without TLS on the Network_* ports as before). The store's schema adds
// them to the tables of older profiles when it opens the settings database.
namespace AccountFields {
inline constexpr char IncomingSecurity[] = "IncomingSecurity";
inline constexpr char IncomingPort[] = "IncomingPort";
inline constexpr char OutgoingSecurity[] = "OutgoingSecurity";
inline constexpr char OutgoingPort[] = "OutgoingPort";
} // namespace AccountFields

// Every account in Name order (case-insensitive). Throws KorvoError.
QList<TAccountRecord> LoadAccounts(QSqlDatabase db, PasswordProtector &protector);
std::optional<TAccountRecord> LoadAccount(QSqlDatabase db, int id, PasswordProtector &protector);
// Inserts (id 0; the new id is set) or updates the row, with the passwords protected. With
// "keep password" off no incoming password is stored. Throws KorvoError.
void SaveAccount(QSqlDatabase db, TAccountRecord &account, PasswordProtector &protector);

// Where a direction of an account connects.
ConnectionSettings IncomingConnection(const TAccountRecord &account, const Settings &settings);
ConnectionSettings OutgoingConnection(const TAccountRecord &account, const Settings &settings);
