#pragma once

#include "mailflow/ReceivePipeline.h"
#include "mailflow/TransferStatus.h"
#include "shell/SysVar.h"
#include "transport/AccountData.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QSslCertificate>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

class RemoteMailbox;
class TDM1;
class TransferHandOff;
class TransferHooks;
struct OutgoingMessage;
struct TransferRequest;

// One send/receive run on its own thread: the sending pass over the Outbox, then the
// receive pass (ReceivePipeline) of every active account in name order over its mailbox
// (POP3, IMAP, HTTPMail). Talks to the main thread only through queued signals and the hand-off.
class TSendReceiveMail : public QThread, private ReceiveReporter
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
                     std::shared_ptr<TransferHooks> hooks, QObject *parent = nullptr);
    ~TSendReceiveMail() override;

    static Options optionsFor(const TransferRequest &request, const Settings &settings);
    // Makes the data module start runs with this worker. Each run copies the settings as they
    // are when it starts and takes the hooks hooksForRun makes then, on the main thread (the
    // default hooks when it is empty); the hand-off is shared by every run.
    using HooksForRun = std::function<std::shared_ptr<TransferHooks>()>;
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
    void post(TransferStatus code, qint64 value = 0, const QString &text = QString()) override;
    void postError(const QString &text) override { postError(text, true); }
    void postError(const QString &text, bool setErrorSeen);

    QList<AccountRecord> loadAccounts();
    bool AskAccountPassword(const AccountRecord &account, QString &password);
    void receiveAccount(const AccountRecord &account);
    // The account's mailbox (POP3, IMAP or HTTPMail) on a connection with the run's CAs and time-out.
    std::unique_ptr<RemoteMailbox> mailboxOf(const AccountRecord &account, const QString &password) const;
    // The mailbox opened; on a certificate the user then trusts, opened once more. `opened`
    // says whether the last open() succeeded.
    std::unique_ptr<RemoteMailbox> openMailbox(const AccountRecord &account, const QString &password,
                                               bool &opened);
    // A connection with the run's CAs and time-out and the certificates trusted for the account.
    ConnectionSettings withRunOptions(ConnectionSettings connection, const AccountRecord &account) const;
    // After a connection failed on a certificate no CA vouches for: asks the user, and pins the
    // certificate to the account when they trust it. True when the connection is worth trying again.
    bool trustAfterAsking(const AccountRecord &account, const MailConnection &connection);

    void SendOutbox();
    bool sendMessage(qint64 messageId, const QString &filePath, const AccountRecord &account);
    bool SendToList(const OutgoingMessage &message, const QString &filePath, const QStringList &recipients,
                    const AccountRecord &account, QString &errorText);
    // The To delivery of an HTTPMail account: one POST to the service with every recipient.
    bool sendToHttpMail(const OutgoingMessage &message, const QString &filePath, const QStringList &recipients,
                        const AccountRecord &account, QString &errorText);

    TDM1 &m_dm;
    Options m_options;
    std::shared_ptr<TransferHandOff> m_handOff;
    std::shared_ptr<TransferHooks> m_hooks;
    std::atomic<bool> m_abortTransfer{false};
    std::atomic<int> m_newMailCount{0};
    std::atomic<bool> m_errorSeen{false};
    bool m_accountError = false;
    QHash<TransferStatus, QElapsedTimer> m_lastProgress;
    QSet<QString> m_declinedCertificates;
    QString m_tempFilePath;
};
