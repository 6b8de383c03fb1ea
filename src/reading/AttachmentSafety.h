#pragma once

#include <QByteArray>
#include <QString>

// Where an attachment of a received mail may be written, and whether it may be opened.
// A name comes from the sender: it never chooses the folder, never replaces a file without
// the user's word, and nothing it names is ever run.
class AttachmentSafety
{
public:
    enum class WriteMode { NewOnly, Replace };
    enum class OpenVerdict { Open, SaveOnly };

    // Bytes of a name kept at most (the usual file-system limit).
    static constexpr int kMaxNameBytes = 255;

    // The name to save under: the last path element of `proposed`, with leading dots made
    // "_" (no hidden files), cut to kMaxNameBytes keeping the extension. Empty, with *error
    // set, for an empty name, ".", "..", or one holding control or direction-changing
    // characters.
    static QString safeFileName(const QString &proposed, QString *error = nullptr);

    // The path for `proposed` inside `folder` (which must exist); empty, with *error set,
    // when the name is refused or the path is a symbolic link.
    static QString TargetPath(const QString &folder, const QString &proposed, QString *error = nullptr);

    // Writes `data` to `path` without execute permission. NewOnly fails on an existing file
    // or link (the caller asks the user first and then writes with Replace, which replaces
    // the file in one step; TargetPath has refused links before).
    static bool saveTo(const QString &path, const QByteArray &data, WriteMode mode, QString *error = nullptr);

    // A copy in a new folder inside the process's private temporary folder, mode 0600, for
    // opening with the desktop's viewer; empty, with *error set, on failure.
    static QString writeTempCopy(const QString &proposed, const QByteArray &data, QString *error = nullptr);

    // Programs, scripts, desktop entries and the like (by name, by content or by the type the
    // desktop would give them) may only be saved; `head` is the start of the content.
    static OpenVerdict verdictForOpening(const QString &name, const QByteArray &head);
};
