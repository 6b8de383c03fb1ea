#pragma once

#include "mailflow/RemoteMailbox.h"
#include "mailflow/TransferStatus.h"
#include "transport/HeaderData.h"

#include <QString>

#include <atomic>
#include <functional>

class QFile;
class TDM1;
class TransferHandOff;
class TransferHooks;

// What an account's receive pass tells the run around it.
class ReceiveReporter
{
public:
    virtual ~ReceiveReporter() = default;
    virtual void post(TransferStatus code, qint64 value = 0, const QString &text = QString()) = 0;
    virtual void postError(const QString &text) = 0;
};

// The receive pass of one account over its mailbox, whatever the protocol: the header pass,
// the copies stored by an earlier run, the rule and spam checks of each header, the decision
// (preview or blacklists), the downloads, each filed before anything lets the server forget
// it, and the deletions, which take effect only when the session ends cleanly.
class ReceivePipeline
{
public:
    struct Setup
    {
        int accountId = 0;
        QString accountName;
        bool previewOnServer = false;
        bool previewBeforeDownload = false;
        int spamAction = 0;                 // SPAM/Action
        QString tempFilePath;               // where a download is written before it is filed
    };

    ReceivePipeline(TDM1 &dm, TransferHooks &hooks, TransferHandOff &handOff, ReceiveReporter &reporter,
                    const std::atomic<bool> &abort, std::function<bool()> interrupted, Setup setup);

    // The pass over a mailbox the run has opened; when its open() failed (`opened` false), the
    // pass only reports why.
    void run(RemoteMailbox &mailbox, bool opened);
    // Messages stored in the Inbox (or where rules put them) by this pass.
    int newMailCount() const { return m_newMailCount; }

private:
    bool headerPass(RemoteMailbox &mailbox);
    void addHeader(const QByteArray &header, const RemoteMessage &message, int index);
    void matchStoredCopies();
    void keepAmbiguousMessages();
    void CheckHeaders();
    void CheckBlacklists();
    bool decisionStep();
    void countDownloads();
    // False when the pass was aborted.
    bool downloadPass(RemoteMailbox &mailbox);
    // Fetches and stores one message; `next`, the message to fetch after it, may be asked for
    // while this one is stored. False when no download can be written (the temporary file
    // cannot be made).
    bool download(RemoteMailbox &mailbox, THeaderData &entry, const THeaderData *next);
    void StoreDownloadedMail(QFile &file, THeaderData &entry);
    QList<const THeaderData *> deletePass(RemoteMailbox &mailbox);
    void forgetDeletedCopies(const QList<const THeaderData *> &deleted);
    void reportFailure(RemoteMailbox &mailbox);
    bool aborted() const { return m_abort.load(); }

    TDM1 &m_dm;
    TransferHooks &m_hooks;
    TransferHandOff &m_handOff;
    ReceiveReporter &m_reporter;
    const std::atomic<bool> &m_abort;
    std::function<bool()> m_interrupted;
    Setup m_setup;
    QList<RemoteMessage> m_remote;
    int m_messageCount = 0;
    qint64 m_totalBytes = 0;
    qint64 m_bytesReceived = 0;
    int m_newMailCount = 0;
};
