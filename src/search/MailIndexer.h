#pragma once

#include "search/MailIndex.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QThread;
class TDM1;

// Bringing the index in step with the Mails rows, on the calling thread.
namespace MailIndexSync {
// The entry of one stored message; nothing when its file cannot be read (it is then left
// out, and a search reads it like any message the index does not hold).
std::optional<MailIndexEntry> entryOf(const TDM1 &dm, qint64 messageId);
// Every stored message is indexed and nothing else: entries for rows that are gone are
// dropped, rows missing from the index are added in batches. progress(done, total) may
// return false to stop early. Returns false when stopped.
bool syncAll(const TDM1 &dm, MailIndex &index, const std::function<bool(int done, int total)> &progress = {});
// The same for these messages only.
void syncIds(const TDM1 &dm, MailIndex &index, const QList<qint64> &ids);
} // namespace MailIndexSync

class MailIndexWorker;

// Keeps the full-text index of a data module up to date on a worker thread of its own: on
// start it opens the index (making it afresh when missing or damaged) and brings it in
// step with the store; afterwards every message that arrives, moves or goes is handled in
// batches after its rows have committed. When another mail database is opened, the index
// moves to that folder's index file and is brought in step there; until then it is not ready.
class MailIndexer : public QObject
{
    Q_OBJECT
public:
    explicit MailIndexer(TDM1 &dm, QObject *parent = nullptr);
    ~MailIndexer() override;

    void Start();
    // Ends the worker thread; call before the data module goes. Nothing is indexed after it.
    void Stop();
    // Throws the index away and builds it again from the message files.
    void Rebuild();
    // Waits until every message handed over so far is indexed (for tests and shut-down).
    void waitIdle();
    // True once the index has been brought in step with the store since Start.
    bool isReady() const { return m_ready.load(); }
    MailIndex &index() { return *m_index; }

signals:
    void progress(int done, int total);
    void ready();
    void failed(const QString &error);

private:
    TDM1 &m_dm;
    std::unique_ptr<MailIndex> m_index;
    QThread *m_thread;
    MailIndexWorker *m_worker;
    std::atomic<bool> m_ready{false};
    std::atomic<bool> m_stop{false};
};

// The part of the indexer that lives on its thread.
class MailIndexWorker : public QObject
{
    Q_OBJECT
public:
    MailIndexWorker(const TDM1 &dm, MailIndex &index, std::atomic<bool> &ready, std::atomic<bool> &stop);

    void syncAll(bool fresh);
    // The mail database is now the one in `mailPath`: the index follows it there.
    void Follow(const QString &mailPath);
    void Enqueue(const QList<qint64> &ids);
    void Flush();

signals:
    void progress(int done, int total);
    void ready();
    void failed(const QString &error);

private:
    const TDM1 &m_dm;
    MailIndex &m_index;
    std::atomic<bool> &m_ready;
    std::atomic<bool> &m_stop;
    QSet<qint64> m_pending;
    QTimer *m_batchTimer;
};
