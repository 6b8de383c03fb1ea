#pragma once

#include "backup/BackupManifest.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

struct zip;

// Where a backup goes back to: either everything below one folder, as the archive lays it
// out, or each part where the given profile keeps it (the e-mails into MailPath, the
// settings databases into SettingsPath, the profile's files into the profile folder).
struct RestoreTarget
{
    QString folder;         // when set, everything goes below it
    QString profileFolder;  // otherwise these three, each ending in "/"
    QString mailPath;
    QString settingsPath;
};

// What a restore over a mail store that is there already moves out of the way: every file
// and folder below its MailPath that the backup does not hold, so that the mail folders
// end up exactly as in the backup (a later rebuild of the database finds nothing else),
// while nothing is deleted. They keep their places below `folder`, a folder of its own
// beside the profile.
struct SetAside
{
    QString mailRoot;       // ends in "/"; empty when the backup holds no e-mails or no store is there
    QString folder;         // "Replaced by restore <date and time>", no "/" at the end
    QStringList files;      // relative to mailRoot
    QStringList folders;    // relative to mailRoot, deepest first
    bool isEmpty() const { return files.isEmpty() && folders.isEmpty(); }
    // "3 files that are not in the backup were moved to ..." (or "would be moved"); empty
    // when nothing is set aside.
    QString sentence(bool done) const;
};

// Restores a backup without trusting it: before anything is written, the manifest must be
// there and readable, every entry of the archive must be named in it with a safe relative
// path (no absolute path, no "..", no link), nothing it names may be missing, and every
// file's size and SHA-256 must match. Nothing of the archive is run. Files are written
// under a temporary name, readable by the user only, and renamed into place.
class BackupReader
{
public:
    using Progress = std::function<void(qint64 done, qint64 total)>;

    BackupReader();
    ~BackupReader();
    BackupReader(const BackupReader &) = delete;
    BackupReader &operator=(const BackupReader &) = delete;

    // Opens the archive and checks its manifest and entries (not yet the checksums).
    // Throws KorvoError with the reason.
    void open(const QString &archiveFile);
    const BackupManifest &manifest() const { return m_manifest; }

    // Reads every file and compares its size and checksum. Throws KorvoError; returns false
    // when aborted.
    bool verify(const std::atomic<bool> &abort, const Progress &progress = {});

    // The destination of every entry; throws KorvoError when the target cannot take an
    // entry (the program files can only go into a folder of their own).
    QStringList destinations(const RestoreTarget &target) const;
    // The files the restore would replace.
    QStringList existingFiles(const RestoreTarget &target) const;

    // What extract() would move aside (its folder named for the present moment).
    SetAside setAside(const RestoreTarget &target) const;

    // Moves aside what the backup does not hold, then writes every folder and file.
    // verify() must have passed. Throws KorvoError; returns false when aborted (what was
    // moved or written stays).
    bool extract(const RestoreTarget &target, const std::atomic<bool> &abort, const Progress &progress = {});
    // What the last extract() moved aside.
    const SetAside &setAsideDone() const { return m_setAside; }

private:
    QByteArray readEntry(qint64 index, qint64 maxSize);
    qint64 totalSize() const;

    zip *m_zip = nullptr;
    BackupManifest m_manifest;
    QList<qint64> m_indexes; // archive index of each manifest entry
    bool m_verified = false;
    SetAside m_setAside;
};
