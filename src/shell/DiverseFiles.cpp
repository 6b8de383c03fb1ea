#include "shell/Diverse.h"

#include "shell/IniFile.h"
#include "shell/KorvoError.h"
#include "shell/SysVar.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QUrl>

#include <filesystem>
#include <system_error>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kCopyFileFailed = QStringLiteral("Copy file failed.");

std::filesystem::path fsPath(const QString &path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

bool setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

bool isSameFile(const QString &a, const QString &b)
{
    std::error_code ec;
    return std::filesystem::equivalent(fsPath(a), fsPath(b), ec) && !ec;
}

bool copyFileAtomically(const QString &source, const QString &destination)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QSaveFile out(destination);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    QByteArray block;
    while (!(block = in.read(1 << 16)).isEmpty()) {
        if (out.write(block) != block.size())
            return false; // QSaveFile discards the half-written copy
    }
    if (in.error() != QFileDevice::NoError)
        return false;
    return out.commit();
}

// Copies a folder tree; symbolic links are left out so a copy never leaves the tree.
bool copyTree(const QString &source, const QString &destination)
{
    if (!QDir().mkpath(destination))
        return false;
    const QDir from(source);
    const QFileInfoList entries =
        from.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo &entry : entries) {
        const QString target = destination + u'/' + entry.fileName();
        if (entry.isSymLink())
            continue;
        const bool copied = entry.isDir() ? copyTree(entry.filePath(), target)
                                          : copyFileAtomically(entry.filePath(), target);
        if (!copied)
            return false;
    }
    return true;
}

// "name (2)", "name (3)", ... beside `path`, the first that does not exist.
QString freeName(const QString &path)
{
    for (int n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1 (%2)").arg(path).arg(n);
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

bool moveTree(const QString &source, const QString &target)
{
    std::error_code ec;
    std::filesystem::rename(fsPath(source), fsPath(target), ec);
    if (!ec)
        return true;
    if (ec != std::errc::cross_device_link)
        return false;
    if (!copyTree(source, target)) {
        QDir(target).removeRecursively();
        return false;
    }
    return QDir(source).removeRecursively();
}

// The freedesktop.org trash: the user's own ($XDG_DATA_HOME/Trash) when the folder lies on
// the same file system, else the ".Trash-<uid>" folder at the top of the folder's file
// system. Qt's moveToTrash is not used: when the data folder is missing it writes the trash
// into the current directory.
QString homeTrash()
{
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty() || QDir::isRelativePath(dataHome))
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    return dataHome + QStringLiteral("/Trash");
}

dev_t deviceOf(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_dev : dev_t(-1);
}

QString topDirectory(const QString &path)
{
    const dev_t device = deviceOf(path);
    QString top = QFileInfo(path).absoluteFilePath();
    while (true) {
        const QString parent = QFileInfo(top).path();
        if (parent == top || deviceOf(parent) != device)
            return top;
        top = parent;
    }
}

bool makePrivateFolder(const QString &path)
{
    if (!QDir().mkpath(path))
        return false;
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Claims a free name in the trash by creating its info file, then renames the folder in.
bool moveIntoTrash(const QString &source, const QString &trash, const QString &recordedPath)
{
    if (!makePrivateFolder(trash + QStringLiteral("/files")) || !makePrivateFolder(trash + QStringLiteral("/info")))
        return false;
    const QString baseName = QFileInfo(source).fileName();
    for (int n = 1; n < 10000; ++n) {
        const QString name = n == 1 ? baseName : QStringLiteral("%1.%2").arg(baseName).arg(n);
        QFile info(trash + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo"));
        if (!info.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            continue;
        info.write("[Trash Info]\nPath=" + QUrl::toPercentEncoding(recordedPath, "/") + "\nDeletionDate="
                   + QDateTime::currentDateTime().toString(Qt::ISODate).toUtf8() + '\n');
        info.close();
        const QString target = trash + QStringLiteral("/files/") + name;
        if (QFileInfo::exists(target) || ::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) != 0) {
            info.remove();
            if (QFileInfo::exists(target))
                continue;
            return false;
        }
        return true;
    }
    return false;
}

bool moveToTrash(const QString &folder)
{
    const QString source = QFileInfo(folder).absoluteFilePath();
    const QString home = homeTrash();
    QDir().mkpath(QFileInfo(home).path());
    if (deviceOf(QFileInfo(home).path()) == deviceOf(source))
        return moveIntoTrash(source, home, source);
    const QString top = topDirectory(source);
    const QString trash = top + QStringLiteral("/.Trash-") + QString::number(::getuid());
    return moveIntoTrash(source, trash, QDir(top).relativeFilePath(source));
}

QTemporaryDir &privateTempDir()
{
    // Created on first use, removed with everything in it when the process ends.
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/KorvoMail-XXXXXX"));
    return dir;
}

} // namespace

bool CopyThenDelete(const QString &source, const QString &destination, QString *error)
{
    // Copying a file onto itself and then deleting the "source" would lose it.
    if (isSameFile(source, destination))
        return true;
    if (!copyFileAtomically(source, destination))
        return setError(error, kCopyFileFailed);
    if (!QFile::remove(source)) {
        // Keep one copy only: a message must not end up in two folders.
        QFile::remove(destination);
        return setError(error, kCopyFileFailed);
    }
    return true;
}

bool moveFile(const QString &source, const QString &destination, QString *error)
{
    if (isSameFile(source, destination))
        return true;
    std::error_code ec;
    std::filesystem::rename(fsPath(source), fsPath(destination), ec);
    if (!ec)
        return true;
    if (ec == std::errc::cross_device_link)
        return CopyThenDelete(source, destination, error);
    return setError(error, QString::fromStdString(ec.message()));
}

QString TempFolder()
{
    QTemporaryDir &dir = privateTempDir();
    return withTrailingSeparator(dir.isValid() ? dir.path() : QDir::tempPath());
}

QString NewTempFileName(const QString &prefix, const QString &extension)
{
    QString pattern = TempFolder() + prefix + QStringLiteral("XXXXXX");
    if (!extension.isEmpty())
        pattern += u'.' + extension;
    QTemporaryFile file(pattern);
    file.setAutoRemove(false);
    if (!file.open())
        return {};
    return file.fileName();
}

qint64 FileSizeOf(const QString &path)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(fsPath(path), ec);
    if (ec)
        throw KorvoError(QStringLiteral("%1: %2").arg(path, QString::fromStdString(ec.message())));
    return qint64(size);
}

bool ListFiles(const QString &mask, QDir::Filters filters, QStringList &list)
{
    const QFileInfo info(mask);
    const QDir folder(info.path());
    if (!folder.exists() || !folder.isReadable())
        return false;
    list += folder.entryList(QStringList{info.fileName()}, filters | QDir::NoDotAndDotDot, QDir::Name);
    return true;
}

void ListSubdirectories(const QString &folder, QStringList &list)
{
    const QDir dir(folder);
    const QStringList names =
        dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    for (const QString &name : names)
        ListSubdirectories(dir.filePath(name), list);
    for (const QString &name : names)
        list.append(withTrailingSeparator(dir.filePath(name)));
}

bool ShellFileOperation(const QString &operation, bool renameOnCollision, const QString &destination,
                        const QString &source)
{
    const QFileInfo sourceInfo(source);
    if (!sourceInfo.isDir() || sourceInfo.isSymLink())
        return false;
    const QString op = operation.toUpper();
    if (op == QLatin1String("DELETE"))
        return moveToTrash(source);

    // Copying or moving onto an existing folder puts the source inside it.
    QString target = withoutTrailingSeparator(destination);
    if (op != QLatin1String("RENAME") && QFileInfo(target).isDir())
        target = target + u'/' + sourceInfo.fileName();
    if (QFileInfo::exists(target)) {
        // Never merge into or overwrite what is there.
        if (!renameOnCollision)
            return false;
        target = freeName(target);
    }
    if (op == QLatin1String("COPY"))
        return copyTree(source, target);
    if (op == QLatin1String("MOVE") || op == QLatin1String("RENAME"))
        return moveTree(source, target);
    return false;
}

bool ReadWindowActive(const QString &profileFolder, const QString &name)
{
    IniFile ini(profileFolder + QLatin1String(WindowStateFileName));
    return ini.load() && ini.readBool(QStringLiteral("ActiveWindows"), name, false);
}

void WriteWindowActive(const QString &profileFolder, const QString &name, bool active)
{
    IniFile ini(profileFolder + QLatin1String(WindowStateFileName));
    // Losing this flag only changes whether a tool window opens next time; the window
    // state is not worth an error box.
    if (ini.load()) {
        ini.writeBool(QStringLiteral("ActiveWindows"), name, active);
        ini.save();
    }
}
