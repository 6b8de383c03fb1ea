#include "backup/BackupWriter.h"

#include "backup/BackupSelection.h"
#include "backup/DatabaseSnapshot.h"
#include "backup/ZipFileTarget.h"
#include "shell/IniFile.h"
#include "shell/KorvoError.h"
#include "shell/SysVar.h"
#include "store/StoreFiles.h"
#include "store/StoreSchema.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <memory>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>


// Where the copies of the databases and the links to the message files are kept while the
// archive is written: beside the mail store, so a link needs no copy.
struct BackupWriter::Snapshot
{
    std::unique_ptr<QTemporaryDir> dir;
    int next = 0;
    QString path(const QString &name) const { return dir->path() + QLatin1Char('/') + name; }
    QString newName() { return QString::number(next++); }
};

BackupWriter::BackupWriter(BackupRequest request) : m_request(std::move(request)) {}

BackupWriter::~BackupWriter() = default;

void BackupWriter::addFile(BackupManifest::Part part, const QString &path, const QString &source, bool executable)
{
    BackupManifest::Entry entry;
    entry.part = part;
    entry.path = path;
    entry.size = QFileInfo(source).size();
    entry.executable = executable;
    m_manifest.entries.append(entry);
    m_sources.append(source);
}

namespace {

// The file's identity: while a hard link to it is kept, no other file can take it over.
struct FileIdentity
{
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity &) const = default;
};

std::optional<FileIdentity> identityOf(const QString &path)
{
    struct stat st = {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino};
}

// Calls `folder` and `file` for what a backup takes from MailPath, with relative paths.
template <typename Folder, typename File>
void walkMailPath(const QString &mailPath, Folder folder, File file)
{
    QDirIterator it(mailPath, QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString full = it.next();
        const QFileInfo info = it.fileInfo();
        const QString relative = full.mid(mailPath.size());
        if (relative.startsWith(QLatin1String(BackupSnapshotFolderPrefix)) || info.isSymLink())
            continue;
        if (info.isDir()) {
            if (isSafeBackupPath(relative + QLatin1Char('/')))
                folder(relative);
        } else if (info.isFile() && !isMailPathWorkingFile(relative) && isSafeBackupPath(relative)) {
            file(full, relative);
        }
    }
}

bool Link(const QString &from, const QString &to)
{
    return ::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

} // namespace

void BackupWriter::collectMails(Snapshot &snapshot)
{
    const QString prefix = destinationsOf(m_request.bits).mails;
    const QString mailPath = m_request.mailPath;
    struct Linked
    {
        QString copy;
        std::optional<FileIdentity> identity; // of the file linked; none for a copy
    };
    QHash<QString, Linked> linked; // by relative path

    // First, while the store goes on, every file is linked; a link keeps the file it was
    // made to, whatever happens to its name meanwhile.
    walkMailPath(mailPath, [](const QString &) {}, [&](const QString &full, const QString &relative) {
        const QString copy = snapshot.path(snapshot.newName());
        if (Link(full, copy))
            linked.insert(relative, {copy, identityOf(copy)});
    });

    // Then, holding the write lock, which keeps every status rename, move and delivery out
    // until the tables are copied, the files are taken as they are at that moment: a name
    // still on the file linked before keeps its link, any other is linked now (a file system
    // without hard links gets a copy), and links to names gone since are left out.
    DatabaseSnapshot db(mailPath + QLatin1String(StoreSchema::MailDatabaseFile));
    db.lockForWriting();
    QList<std::pair<QString, QString>> files; // relative path, linked copy
    walkMailPath(
        mailPath,
        [&](const QString &relative) {
            BackupManifest::Entry entry;
            entry.part = BackupManifest::Part::Mails;
            entry.path = prefix + relative + QLatin1Char('/');
            m_manifest.entries.append(entry);
            m_sources.append(QString());
        },
        [&](const QString &full, const QString &relative) {
            const auto earlier = linked.constFind(relative);
            if (earlier != linked.cend() && earlier->identity && earlier->identity == identityOf(full)) {
                files.append({relative, earlier->copy});
                return;
            }
            const QString copy = snapshot.path(snapshot.newName());
            if (!Link(full, copy) && !QFile::copy(full, copy))
                throw KorvoError(QStringLiteral("Could not copy file.") + QLatin1Char(' ') + full);
            files.append({relative, copy});
        });
    const QString dbCopy = snapshot.path(QStringLiteral("Mail.db"));
    db.copyTo(dbCopy);
    db.unlock();
    addFile(BackupManifest::Part::Mails, prefix + QLatin1String(StoreSchema::MailDatabaseFile), dbCopy);
    for (const auto &[relative, copy] : files)
        addFile(BackupManifest::Part::Mails, prefix + relative, copy);
}

void BackupWriter::collectSettings(Snapshot &snapshot)
{
    const QString prefix = destinationsOf(m_request.bits).settings;
    const QString dbFile = m_request.settingsPath + QLatin1String(StoreSchema::SettingsDatabaseFile);
    if (QFileInfo::exists(dbFile)) {
        const QString dbCopy = snapshot.path(QStringLiteral("Settings.db"));
        DatabaseSnapshot db(dbFile);
        db.copyTo(dbCopy);
        addFile(BackupManifest::Part::Settings, prefix + QLatin1String(StoreSchema::SettingsDatabaseFile), dbCopy);
    }
    for (const QString &name : profileFilesOfBackup()) {
        const QString source = m_request.profileFolder + name;
        if (!QFileInfo(source).isFile())
            continue;
        if (name != QLatin1String(SettingsFileName)) {
            addFile(BackupManifest::Part::Profile, name, source);
            continue;
        }
        // Without the two database folders a restored profile finds its databases where
        // the restore put them.
        IniFile ini(source);
        if (!ini.load())
            throw KorvoError(QStringLiteral("Could not copy file."));
        ini.removeKey(QStringLiteral("Database"), QStringLiteral("MailPath"));
        ini.removeKey(QStringLiteral("Database"), QStringLiteral("SettingsPath"));
        const QString copy = snapshot.path(QLatin1String(SettingsFileName));
        QFile out(copy);
        if (!out.open(QIODevice::WriteOnly) || out.write(ini.text().toUtf8()) < 0 || !out.flush())
            throw KorvoError(QStringLiteral("Could not copy file."));
        out.close();
        addFile(BackupManifest::Part::Profile, name, copy);
    }
    m_manifest.passwordNote = QLatin1String(BackupPasswordNote);
}

void BackupWriter::collectProgram()
{
    for (const QString &name : programFilesOfBackup()) {
        const QFileInfo info(m_request.programFolder + name);
        if (info.isFile())
            addFile(BackupManifest::Part::Program, name, info.absoluteFilePath(), info.isExecutable());
    }
    QDirIterator help(m_request.programFolder + QStringLiteral("help"), QDir::Files);
    while (help.hasNext()) {
        const QString full = help.next();
        addFile(BackupManifest::Part::Program, QStringLiteral("help/") + help.fileName(), full);
    }
}

BackupWriter::Result BackupWriter::write(const std::atomic<bool> &abort, const Progress &progress)
{
    m_manifest = BackupManifest();
    m_sources.clear();
    m_manifest.bits = m_request.bits & BackupBits::All;
    m_manifest.created = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    if (m_manifest.bits == 0)
        throw KorvoError(QStringLiteral("Nothing is selected."));

    // An earlier run's links go first.
    m_snapshot.reset();
    m_snapshot = std::make_unique<Snapshot>();
    Snapshot &snapshot = *m_snapshot;
    const QString snapshotBase = (m_manifest.bits & BackupBits::Mails) ? m_request.mailPath : m_request.settingsPath;
    // What a backup cut short by a crash left behind; one program at a time owns the store,
    // and it runs one backup at a time.
    const QDir base(snapshotBase);
    for (const QString &left : base.entryList({QLatin1String(BackupSnapshotFolderPrefix) + QLatin1Char('*')},
                                              QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot))
        QDir(base.filePath(left)).removeRecursively();
    snapshot.dir = std::make_unique<QTemporaryDir>(snapshotBase + QLatin1String(BackupSnapshotFolderPrefix) + QStringLiteral("XXXXXX"));
    if (!snapshot.dir->isValid())
        throw KorvoError(QStringLiteral("Could not copy file.") + QLatin1Char(' ') + snapshot.dir->errorString());
    if (m_manifest.bits & BackupBits::Mails)
        collectMails(snapshot);
    if (abort)
        return Result::Aborted;
    if (m_manifest.bits & BackupBits::Settings)
        collectSettings(snapshot);
    if (m_manifest.bits & BackupBits::Executables)
        collectProgram();
    if (abort)
        return Result::Aborted;
    return writeArchive(abort, progress);
}

BackupWriter::Result BackupWriter::writeArchive(const std::atomic<bool> &abort, const Progress &progress)
{
    const QFileInfo target(m_request.targetFile);
    QTemporaryFile out(target.absolutePath() + QLatin1Char('/') + target.fileName() + QStringLiteral(".XXXXXX.part"));
    if (!out.open())
        throw KorvoError(QStringLiteral("Could not write the backup file %1: %2").arg(m_request.targetFile, out.errorString()));
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    qint64 total = 0;
    for (const BackupManifest::Entry &e : std::as_const(m_manifest.entries))
        total += e.size;
    ZipFileTarget zip(out, total, abort, progress);
    for (qsizetype i = 0; i < m_manifest.entries.size(); ++i) {
        BackupManifest::Entry &entry = m_manifest.entries[i];
        if (entry.isFolder())
            zip.addFolder(entry.path);
        else
            zip.addFile(entry.path, m_sources.at(i), entry.size, entry.executable,
                        [&entry](qint64 size, const QByteArray &sha256) {
                            entry.size = size;
                            entry.sha256 = sha256;
                        });
    }
    zip.addLater(QLatin1String(BackupManifest::EntryName), [this] { return m_manifest.toText(); });
    if (!zip.close()) {
        if (abort)
            return Result::Aborted;
        throw KorvoError(QStringLiteral("Could not write the backup file %1: %2").arg(m_request.targetFile, zip.errorString()));
    }
    if (!out.flush() || ::fsync(out.handle()) != 0)
        throw KorvoError(QStringLiteral("Could not write the backup file %1: %2").arg(m_request.targetFile, out.errorString()));
    out.close();
    if (!replaceFile(out.fileName(), m_request.targetFile))
        throw KorvoError(QStringLiteral("Could not write the backup file %1").arg(m_request.targetFile));
    out.setAutoRemove(false);
    return Result::Done;
}
