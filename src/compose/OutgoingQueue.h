#pragma once

#include "store/StoreAccounts.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <optional>

class MessageBuilder;
struct Settings;

// The From text of a message sent from the account: `"User Name" <address>`, or the
// address alone when the account has no user name.
QString FromText(const AccountRecord &account);
// "Korvo Mail " and the application's version.
QString mailerText();

// The values of a message's Outbox row.
struct OutboxEntry
{
    QString fromName;
    QString fromAddress;
    QStringList to;
    QString subject;
    int priority = 3;
    int account = -1;
    bool attachment = false;
};

// What queueing needs of the mail store.
class OutboxStore
{
public:
    virtual ~OutboxStore() = default;
    // The folder the message is written in before it is handed over, so that handing it
    // over is a rename on one file system.
    virtual QString outboxDirectory() = 0;
    // Moves the finished file into the Outbox under a new message file name (status 0),
    // inserts its row, adds one to the Outbox's count and tells the windows. On failure it
    // raises KorvoError and leaves neither file nor row.
    virtual qint64 addOutboxMessage(const QString &filePath, const OutboxEntry &entry) = 0;
    // The number of messages waiting in the Outbox.
    virtual int OutboxCount() = 0;
    // Starts a run that only sends, without preview or status window; false when a run is
    // already going.
    virtual bool startSendOnly() = 0;
};

// `QueueOutgoingMessage`: encodes the message into a file beside the Outbox, then hands
// it to the store, which gives it its name and row; the file is complete before the row
// exists, and a failure leaves neither. With `sendNow`, and unless the program works
// offline, a send-only run starts. Returns the row id; raises KorvoError.
qint64 QueueOutgoingMessage(const MessageBuilder &builder, const OutboxEntry &entry, bool sendNow,
                            bool workOffLine, OutboxStore &store);

// The same for a message that is already bytes (a rule's answer, a message sent again).
qint64 queueOutgoingBytes(const QByteArray &bytes, const OutboxEntry &entry, bool sendNow, bool workOffLine,
                          OutboxStore &store);

// The fast-send window's queueing: a stored message sent again from `account` (its user name
// with `fromAddress`) to `recipients` under `subject`. From, To, Subject, Date and Message-ID
// are new; every other header field (Cc, organization, priority, ...) and the body go out as
// they were stored. `priority` and `attachment` describe the stored message for its Outbox row.
qint64 queueMessageAgain(const QByteArray &stored, const AccountRecord &account, const QString &fromAddress,
                         const QStringList &recipients, const QString &subject, int priority, bool attachment,
                         bool sendNow, bool workOffLine, OutboxStore &store);

// `SendReceipt`: a read receipt from the account named `accountName` (else the account
// FindMailAccount gives for -1) to `recipient`, queued to be sent at once. Raises
// KorvoError "Can not find a mail account" when there is no account.
qint64 SendReceipt(const QSqlDatabase &settingsDb, int notedDefaultId, const QString &accountName,
                   const QString &recipient, const QString &body, const QString &subject,
                   const Settings &settings, OutboxStore &store);
