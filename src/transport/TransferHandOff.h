#pragma once

#include "transport/HeaderData.h"
#include "transport/MailConnection.h"

#include <QMutex>
#include <QObject>
#include <QWaitCondition>

#include <atomic>
#include <optional>

// What the main thread holds of the send/receive runs: the status signal of whichever run is
// in progress, its Abort, and where the worker waits for the main thread: the Preview Mail
// dialog, the password prompt and the question whether to trust a server's certificate. The worker asks and blocks; the main thread, told by a queued signal,
// answers. cancel() (program exit, abort) ends every wait, now and later, with no answer.
// The header list is the dialog's to read and change only while the worker waits.
class TransferHandOff : public QObject
{
    Q_OBJECT
public:
    explicit TransferHandOff(QObject *parent = nullptr) : QObject(parent) {}

    THeaderList &headerList() { return m_headerList; }

    // Worker side. False (or nothing) when the wait was cancelled.
    bool askPreview(bool withSpamCheck);
    std::optional<QString> askPassword(const QString &accountName);
    // True only when the user chose to trust the certificate; false when they declined or the
    // wait was cancelled.
    bool askCertificateTrust(const QString &accountName, const UntrustedCertificate &certificate);

    // Main thread side.
    void finishPreview();
    void answerPassword(const std::optional<QString> &password);
    void answerCertificateTrust(bool trust);
    void cancel();
    bool isCancelled() const;
    // The run's abort flag: while it is set a wait ends with no answer (the run goes on).
    void setAbortFlag(std::atomic<bool> *abort);
    // Forgets the flag if it is still this one (the next run may have set its own).
    void releaseAbortFlag(std::atomic<bool> *abort);
    // The status window's Abort: the account in progress of the current run stops.
    void abortTransfer();

signals:
    // Emitted on the worker's thread; connect with a queued connection to a window.
    void previewRequested(bool withSpamCheck);
    void passwordRequested(const QString &accountName);
    void certificateTrustRequested(const QString &accountName, const UntrustedCertificate &certificate);
    // Every status of the run in progress (see TransferStatus), emitted on the worker's thread.
    void transferStatus(int code, qint64 value, const QString &text);

private:
    bool waitForAnswer(QMutexLocker<QMutex> &lock);

    THeaderList m_headerList;
    mutable QMutex m_mutex;
    QWaitCondition m_answered;
    std::atomic<bool> *m_abort = nullptr;
    bool m_waiting = false;
    bool m_cancelled = false;
    std::optional<QString> m_password;
    bool m_trust = false;
};

Q_DECLARE_METATYPE(UntrustedCertificate)
