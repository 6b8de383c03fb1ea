/*
 * Runs one search at a time on a worker thread and reports through signals. Start and startQuick
 * wrap their search in a closure for run, which executes it, writes the hits and emits finished,
 * also after a cancel or a standard exception. The closures hold the data module and the index by
 * reference or pointer, so both must outlive the worker.
 */
#include "search/FindRun.h"

#include "search/MailIndex.h"
#include "store/DM.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QThread>

namespace {

// Every search writes the one "Search result" folder; two at once would mix their links.
QMutex searchResultWriter;

} // namespace

FindRun::FindRun(TDM1 &dm, QObject *parent) : QObject(parent), m_dm(dm)
{
    // finished is emitted on the worker, and a queued delivery to another thread needs the type
    // registered.
    qRegisterMetaType<FindRunResult>();
}

// The worker uses this object's members and signals, so it must have ended before they go.
FindRun::~FindRun()
{
    m_cancel = true;
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
    }
}

void FindRun::cancelAndWait()
{
    m_cancel = true;
    if (m_thread)
        m_thread->wait();
}

bool FindRun::isRunning() const
{
    return m_thread && m_thread->isRunning();
}

void FindRun::Start(const FindConditions &conditions, MailIndex *index)
{
    TDM1 &dm = m_dm;
    run([this, &dm, conditions, index]() {
        std::optional<BodyLookup> lookup;
        if (index) {
            try {
                lookup = prepareBodyLookup(*index, conditions);
            } catch (const std::exception &) {
                // The index only speeds the search up; without it every body is read.
            }
        }
        return findMessages(dm, conditions, m_cancel, [this](int percent) { emit progress(percent); },
                            lookup ? &*lookup : nullptr);
    });
}

void FindRun::startQuick(const QString &words, int maxResult, MailIndex *index)
{
    TDM1 &dm = m_dm;
    // The index is dereferenced without a test, so unlike in Start it must not be null.
    run([this, &dm, words, maxResult, index]() { return quickFind(dm, *index, words, maxResult, m_cancel); });
}

void FindRun::run(std::function<FindOutcome()> find)
{
    // A search still running is waited for, not cancelled. The flag is reset only after that wait;
    // earlier, it would undo a cancel the old worker has not seen yet.
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
    }
    m_cancel = false;
    TDM1 &dm = m_dm;
    m_thread = QThread::create([this, &dm, find = std::move(find)]() {
        FindRunResult result;
        QElapsedTimer timer;
        timer.start();
        try {
            result.outcome = find();
            // A cancelled search leaves the previous results in place. The lock covers only the
            // writing, so the searches of several windows can walk the rows side by side.
            if (!result.outcome.cancelled) {
                QMutexLocker lock(&searchResultWriter);
                result.linksWritten = writeSearchResults(dm, result.outcome.hits);
            }
        } catch (const std::exception &e) {
            result.error = QString::fromUtf8(e.what());
        }
        result.seconds = timer.nsecsElapsed() / 1e9;
        emit finished(result);
    });
    m_thread->setObjectName(QStringLiteral("Find"));
    m_thread->start();
}
