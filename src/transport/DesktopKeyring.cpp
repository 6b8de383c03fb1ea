#include "transport/DesktopKeyring.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <qt6keychain/keychain.h>

#include <atomic>
#include <deque>
#include <memory>

namespace {

using Status = DesktopKeyring::Status;
using Reply = DesktopKeyring::Reply;

struct Request
{
    bool write = false;
    QString service;
    QString key;
    QByteArray data;
    std::chrono::milliseconds wait{};

    QMutex mutex;
    QWaitCondition answered;
    bool done = false;
    bool abandoned = false;
    Reply reply;
};

void answer(Request &request, Reply reply)
{
    QMutexLocker lock(&request.mutex);
    request.reply = std::move(reply);
    request.done = true;
    request.answered.wakeAll();
}

bool isAbandoned(Request &request)
{
    QMutexLocker lock(&request.mutex);
    return request.abandoned;
}

Reply replyOf(QKeychain::Job *job, bool write)
{
    Reply reply;
    switch (job->error()) {
    case QKeychain::NoError:
        reply.status = write ? Status::Stored : Status::Found;
        if (!write)
            reply.data = static_cast<QKeychain::ReadPasswordJob *>(job)->binaryData();
        return reply;
    case QKeychain::EntryNotFound:
        reply.status = Status::Missing;
        break;
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        reply.status = Status::Refused;
        break;
    default:
        reply.status = Status::Failed;
        break;
    }
    reply.error = job->errorString();
    return reply;
}

// Lives as long as the process; its thread stops with the application object. It is the one
// place that starts QtKeychain jobs, because QtKeychain's own job queue may only ever be used
// from one thread.
class KeyringThread
{
public:
    static KeyringThread *instance()
    {
        QMutexLocker lock(&s_mutex);
        if (!s_instance && QCoreApplication::instance()) {
            s_instance = new KeyringThread;
            qAddPostRoutine(&KeyringThread::stop);
        }
        return s_instance;
    }

    void submit(const std::shared_ptr<Request> &request)
    {
        if (m_stopped) {
            answer(*request, {Status::Failed, {}, QStringLiteral("The program is closing")});
            return;
        }
        QMetaObject::invokeMethod(&m_context, [this, request] { enqueue(request); }, Qt::QueuedConnection);
    }

private:
    KeyringThread()
    {
        m_thread.setObjectName(QStringLiteral("Keyring"));
        m_context.moveToThread(&m_thread);
        m_thread.start();
    }

    static void stop()
    {
        QMutexLocker lock(&s_mutex);
        if (!s_instance)
            return;
        s_instance->m_stopped = true;
        s_instance->m_thread.quit();
        // Jobs are asynchronous, so the loop ends at once; a keyring call that blocks inside
        // QtKeychain is not waited for, and the thread object is then left as it is.
        s_instance->m_thread.wait(QDeadlineTimer(2000));
    }

    // From here on, on the keyring thread only.
    void enqueue(const std::shared_ptr<Request> &request)
    {
        // A keyring that has kept an earlier job past its caller's wait would hold this one
        // up just as long: answer at once instead of queueing behind it.
        if (m_current && m_currentSince.hasExpired(request->wait.count())) {
            answer(*request, {Status::TimedOut, {}, QStringLiteral("An earlier request is still unanswered")});
            return;
        }
        m_queue.push_back(request);
        startNext();
    }

    void startNext()
    {
        while (!m_current && !m_queue.empty()) {
            std::shared_ptr<Request> next = m_queue.front();
            m_queue.pop_front();
            if (isAbandoned(*next))
                continue;
            m_current = next;
            m_currentSince.start();
            QKeychain::Job *job = nullptr;
            if (next->write) {
                auto *write = new QKeychain::WritePasswordJob(next->service);
                write->setBinaryData(next->data);
                job = write;
            } else {
                job = new QKeychain::ReadPasswordJob(next->service);
            }
            job->setKey(next->key);
            // Never a plain-text settings file in place of a keyring.
            job->setInsecureFallback(false);
            // The job deletes itself once finished, never earlier: the keyring's answer
            // arrives through a pointer to it.
            job->setAutoDelete(true);
            QObject::connect(job, &QKeychain::Job::finished, &m_context,
                             [this](QKeychain::Job *finished) { finish(finished); });
            job->start();
        }
    }

    void finish(QKeychain::Job *job)
    {
        if (m_current) {
            answer(*m_current, replyOf(job, m_current->write));
            m_current.reset();
        }
        startNext();
    }

    static inline QMutex s_mutex;
    static inline KeyringThread *s_instance = nullptr;

    QThread m_thread;
    QObject m_context;
    std::atomic<bool> m_stopped = false;
    std::deque<std::shared_ptr<Request>> m_queue;
    std::shared_ptr<Request> m_current;
    QElapsedTimer m_currentSince;
};

Reply run(const std::shared_ptr<Request> &request)
{
    KeyringThread *thread = KeyringThread::instance();
    if (!thread)
        return {Status::Failed, {}, QStringLiteral("No application object")};
    thread->submit(request);
    QMutexLocker lock(&request->mutex);
    const QDeadlineTimer deadline(request->wait);
    while (!request->done && request->answered.wait(&request->mutex, deadline)) {
    }
    if (request->done)
        return request->reply;
    request->abandoned = true;
    return {Status::TimedOut, {}, QStringLiteral("No answer in time")};
}

} // namespace

DesktopKeyring::Reply DesktopKeyring::read(const QString &service, const QString &key, std::chrono::milliseconds wait)
{
    auto request = std::make_shared<Request>();
    request->service = service;
    request->key = key;
    request->wait = wait;
    return run(request);
}

DesktopKeyring::Reply DesktopKeyring::write(const QString &service, const QString &key, const QByteArray &data,
                                            std::chrono::milliseconds wait)
{
    auto request = std::make_shared<Request>();
    request->write = true;
    request->service = service;
    request->key = key;
    request->data = data;
    request->wait = wait;
    return run(request);
}
