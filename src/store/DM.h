#pragma once

#include "shell/DataModuleInterface.h"
#include "store/FolderTree.h"
#include "store/MailFolders.h"
#include "store/MessageHeaders.h"
#include "store/StoreDatabase.h"

#include <QDateTime>
#include <QList>
#include <QLockFile>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSqlDatabase>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QThread;
class QSqlQuery;

// One Mails row as the windows list it.
struct MailRow
{
    qint64 id = 0;
    int folderId = 0;
    QDateTime received;
    QString fromName;
    QString fromAddress;
    QString toName;
    QString toAddress;
    QString subject;
    int priority = 3;
    int account = 0;
    QString mailFile;
    bool attachment = false;
};

struct TransferRequest
{
    bool send = true;
    bool receive = true;
    bool previewOnly = false;
    bool previewFirst = false;
    bool showStatus = true;
    bool silent() const { return !(showStatus || previewFirst || previewOnly); }
};

// A message on a server, as the receive run names it to the store: the account and the
// server's lasting name of the message (the POP3 UIDL, or mailbox, UIDVALIDITY and UID).
struct ServerCopy
{
    int account = 0;
    QByteArray key;
};

// A message to be filed with the status its file name gets.
struct NewMessage
{
    QByteArray raw;
    int status = 0;
};

// What became of one arriving message.
struct ReceiveOutcome
{
    enum class Result { Stored, Deleted, Duplicate };
    Result result = Result::Stored;
    int folderId = 0;
    qint64 messageId = 0;
};

// The data module: the two databases, the folder list, message rows and message files,
// unread counts, accounts and the start and end of send/receive runs. A core service that
// lives on the main thread; the methods marked "any thread" may also be called from the
// send/receive worker or a rebuild thread, each of which gets its own connections.
// Its methods are defined by concern: DM.cpp (the databases), StoreFolders.cpp,
// StoreArrivals.cpp (new messages), StoreMessages.cpp (stored messages),
// StoreServerCopies.cpp, StoreAccounts.cpp and StoreRun.cpp.
class TDM1 : public QObject, public IDataModule
{
    Q_OBJECT
public:
    explicit TDM1(QObject *parent = nullptr);
    ~TDM1() override;

    // --- databases ---------------------------------------------------------------------
    // Folders of the databases (Database/MailPath, Database/SettingsPath).
    void setMailPath(const QString &mailPath);
    void setSettingsPath(const QString &settingsPath);
    QString mailPath() const { return m_mailPath; }
    QString settingsPath() const { return m_settingsPath; }

    // The start-up of the data module: opens both databases (creating the settings
    // database when there is none), loads account names and the address-completion list,
    // ensures the required folders and loads the folder list. Throws KorvoError.
    void Start();

    void OpenSettingsDatabase(bool active);
    // Returns false, or unless quiet throws "Can not find mail database.\r...", when MailPath
    // holds no mail database. Callers wait until isTransferRunning() is false first.
    bool OpenMailDatabase(bool active, bool quiet);
    bool isMailDatabaseOpen() const { return m_mailDb != nullptr; }
    bool isSettingsDatabaseOpen() const { return m_settingsDb != nullptr; }
    // The calling thread's connections (any thread).
    QSqlDatabase settingsConnection() const;
    QSqlDatabase mailConnection() const;

    // Compacts and re-analyses both databases; progress(percent) may return false to stop.
    void OptimizeDatabase(const std::function<bool(const QString &file, int percent)> &progress = {});

    // --- folders -----------------------------------------------------------------------
    void LoadFolders();
    int EnsureFolder(const QString &path);                  // any thread
    void EnsureRequiredFolders();
    // The folder and its sub folders take the new path (their directories were already
    // moved by the caller). Throws "Invalid folder path" for a bad or taken path.
    void RenameFolderRow(int id, const QString &newPath);
    // Renames or moves a folder with everything below it: its directory first, then the rows;
    // when the rows cannot be written the directory goes back. Throws `failure` when the
    // directory cannot be renamed, else the store's error.
    void relocateFolder(int id, const QString &newPath, const QString &failure);
    void DeleteFolder(int id);
    QList<TMailFolderData> folderList() const;              // a copy, any thread
    std::optional<TMailFolderData> folderById(int id) const; // any thread
    int requiredFolderId(RequiredFolderKind kind) const;
    int folderIdOfPath(const QString &path) const;          // -1 when none
    QString FolderDisplayName(int id) const;
    static QString FolderName(const QString &path);
    FolderTreeNode FillFolderTree(FolderCheckKind checkKind) const;
    // The folder's directory as a file-system path ending in "/" (any thread).
    QString folderDirectory(int folderId) const;
    void AdjustUnread(int folderId, int delta);             // any thread

    // --- messages (any thread) -------------------------------------------------------
    // Reserves a new message file name in the folder's directory (the file exists, empty).
    QString NewMailFileName(int folderId, int status) const;
    // Files an arriving message: the file (written elsewhere, or already in the folder's
    // directory) moves once into the folder under a name with the given status, and the row,
    // the unread count and, with a server copy, the record that the copy has been dealt with
    // and only waits to be deleted on the server are written in one transaction (so a run cut
    // short before the deletion does not fetch it again). With "do not save duplicates" on, a
    // message like one already in the folder is dropped instead. Throws KorvoError; the file
    // is then back under its first name and nothing changed.
    ReceiveOutcome fileReceivedMessage(const QString &sourceFile, const ParsedMessage &message, int folderId,
                                       int status, const ServerCopy *serverCopy = nullptr);
    // fileReceivedMessage for a file already written in the folder's directory: it is read,
    // and gets the arrival bits beside the status of its name.
    ReceiveOutcome AddReceivedMessage(const QString &filePath, int folderId, const ServerCopy *serverCopy = nullptr);
    // A message not kept (a rule deleted it): its file goes, and the server copy is
    // remembered as dealt with.
    void dropReceivedMessage(const QString &filePath, const ServerCopy *serverCopy);
    // The status bits every arriving message may get from its content: Virus, ReceiptRequested.
    static int arrivalStatusBits(const ParsedMessage &message);
    // The server copies of an account that are stored and not known to be deleted yet.
    QSet<QByteArray> storedServerCopies(int account) const;
    // Drops the remembered copies: deleted on the server, or no longer there.
    void forgetServerCopies(int account, const QList<QByteArray> &keys);
    qint64 StoreMessage(const QByteArray &raw, int folderId, int status, int account);
    qint64 AddMessageFile(int folderId, bool withAccount, const QString &fileName);
    // Files many new messages into one folder at once: every file is written beside its
    // reserved name, all of them reach the disk with one flush of the file system rather
    // than one per file, and then the rows and the unread count go in in one transaction
    // (reported once, as messagesAdded). Returns the new IDs in order. Throws KorvoError;
    // then no row of the batch exists and none of its files is left.
    QList<qint64> storeMessages(const QList<NewMessage> &messages, int folderId, int account);
    // Files a message file that is already written in the directory of `row.folderId` under
    // the name `row.mailFile`: inserts the row with the given values and counts the message
    // (the status is read from the file name) in one transaction, then emits messageAdded.
    // Returns the new ID; throws KorvoError, and then neither the row nor the count changed.
    qint64 addMessageRow(const MailRow &row);
    void SetStatusBits(qint64 messageId, int bits);
    void ClearStatusBits(qint64 messageId, int bits);
    // Sets or clears the bits of many messages in one transaction: every file gets its new
    // name beside the old one, then the rows and the unread counts change together, and only
    // after the commit do the old names go (reported once per folder, as messagesChanged).
    // A message of "Search result" stands for the message its link names: that message
    // changes, and every link to it gets a name with the new status and the file's new name
    // (a broken link throws "Can not find the mail"). Messages gone or already so are
    // skipped. Returns the IDs changed, links included.
    // Throws KorvoError; then every message keeps its old name and nothing changed.
    QList<qint64> changeStatusBits(const QList<qint64> &messageIds, int bits, bool set);
    int StatusOfRecord(qint64 messageId) const;
    void MoveMessage(qint64 messageId, int targetFolderId);
    void deleteMessage(qint64 messageId);
    // Moves many messages in one transaction: each file first gets its name in the target
    // directory, then every row and both folders' unread counts change together, and only
    // after the commit do the old names go. A message whose file cannot be placed there
    // stays where it is, file and row; a message already in the target or no longer in the
    // table is skipped. A message of "Search result" stands for the message its link names, and
    // the link goes with the move.
    // Returns the IDs that moved. Throws KorvoError when the tables cannot be written; every
    // file is then back under its old name and nothing changed.
    QList<qint64> moveMessages(const QList<qint64> &messageIds, int targetFolderId);
    // Deletes many messages, rows and files, in one transaction; rows already gone are
    // skipped. Returns the IDs deleted. Throws KorvoError, and then every row and file is
    // as it was.
    QList<qint64> deleteMessages(const QList<qint64> &messageIds);
    // What "Delete" does with messages of a folder: in Deleted Items they are deleted, from
    // any other folder they move to Deleted Items. Returns the IDs that left the folder.
    QList<qint64> trashMessages(int folderId, const QList<qint64> &messageIds);
    std::optional<MailRow> LocateMessage(qint64 messageId) const;
    std::optional<MailRow> LocateMessageByFile(const QString &mailFile) const;
    // The folder's rows in table order (oldest first); with newest > 0 only the newest
    // that many, newest first.
    QList<MailRow> folderMessages(int folderId, int newest = 0) const;
    // The messages exchanged with an address (sent by it or to it), newest first, without the
    // shown message and without "Search result"; at most `limit` of them (any thread).
    static constexpr int PreviousCorrespondenceLimit = 199;
    QList<MailRow> PreviousCorrespondence(const QString &address, qint64 shownId,
                                          int limit = PreviousCorrespondenceLimit) const;
    // Its one statement, with the named parameters :address, :shown, :searchResult, :limit.
    static QString previousCorrespondenceSql();
    QString messageFilePath(const MailRow &row) const;
    // The message file a Search result link file points to; throws "Invalid link file"
    // when its text leaves MailPath or does not name a message file.
    QString ReadSearchResultLink(const QString &fileName) const;
    static bool HasDangerousAttachment(const ParsedMessage &message);
    ParsedMessage parseMessage(const QByteArray &raw) const;

    // True when a folder's UnreadMails counts this message: every message waiting in the
    // Outbox, the unread ones elsewhere.
    bool countsAsUnread(int folderId, int status) const;

    void setHeaderSource(std::shared_ptr<const MessageHeaderSource> source);
    void setDoNotSaveDuplicates(bool on) { m_doNotSaveDuplicates = on; }

    // --- accounts and addresses ------------------------------------------------------
    void LoadAccountNames();
    QString AccountNameById(int id) const;
    int AccountFromReceivedLine(const QByteArray &line) const;
    int AccountOfMessage(const ParsedMessage &message) const;
    int defaultAccountId() const;
    void LoadAddressCompletionList();
    QStringList addressCompletionList() const;

    // --- send/receive runs -----------------------------------------------------------
    // Makes the worker of a run (not started). Set by the transport.
    using TransferWorkerFactory = std::function<QThread *(const TransferRequest &)>;
    void setTransferWorkerFactory(TransferWorkerFactory factory);
    // Starts a run unless one runs (in this process or, through the lock file in MailPath,
    // in another). Main thread. The data module owns the worker from here on.
    bool StartTransfer(const TransferRequest &request);
    bool isTransferRunning() const;
    // The lock file that exists in MailPath while a run holds it.
    QString runLockFilePath() const;
    int newMessagesThisRun() const { return m_newMessages; }

    // --- what the shell calls (IDataModule) --------------------------------------------
    void StartTransfer(bool send, bool receive, bool previewOnly, bool previewFirst, bool showStatus) override;
    bool transferRunning() override { return isTransferRunning(); }
    // Asks the worker to stop (QThread::requestInterruption, which the worker polls) and
    // waits for its thread to end.
    void stopTransferAndWait() override;
    int accountCount() override;
    int inboxUnreadCount() override;
    void emptyDeletedItems() override;

signals:
    // A mail database was opened, at start or after a switch to another folder (mailPath()).
    void mailDatabaseOpened();
    void foldersChanged();
    void folderUnreadChanged(int folderId, int unreadMails);
    void messageAdded(int folderId, qint64 messageId);
    void messageChanged(int folderId, qint64 messageId);
    void messageRemoved(int folderId, qint64 messageId);
    // The batch operations report once per folder rather than once per message.
    void messagesAdded(int folderId, const QList<qint64> &messageIds);
    void messagesRemoved(int folderId, const QList<qint64> &messageIds);
    void messagesChanged(int folderId, const QList<qint64> &messageIds);
    void transferStarted(const TransferRequest &request);
    // The run ended (TransferFinished): how many messages it brought, and whether it was silent.
    void transferFinished(int newMessages, bool silent);

private:
    friend class MailDatabaseRebuild;
    struct PendingUnread { int folderId; int unread; };

    void TransferFinished(bool silent);
    StoreDatabase &mailDb() const;
    QString folderPathOf(int folderId) const;
    qint64 insertRow(QSqlQuery &insert, int folderId, const ParsedMessage &m, int account,
                     const QString &mailFile) const;
    qint64 insertRow(QSqlQuery &insert, const MailRow &row) const;
    MailRow rowOf(int folderId, const ParsedMessage &m, int account, const QString &mailFile) const;
    // Inside a write transaction: changes the row and the list entry; returns the new count.
    PendingUnread adjustUnreadLocked(QSqlDatabase db, int folderId, int delta);
    void changeStatus(qint64 messageId, int bits, bool set);
    struct StatusChange
    {
        QMap<int, QList<qint64>> changedIn;
        QList<PendingUnread> unread;
    };
    // Renames the files and rows of the messages (a "Search result" row standing for the
    // message its link names) and of the links to them, in one transaction. With `strict` a
    // message that is gone throws; otherwise it is skipped.
    StatusChange applyStatusChange(const QList<qint64> &messageIds, int bits, bool set, bool strict);
    // The links of "Search result" by the message file path they name, read inside the
    // caller's transaction.
    QMultiMap<QString, std::pair<qint64, QString>> searchResultLinks(QSqlQuery &q) const;
    // After a failed write: the list entries follow the database again.
    void resyncFolders() noexcept;
    ParsedMessage readMessageFile(const QString &filePath) const;
    std::optional<MailRow> rowWhere(const QString &condition, const QVariant &value) const;
    // The message a "Search result" link row stands for: its ID, folder and file name, or
    // nothing when the link is broken. Read inside the caller's transaction.
    std::optional<MailRow> linkedMessage(const QString &linkFileName) const;
    void emitUnreadChanges(const QList<PendingUnread> &changed);

    QString m_mailPath;
    QString m_settingsPath;
    std::unique_ptr<StoreDatabase> m_settingsDb;
    std::unique_ptr<StoreDatabase> m_mailDb;

    mutable QMutex m_foldersMutex;
    TMailFolders m_folders;

    mutable QMutex m_accountsMutex;
    QMap<QString, int> m_accountNames;
    int m_defaultAccountId = 0;
    QStringList m_addressCompletion;

    std::shared_ptr<const MessageHeaderSource> m_headerSource;
    std::atomic<bool> m_doNotSaveDuplicates{false};

    TransferWorkerFactory m_workerFactory;
    std::unique_ptr<QLockFile> m_runLock;
    QThread *m_worker = nullptr;
    bool m_transferRunning = false;
    std::atomic<int> m_newMessages{0};
};
