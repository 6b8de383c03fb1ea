#pragma once

#include "transport/HeaderData.h"

#include <QMutex>
#include <QObject>
#include <QWaitCondition>

#include <atomic>
#include <optional>

// Where the send/receive worker waits for the main thread: the Preview Mail dialog and the
// password prompt. The worker asks and blocks; the main thread, told by a queued signal,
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

    // Main thread side.
    void finishPreview();
    void answerPassword(const std::optional<QString> &password);
    void cancel();
    bool isCancelled() const;
    // The run's abort flag: while it is set a wait ends with no answer (the run goes on).
    void setAbortFlag(const std::atomic<bool> *abort) { m_abort = abort; }

signals:
    // Emitted on the worker's thread; connect with a queued connection to a window.
    void previewRequested(bool withSpamCheck);
    void passwordRequested(const QString &accountName);

private:
    bool waitForAnswer(QMutexLocker<QMutex> &lock);

    THeaderList m_headerList;
    mutable QMutex m_mutex;
    QWaitCondition m_answered;
    const std::atomic<bool> *m_abort = nullptr;
    bool m_waiting = false;
    bool m_cancelled = false;
    std::optional<QString> m_password;
};
