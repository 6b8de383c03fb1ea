#pragma once

#include "shell/SysVar.h"
#include "transport/AccountData.h"
#include "transport/HeaderData.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSslCertificate>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

class MailConnection;
class QFile;

class ImapClient;
class Pop3Client;
class QFile;
class TDM1;
class TransferHandOff;
class TTransferHooks;
struct OutgoingMessage;
struct TransferRequest;

// Status codes of a run, with the value that goes with each (count:n is count * 65536 + n).
namespace TransferStatus {
enum Code {
    Connecting = 1, ReceivingHeader = 2, HeaderCount = 3, Disconnecting = 5, Done = 6, Aborted = 8,
    BlacklistCheck = 11, DeletingMail = 12, HttpMailStep = 13, AccountStarts = 100, ReceivingMail = 101,
    BytesExpected = 102, BytesReceived = 103, MailSize = 104, Error = 106, RunEnded = 107,
    SendingStarts = 200, SendingMail = 201, SendCount = 202, Dialing = 300, HangingUp = 301,
    PreviewWithSpamCheck = 500, PreviewWithoutSpamCheck = 501,
};
}

// One send/receive run on its own thread: the sending pass over the Outbox, then every
// active account in name order (POP3, IMAP), each with a header pass, a decision step and a
// download pass. Talks to the main thread only through queued signals and the hand-off.
class TSendReceiveMail : public QThread
{
    Q_OBJECT
public:
    struct Options
    {
        bool DoSend = true;
        bool DoReceive = true;
        bool PreviewOnServer = false;
        bool PreviewBeforeDownload = false;
        bool Quiet = false;
        Settings settings;
        QString keyFilePath;                      // the password key file of the profile
        QList<QSslCertificate> extraCaCertificates; // trusted beside the system's CAs
        int timeoutMs = 50000;
    };

    TSendReceiveMail(TDM1 &dm, Options options, std::shared_ptr<TransferHandOff> handOff,
                     std::shared_ptr<TTransferHooks> hooks, QObject *parent = nullptr);
    ~TSendReceiveMail() override;

    static Options optionsFor(const TransferRequest &request, const Settings &settings);
    // Makes the data module start runs with this worker. Each run copies the settings as they
    // are when it starts and takes the hooks hooksForRun makes then, on the main thread (the
    // default hooks when it is empty); the hand-off is shared by every run.
    using HooksForRun = std::function<std::shared_ptr<TTransferHooks>()>;
    static void Install(TDM1 &dm, const Settings &settings, std::shared_ptr<TransferHandOff> handOff,
                        HooksForRun hooksForRun);

    // The status window's Abort: the account in progress stops, the run goes on.
    void abortTransfer();

    int newMailCount() const { return m_newMailCount; }
    bool errorSeen() const { return m_errorSeen; }

signals:
    // Code, value and the text of the code (account name, error text, "From\nSubject" for 104).
    void transferStatus(int code, qint64 value, const QString &text);

protected:
    void run() override;

private:
    void post(int code, qint64 value = 0, const QString &text = QString());
    void postError(const QString &text, bool setErrorSeen);
    static qint64 countOf(int count, int n) { return qint64(count) * 65536 + n; }

    QList<TAccountRecord> loadAccounts();
    bool AskAccountPassword(const TAccountRecord &account, QString &password);
    void receiveAccount(const TAccountRecord &account);
    // A connection of the account with the run's CAs and time-out.
    ConnectionSettings withRunOptions(ConnectionSettings connection) const;
    // What every account's receive pass starts with: an empty header list and counters.
    ConnectionSettings beginAccountPass(const TAccountRecord &account);
    void countReceivedBytes(MailConnection &connection);
    void receivePop3(const TAccountRecord &account, const QString &password);
    void receiveImap(const TAccountRecord &account, const QString &password);
    void addHeader(const QByteArray &header, qint64 size);
    void matchStoredCopies(const TAccountRecord &account);
    void forgetDeletedCopies(const TAccountRecord &account, const QList<const THeaderData *> &deleted);
    void CheckHeaders();
    void CheckBlacklists();
    bool decisionStep();
    bool openTemporaryFile(const TAccountRecord &account, QFile &file);
    bool StoreDownloadedMail(const TAccountRecord &account, QFile &file, THeaderData &entry);
    // One message through Mail.~tmp into the store; retrieve writes it into the file.
    // Stop: no temporary file, or the connection is gone.
    enum class DownloadResult { Next, Stop, Aborted };
    DownloadResult downloadMessage(const TAccountRecord &account, THeaderData &entry, MailConnection &connection,
                                   const std::function<bool(QFile *)> &retrieve,
                                   const std::function<QString()> &errorText);
    void countDownloads();

    void SendOutbox();
    bool sendMessage(qint64 messageId, const QString &filePath, const TAccountRecord &account);
    bool SendToList(const OutgoingMessage &message, const QString &filePath, const QStringList &recipients,
                    const TAccountRecord &account, QString &errorText);

    TDM1 &m_dm;
    Options m_options;
    std::shared_ptr<TransferHandOff> m_handOff;
    std::shared_ptr<TTransferHooks> m_hooks;
    std::atomic<bool> m_abortTransfer{false};
    std::atomic<int> m_newMailCount{0};
    std::atomic<bool> m_errorSeen{false};
    bool m_accountError = false;
    int m_messageCount = 0;
    qint64 m_totalBytes = 0;
    qint64 m_bytesReceived = 0;
    QHash<int, QElapsedTimer> m_lastProgress;
    QString m_tempFilePath;
};
