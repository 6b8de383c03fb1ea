// The data module's send/receive run: one at a time, across processes.
#include "store/DM.h"

#include <QThread>

#include <memory>

namespace {

const char *RunLockFile = "SendReceive.lock";

} // namespace

void TDM1::setTransferWorkerFactory(TransferWorkerFactory factory)
{
    m_workerFactory = std::move(factory);
}

QString TDM1::runLockFilePath() const
{
    return m_mailPath + QLatin1String(RunLockFile);
}

// Tells about a run in this process or in another one. The flag answers for this process without
// touching the disk; beyond that, a lock that cannot be taken at once counts as a run.
bool TDM1::isTransferRunning() const
{
    if (m_transferRunning)
        return true;
    if (m_mailPath.isEmpty())
        return false;
    QLockFile probe(runLockFilePath());
    if (!probe.tryLock(0))
        return true;
    // The probe held the lock itself for a moment and must give it back, or it would keep a real
    // run from starting.
    probe.unlock();
    return false;
}

bool TDM1::StartTransfer(const TransferRequest &request)
{
    // Test and mark in one step on the main thread: two quick calls start one run.
    if (m_transferRunning || !isMailDatabaseOpen() || !m_workerFactory)
        return false;
    auto lock = std::make_unique<QLockFile>(runLockFilePath());
    // With 0 the lock is not judged stale by its age, since a run may last longer than the default
    // of thirty seconds.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0))
        return false;
    QThread *worker = m_workerFactory(request);
    if (!worker)
        return false;
    m_runLock = std::move(lock);
    m_transferRunning = true;
    m_worker = worker;
    m_newMessages = 0;
    const bool silent = request.silent();
    // Connected before the start, so that even a very short run is noticed.
    connect(worker, &QThread::finished, this, [this, silent] { TransferFinished(silent); });
    emit transferStarted(request);
    worker->start();
    return true;
}

void TDM1::TransferFinished(bool silent)
{
    // stopTransferAndWait may already have finished the run.
    if (!m_worker)
        return;
    m_worker->deleteLater();
    m_worker = nullptr;
    // Lock and flag are cleared before the signal, so a receiver may start the next run at once.
    m_runLock.reset();
    m_transferRunning = false;
    emit transferFinished(m_newMessages, silent);
}

void TDM1::StartTransfer(bool send, bool receive, bool previewOnly, bool previewFirst, bool showStatus)
{
    StartTransfer(TransferRequest{send, receive, previewOnly, previewFirst, showStatus});
}

void TDM1::stopTransferAndWait()
{
    if (!m_worker)
        return;
    m_worker->requestInterruption();
    // The request does not stop the thread by itself; this blocks until the worker has returned.
    m_worker->wait();
    TransferFinished(true);
}
