#include "transport/TransferHandOff.h"

#include <QThread>

bool TransferHandOff::waitForAnswer(QMutexLocker<QMutex> &lock)
{
    // The data module stops a run at exit by interrupting its thread; that ends the wait too.
    bool aborted = false;
    while (m_waiting && !m_cancelled && !aborted) {
        aborted = m_abort && m_abort->load();
        if (!aborted)
            m_answered.wait(lock.mutex(), 100);
        if (QThread::currentThread()->isInterruptionRequested())
            m_cancelled = true;
    }
    m_waiting = false;
    return !m_cancelled && !aborted;
}

bool TransferHandOff::askPreview(bool withSpamCheck)
{
    QMutexLocker lock(&m_mutex);
    if (m_cancelled)
        return false;
    m_waiting = true;
    lock.unlock();
    emit previewRequested(withSpamCheck);
    lock.relock();
    return waitForAnswer(lock);
}

std::optional<QString> TransferHandOff::askPassword(const QString &accountName)
{
    QMutexLocker lock(&m_mutex);
    if (m_cancelled)
        return std::nullopt;
    m_waiting = true;
    m_password.reset();
    lock.unlock();
    emit passwordRequested(accountName);
    lock.relock();
    if (!waitForAnswer(lock))
        return std::nullopt;
    std::optional<QString> password = m_password;
    m_password.reset();
    return password;
}

bool TransferHandOff::askCertificateTrust(const QString &accountName, const UntrustedCertificate &certificate)
{
    QMutexLocker lock(&m_mutex);
    if (m_cancelled)
        return false;
    m_waiting = true;
    m_trust = false;
    lock.unlock();
    emit certificateTrustRequested(accountName, certificate);
    lock.relock();
    const bool answered = waitForAnswer(lock);
    const bool trust = answered && m_trust;
    m_trust = false;
    return trust;
}

void TransferHandOff::finishPreview()
{
    QMutexLocker lock(&m_mutex);
    m_waiting = false;
    m_answered.wakeAll();
}

void TransferHandOff::answerPassword(const std::optional<QString> &password)
{
    QMutexLocker lock(&m_mutex);
    m_password = password;
    m_waiting = false;
    m_answered.wakeAll();
}

void TransferHandOff::answerCertificateTrust(bool trust)
{
    QMutexLocker lock(&m_mutex);
    m_trust = trust;
    m_waiting = false;
    m_answered.wakeAll();
}

void TransferHandOff::cancel()
{
    QMutexLocker lock(&m_mutex);
    m_cancelled = true;
    m_answered.wakeAll();
}

bool TransferHandOff::isCancelled() const
{
    QMutexLocker lock(&m_mutex);
    return m_cancelled;
}

void TransferHandOff::setAbortFlag(std::atomic<bool> *abort)
{
    QMutexLocker lock(&m_mutex);
    m_abort = abort;
}

void TransferHandOff::abortTransfer()
{
    QMutexLocker lock(&m_mutex);
    if (m_abort)
        *m_abort = true;
    m_answered.wakeAll();
}

void TransferHandOff::releaseAbortFlag(std::atomic<bool> *abort)
{
    QMutexLocker lock(&m_mutex);
    if (m_abort == abort)
        m_abort = nullptr;
}
