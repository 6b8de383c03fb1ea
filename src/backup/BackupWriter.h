#pragma once

#include "backup/BackupManifest.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

// What to back up and from where.
struct BackupRequest
{
    int bits = 0;
    QString targetFile;
    QString profileFolder;  // each folder ends in "/"
    QString mailPath;
    QString settingsPath;
    QString programFolder;
};

// Writes a backup as a plain ZIP archive with the manifest last; nothing in it is meant to
// be run: "korvomail --restore" or the Restore backup window reads it. The mail database and the
// message files are taken together while the store's write lock is held, so the copy of
// the tables names exactly the files it holds; the databases are copied with SQLite's
// online backup. The file is written under a temporary name, readable by the user only,
// and takes its name only when complete: a failed or aborted backup leaves no file. The
// links and copies it reads from stay beside the store until the writer goes (taking them
// away is much of the time an abort takes, and need not keep anybody waiting).
// Runs on any thread; touches no window.
class BackupWriter
{
public:
    // done and total in bytes of the files read.
    using Progress = std::function<void(qint64 done, qint64 total)>;
    enum class Result { Done, Aborted };

    explicit BackupWriter(BackupRequest request);
    ~BackupWriter();

    // Throws KorvoError with the reason when the backup cannot be written.
    Result write(const std::atomic<bool> &abort, const Progress &progress = {});

    const BackupManifest &manifest() const { return m_manifest; }

private:
    struct Source;
    struct Snapshot;
    void collectMails(Snapshot &snapshot);
    void collectSettings(Snapshot &snapshot);
    void collectProgram();
    void addFile(BackupManifest::Part part, const QString &path, const QString &source, bool executable = false);
    Result writeArchive(const std::atomic<bool> &abort, const Progress &progress);

    BackupRequest m_request;
    std::unique_ptr<Snapshot> m_snapshot;
    BackupManifest m_manifest;
    QList<QString> m_sources; // the file each manifest entry is read from ("" for a folder)
};
