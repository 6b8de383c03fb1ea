#pragma once

#include <QString>
#include <QStringList>

// Folder paths keep the stored form: relative to MailPath, a backslash after every level
// ("Inbox\", "A\B\"). These functions are the one way from that form to the file system.

// True when every level is a name the file system can hold inside MailPath: not empty, not
// "." or "..", without "/", "\" or control characters.
bool isValidFolderName(const QString &level);
bool isValidFolderPath(const QString &path);

// The levels of a stored path ("A\B\" -> A, B).
QStringList folderPathLevels(const QString &path);

// MailPath's directory of the folder, as a file-system path ending in "/". Throws
// KorvoError("Invalid folder path") for a path that would leave MailPath.
QString FolderDirectory(const QString &mailPath, const QString &path);

// The stored path of a directory below MailPath ("A/B" -> "A\B\"); empty when the relative
// directory is not a valid folder path.
QString folderPathOfDirectory(const QString &relativeDirectory);

// Folder paths compare one way everywhere: case-insensitively.
bool sameFolderPath(const QString &a, const QString &b);
// True when path is folder itself or lies below it.
bool isFolderOrBelow(const QString &path, const QString &folder);
