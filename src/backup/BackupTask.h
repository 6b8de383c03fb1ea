#pragma once

#include "backup/BackupWriter.h"

#include <QThread>

#include <atomic>

// A backup on a thread of its own, for a window: progress and the end come as queued
// signals, and abort() stops it within one block of data.
class BackupTask : public QThread
{
    Q_OBJECT
public:
    explicit BackupTask(BackupRequest request, QObject *parent = nullptr);
    ~BackupTask() override;

    void abort() { m_abort = true; }

signals:
    void progress(qint64 done, qint64 total);
    // Done, aborted (no file was left) or failed with the error text.
    void finishedWith(bool done, bool aborted, const QString &error);

protected:
    void run() override;

private:
    BackupRequest m_request;
    std::atomic<bool> m_abort{false};
};
