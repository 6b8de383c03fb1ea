#include "store/FolderPath.h"

#include "shell/KorvoError.h"

#include <QDir>

bool isValidFolderName(const QString &level)
{
    if (level.isEmpty() || level == "." || level == "..")
        return false;
    for (QChar c : level) {
        if (c == '/' || c == '\\' || c.category() == QChar::Other_Control || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

QStringList folderPathLevels(const QString &path)
{
    QStringList levels = path.split('\\');
    if (!levels.isEmpty() && levels.last().isEmpty())
        levels.removeLast();
    return levels;
}

bool isValidFolderPath(const QString &path)
{
    if (!path.endsWith('\\'))
        return false;
    const QStringList levels = folderPathLevels(path);
    if (levels.isEmpty())
        return false;
    for (const QString &level : levels)
        if (!isValidFolderName(level))
            return false;
    return true;
}

QString FolderDirectory(const QString &mailPath, const QString &path)
{
    if (!isValidFolderPath(path))
        throw KorvoError("Invalid folder path");
    QString dir = QDir::cleanPath(mailPath);
    if (!dir.endsWith('/'))
        dir += '/';
    return dir + folderPathLevels(path).join('/') + '/';
}

QString folderPathOfDirectory(const QString &relativeDirectory)
{
    const QString path = QDir::fromNativeSeparators(relativeDirectory).split('/', Qt::SkipEmptyParts).join('\\') + '\\';
    return isValidFolderPath(path) ? path : QString();
}

bool sameFolderPath(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool isFolderOrBelow(const QString &path, const QString &folder)
{
    return path.startsWith(folder, Qt::CaseInsensitive);
}
