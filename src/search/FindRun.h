#pragma once

#include "search/MailFinder.h"

#include <QObject>
#include <QString>

#include <QMetaType>

#include <atomic>
#include <functional>
#include <memory>

class MailIndex;
class QThread;
class TDM1;

// What a finished search reports to its window.
struct FindRunResult
{
    FindOutcome outcome;
    int linksWritten = 0;
    double seconds = 0;
    QString error;           // empty when the search ran through
};

// One search on a worker thread of its own: its own connection to the mail database, its
// own cancel flag; it never touches a window. The hits replace the content of
// "Search result" (one search at a time writes there).
class FindRun : public QObject
{
    Q_OBJECT
public:
    explicit FindRun(TDM1 &dm, QObject *parent = nullptr);
    ~FindRun() override;

    // The index is used when given and ready (see prepareBodyLookup); the conditions were
    // compiled by the caller, so a bad pattern never gets this far.
    void Start(const FindConditions &conditions, MailIndex *index);
    // The search-box form: words looked up in the index over every folder.
    void startQuick(const QString &words, int maxResult, MailIndex *index);
    void Cancel() { m_cancel = true; }
    // Cancels and waits for the worker to end (before the data module goes).
    void cancelAndWait();
    bool isRunning() const;

signals:
    void progress(int percent);
    void finished(const FindRunResult &result);

private:
    void run(std::function<FindOutcome()> find);

    TDM1 &m_dm;
    QThread *m_thread = nullptr;
    std::atomic<bool> m_cancel{false};
};
Q_DECLARE_METATYPE(FindRunResult)
