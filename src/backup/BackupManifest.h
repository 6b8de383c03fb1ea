#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The list of contents every backup carries as its entry "KorvoMail.manifest": the format,
// the selection bits and, for every folder and file, its part and its path relative to
// the folder the backup is restored into; for a file also its size and SHA-256. A restore
// trusts no entry the manifest does not name, and no file whose checksum differs.
struct BackupManifest
{
    // Which part of a profile an entry belongs to; decides where it goes when a backup is
    // restored into the profile it came from.
    enum class Part : char {
        Mails = 'M',       // below MailPath
        Settings = 'S',    // below SettingsPath
        Profile = 'P',     // the profile folder's own files
        Program = 'X',     // the program folder
    };
    struct Entry
    {
        Part part = Part::Mails;
        QString path;        // relative, "/"-separated; a folder ends in "/"
        qint64 size = 0;
        QByteArray sha256;   // hex; empty for a folder
        bool executable = false;
        bool isFolder() const { return path.endsWith(QLatin1Char('/')); }
    };

    static constexpr int FormatVersion = 1;
    static constexpr char EntryName[] = "KorvoMail.manifest";
    // A manifest larger than this is not read (a hostile archive could claim any size).
    static constexpr qint64 MaxSize = 256LL * 1024 * 1024;

    int format = FormatVersion;
    int bits = 0;
    QString created;     // ISO date and time, UTC
    QString passwordNote;
    QList<Entry> entries;

    QByteArray toText() const;
    // Throws KorvoError("The backup's list of contents is damaged.") or a newer-format error.
    static BackupManifest fromText(const QByteArray &text);
};

// A relative path an archive may hold: "/"-separated levels, none empty, "." or "..",
// no backslash and no control character, not absolute.
bool isSafeBackupPath(const QString &path);
