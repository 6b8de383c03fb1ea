/*
 * Compares the stored mail rows with the full-text index, then reads, adds or drops messages until
 * the two agree. The functions in MailIndexSync do this on whatever thread calls them;
 * MailIndexWorker runs them on its own thread, and MailIndexer posts calls to it from outside.
 * Store signals gather IDs in m_pending, which the batch timer, a finished full pass or waitIdle()
 * hands to Flush(). Both sides share two atomics: m_ready, raised after a complete pass, and
 * m_stop, which ends work between batches.
 */
#include "search/MailIndexer.h"

#include "search/BodyText.h"
#include "shell/KorvoError.h"
#include "store/DM.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <algorithm>

namespace {

// Messages per index transaction.
constexpr int IndexBatchSize = 1000;
// New mail is gathered this long before it is indexed, so a run that brings many
// messages costs few transactions.
constexpr int IndexBatchDelayMs = 250;

} // namespace

namespace MailIndexSync {

// Looks the row up afresh, so an ID whose message has gone by now gives nothing. The search result
// folder is left out here just as in both passes below.
std::optional<MailIndexEntry> entryOf(const TDM1 &dm, qint64 messageId)
{
    const std::optional<MailRow> row = dm.LocateMessage(messageId);
    if (!row || row->folderId == dm.requiredFolderId(RequiredFolderKind::SearchResult))
        return std::nullopt;
    const std::optional<QString> body = ReadBodyText(dm.messageFilePath(*row), indexedBodyOptions());
    if (!body)
        return std::nullopt;
    MailIndexEntry entry;
    entry.id = row->id;
    entry.fileKey = MailIndex::fileKey(row->mailFile);
    entry.sender = row->fromName + u' ' + row->fromAddress;
    entry.recipients = row->toName + u' ' + row->toAddress;
    entry.subject = row->subject;
    entry.body = *body;
    return entry;
}

// Touches only the differences in ID or file key, so a pass over an index already in step reads no
// message file. A stopped pass keeps the batches it has stored, and the next one goes on with the
// rest.
bool syncAll(const TDM1 &dm, MailIndex &index, const std::function<bool(int, int)> &progress)
{
    QHash<qint64, QString> stored;
    {
        QSqlQuery q(dm.mailConnection());
        q.setForwardOnly(true);
        q.prepare("SELECT \"ID\", \"MailFile\" FROM \"Mails\" WHERE \"FolderId\" <> ?");
        q.addBindValue(dm.requiredFolderId(RequiredFolderKind::SearchResult));
        if (!q.exec())
            throw KorvoError(q.lastError().text());
        while (q.next())
            stored.insert(q.value(0).toLongLong(), MailIndex::fileKey(q.value(1).toString()));
    }
    const QHash<qint64, QString> indexed = index.indexed();
    QList<qint64> gone;
    for (auto it = indexed.cbegin(); it != indexed.cend(); ++it)
        if (!stored.contains(it.key()))
            gone << it.key();
    index.remove(gone);
    QList<qint64> missing;
    // An ID the index lacks and one indexed under another file key both count as missing; for the
    // second, store() replaces the old entry.
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        if (indexed.value(it.key()) != it.value())
            missing << it.key();
    std::sort(missing.begin(), missing.end());
    const int total = int(missing.size());
    for (int done = 0; done < total; done += IndexBatchSize) {
        // With 2500 missing messages this reports 0, 1000 and 2000, and the call after the loop
        // reports 2500.
        if (progress && !progress(done, total))
            return false;
        QList<MailIndexEntry> entries;
        for (int i = done; i < std::min(total, done + IndexBatchSize); ++i)
            if (std::optional<MailIndexEntry> entry = entryOf(dm, missing[i]))
                entries << *entry;
        index.store(entries);
    }
    if (progress)
        progress(total, total);
    return true;
}

// Additions and removals both come in as bare IDs, and the row as it stands now decides: without a
// row the entry is dropped, with another file key the message is read again. The order of the
// signals therefore does not matter.
void syncIds(const TDM1 &dm, MailIndex &index, const QList<qint64> &ids)
{
    QList<MailIndexEntry> entries;
    QList<qint64> gone;
    const QHash<qint64, QString> indexed = index.indexed();
    for (const qint64 id : ids) {
        const std::optional<MailRow> row = dm.LocateMessage(id);
        if (!row || row->folderId == dm.requiredFolderId(RequiredFolderKind::SearchResult)) {
            gone << id;
            continue;
        }
        // A moved message keeps its ID and its text.
        if (indexed.value(id) == MailIndex::fileKey(row->mailFile))
            continue;
        if (std::optional<MailIndexEntry> entry = entryOf(dm, id))
            entries << *entry;
    }
    index.remove(gone);
    index.store(entries);
}

} // namespace MailIndexSync

MailIndexWorker::MailIndexWorker(const TDM1 &dm, MailIndex &index, std::atomic<bool> &ready, std::atomic<bool> &stop)
    : m_dm(dm), m_index(index), m_ready(ready), m_stop(stop), m_batchTimer(new QTimer(this))
{
    m_batchTimer->setSingleShot(true);
    m_batchTimer->setInterval(IndexBatchDelayMs);
    connect(m_batchTimer, &QTimer::timeout, this, &MailIndexWorker::Flush);
}

// m_ready rises only after a complete pass; when the pass is stopped or throws, it stays false.
// Flush() comes after that, because it leaves the IDs waiting while m_ready is false.
void MailIndexWorker::syncAll(bool fresh)
{
    m_ready = false;
    try {
        if (fresh)
            m_index.discard();
        m_index.open();
        const bool complete = MailIndexSync::syncAll(m_dm, m_index, [this](int done, int total) {
            emit progress(done, total);
            return !m_stop.load();
        });
        if (!complete)
            return;
        m_ready = true;
        emit ready();
        Flush();
    } catch (const std::exception &e) {
        emit failed(QString::fromUtf8(e.what()));
    }
}

void MailIndexWorker::Follow(const QString &mailPath)
{
    if (MailIndex::fileNameIn(mailPath) != m_index.filePath()) {
        // Cleared again, since a pass still running when the switch was announced may have raised
        // it in the meantime.
        m_ready = false;
        // What was waiting belongs to the other database; the full pass finds all there is.
        m_pending.clear();
        m_index.moveTo(mailPath);
    }
    syncAll(false);
}

// Runs on the worker's thread, so m_pending needs no lock, and an ID that comes twice is kept
// once. A running timer is not restarted: IDs arriving at 0, 100 and 200 ms all go at about 250
// ms, and a steady stream cannot put the batch off.
void MailIndexWorker::Enqueue(const QList<qint64> &ids)
{
    for (const qint64 id : ids)
        m_pending.insert(id);
    if (!m_batchTimer->isActive())
        m_batchTimer->start();
}

void MailIndexWorker::Flush()
{
    m_batchTimer->stop();
    // Until the first full pass has run, that pass picks these up as well.
    if (!m_ready || m_pending.isEmpty())
        return;
    QList<qint64> ids = m_pending.values();
    m_pending.clear();
    std::sort(ids.begin(), ids.end());
    try {
        for (qsizetype i = 0; i < ids.size() && !m_stop.load(); i += IndexBatchSize)
            MailIndexSync::syncIds(m_dm, m_index, ids.mid(i, IndexBatchSize));
    } catch (const std::exception &e) {
        emit failed(QString::fromUtf8(e.what()));
    }
}

// The worker has no parent, because an object with one cannot be moved to another thread; its
// timer moves along as its child. m_index must stay declared before m_worker, which is given a
// reference to it.
MailIndexer::MailIndexer(TDM1 &dm, QObject *parent)
    : QObject(parent), m_dm(dm), m_index(std::make_unique<MailIndex>(dm.mailPath())), m_thread(new QThread(this)),
      m_worker(new MailIndexWorker(dm, *m_index, m_ready, m_stop))
{
    m_thread->setObjectName(QStringLiteral("MailIndexer"));
    m_worker->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    connect(m_worker, &MailIndexWorker::progress, this, &MailIndexer::progress);
    connect(m_worker, &MailIndexWorker::ready, this, &MailIndexer::ready);
    connect(m_worker, &MailIndexWorker::failed, this, &MailIndexer::failed);
    // The store's signals come from whichever thread wrote the rows; the worker's own
    // thread picks them up after the commit.
    MailIndexWorker *worker = m_worker;
    connect(&dm, &TDM1::messageAdded, worker, [worker](int, qint64 id) { worker->Enqueue({id}); });
    connect(&dm, &TDM1::messageRemoved, worker, [worker](int, qint64 id) { worker->Enqueue({id}); });
    connect(&dm, &TDM1::messagesAdded, worker, [worker](int, const QList<qint64> &ids) { worker->Enqueue(ids); });
    connect(&dm, &TDM1::messagesRemoved, worker, [worker](int, const QList<qint64> &ids) { worker->Enqueue(ids); });
    // Not ready from the moment another database is opened until the index has followed it.
    connect(&dm, &TDM1::mailDatabaseOpened, this, [this] {
        if (MailIndex::fileNameIn(m_dm.mailPath()) == m_index->filePath())
            return;
        m_ready = false;
        QMetaObject::invokeMethod(m_worker, [w = m_worker, path = m_dm.mailPath()] { w->Follow(path); },
                                  Qt::QueuedConnection);
    });
    m_thread->start(QThread::LowPriority);
}

MailIndexer::~MailIndexer()
{
    Stop();
}

// The flag goes up first, so that a running pass ends at its next batch instead of holding up
// wait(). The destructor calls this again while m_index still exists, as the worker uses it until
// the thread has ended.
void MailIndexer::Stop()
{
    m_stop = true;
    m_thread->quit();
    m_thread->wait();
}

void MailIndexer::Start()
{
    QMetaObject::invokeMethod(m_worker, [w = m_worker] { w->syncAll(false); }, Qt::QueuedConnection);
}

void MailIndexer::Rebuild()
{
    QMetaObject::invokeMethod(m_worker, [w = m_worker] { w->syncAll(true); }, Qt::QueuedConnection);
}

// Calls already posted to the worker run before this one, so their IDs are in m_pending when
// Flush() looks. The caller must be on another thread and the worker's thread must be running, or
// the blocking call never returns.
void MailIndexer::waitIdle()
{
    QMetaObject::invokeMethod(m_worker, [w = m_worker] { w->Flush(); }, Qt::BlockingQueuedConnection);
}
