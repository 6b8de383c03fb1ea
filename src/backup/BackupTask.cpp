/*
 * Runs one BackupWriter on its own thread and reports its result through finishedWith; a
 * KorvoError is caught there and passed on as text.
 */
#include "backup/BackupTask.h"

#include "shell/KorvoError.h"

BackupTask::BackupTask(BackupRequest request, QObject *parent) : QThread(parent), m_request(std::move(request)) {}

BackupTask::~BackupTask()
{
    // The running thread uses the members, so it must end before they go.
    m_abort = true;
    wait();
}

void BackupTask::run()
{
    try {
        BackupWriter writer(m_request);
        const BackupWriter::Result result =
            writer.write(m_abort, [this](qint64 done, qint64 total) { emit progress(done, total); });
        emit finishedWith(result == BackupWriter::Result::Done, result == BackupWriter::Result::Aborted, QString());
    } catch (const KorvoError &e) {
        emit finishedWith(false, false, e.message());
    }
}
