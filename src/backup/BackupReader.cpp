/*
 * Restores a backup archive in three steps that must run in order. open() pairs each manifest
 * entry with one archive entry and keeps the archive positions in m_indexes; verify() reads the
 * files through SHA-256 and sets m_verified; extract() refuses to start without that flag, moves
 * foreign files aside and then writes. destinations() returns one path per manifest entry in the
 * same order, so one index serves the manifest, m_indexes and the paths alike. Failures leave as
 * KorvoError, an abort as false.
 */
#include "backup/BackupReader.h"

#include "backup/BackupSelection.h"
#include "shell/KorvoError.h"
#include "store/StoreFiles.h"
#include "store/StoreSchema.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDirIterator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTemporaryFile>

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <memory>

namespace {

// The abort flag is looked at once per block, so a larger block makes a cancel slower; the buffers
// of this size lie on the stack.
constexpr qint64 ReadBlock = 64 * 1024;

// Callers go on without a return after it and rely on the throw; open handles and temporary files
// are released by their destructors.
[[noreturn]] void Refuse(const QString &reason)
{
    throw KorvoError(QStringLiteral("This backup cannot be restored: %1").arg(reason));
}

struct ZipEntryFile
{
    zip_file_t *file;
    ~ZipEntryFile()
    {
        if (file)
            zip_fclose(file);
    }
};

// The upper 16 bits of the attributes are the Unix mode only when the entry was made on Unix. For
// example 0xA1FF0000 shifted gives 0xA1FF, masked 0xA000, which is S_IFLNK.
bool isLinkEntry(zip_t *archive, zip_uint64_t index)
{
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0)
        return false;
    return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

// The part's own folder prefix in the archive, which the profile's own place replaces.
QString partPrefix(const BackupManifest &manifest, BackupManifest::Part part)
{
    // The layout follows from the manifest's own bits: with bits 3 the e-mails have the prefix
    // "Mails/", with bits 1 an empty one, which every path starts with.
    const BackupDestinations destinations = destinationsOf(manifest.bits);
    switch (part) {
    case BackupManifest::Part::Mails:
        return destinations.mails;
    case BackupManifest::Part::Settings:
        return destinations.settings;
    default:
        return QString();
    }
}

bool isSameOrInside(const QString &path, const QString &folder)
{
    // The added "/" keeps "/p/Mails2" from counting as inside "/p/Mails".
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

// A name no file beside it has yet.
QString unusedName(const QString &base)
{
    QString name = base;
    // exists() follows links and reports a dangling one as absent, hence the second test. The
    // first name tried after the base ends in " (2)".
    for (int n = 2; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++n)
        name = base + QStringLiteral(" (%1)").arg(n);
    return name;
}

} // namespace

QString SetAside::sentence(bool done) const
{
    if (isEmpty())
        return QString();
    // The last arg() fills %3 and %4 in one pass, so a percent sign in the folder's name is not
    // taken for a placeholder.
    return QStringLiteral("%1 files and %2 folders that are not in the backup %3 moved to %4")
        .arg(files.size())
        .arg(folders.size())
        .arg(done ? QStringLiteral("were") : QStringLiteral("would be"), folder);
}

BackupReader::BackupReader() = default;

BackupReader::~BackupReader()
{
    // The archive is only read, so it is closed without writing anything back.
    if (m_zip)
        zip_discard(m_zip);
}

QByteArray BackupReader::readEntry(qint64 index, qint64 maxSize)
{
    ZipEntryFile entry{zip_fopen_index(m_zip, zip_uint64_t(index), 0)};
    if (!entry.file)
        Refuse(QString::fromUtf8(zip_strerror(m_zip)));
    QByteArray data;
    char buffer[ReadBlock];
    for (;;) {
        const zip_int64_t n = zip_fread(entry.file, buffer, sizeof buffer);
        if (n < 0)
            Refuse(QString::fromUtf8(zip_file_strerror(entry.file)));
        if (n == 0)
            break;
        // Counts the bytes really unpacked, not the size the archive states, and tests before
        // appending, so data never grows beyond maxSize.
        if (data.size() + n > maxSize)
            Refuse(QStringLiteral("the list of contents is too large."));
        data.append(buffer, n);
    }
    return data;
}

void BackupReader::open(const QString &archiveFile)
{
    int error = 0;
    m_zip = zip_open(QFile::encodeName(archiveFile).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!m_zip) {
        // Without an archive handle there is only the error code; its text belongs to the
        // zip_error_t and must be copied before zip_error_fini().
        zip_error_t e;
        zip_error_init_with_code(&e, error);
        const QString reason = QString::fromUtf8(zip_error_strerror(&e));
        zip_error_fini(&e);
        Refuse(QStringLiteral("it is not a Korvo Mail backup (%1).").arg(reason));
    }
    const zip_int64_t manifestIndex = zip_name_locate(m_zip, BackupManifest::EntryName, ZIP_FL_ENC_RAW);
    if (manifestIndex < 0)
        Refuse(QStringLiteral("it has no list of contents."));
    m_manifest = BackupManifest::fromText(readEntry(manifestIndex, BackupManifest::MaxSize));

    QHash<QString, qsizetype> byPath;
    for (qsizetype i = 0; i < m_manifest.entries.size(); ++i) {
        const BackupManifest::Entry &e = m_manifest.entries.at(i);
        if (byPath.contains(e.path))
            Refuse(QStringLiteral("it names %1 twice.").arg(e.path));
        // destinations() later cuts the prefix off by its length alone, so it has to be there.
        // With bits 3, an e-mail entry named "Data/x" is refused here.
        if (!e.path.startsWith(partPrefix(m_manifest, e.part)))
            Refuse(QStringLiteral("the list of contents is damaged."));
        byPath.insert(e.path, i);
    }
    // -1 marks an entry not yet found in the archive, as 0 is a valid position.
    m_indexes = QList<qint64>(m_manifest.entries.size(), -1);
    const zip_int64_t count = zip_get_num_entries(m_zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char *rawName = zip_get_name(m_zip, zip_uint64_t(i), ZIP_FL_ENC_RAW);
        if (!rawName)
            Refuse(QString::fromUtf8(zip_strerror(m_zip)));
        const QString name = QString::fromUtf8(rawName);
        // Tested before the manifest is skipped, so the manifest itself may not be a link either.
        if (isLinkEntry(m_zip, zip_uint64_t(i)))
            Refuse(QStringLiteral("%1 is a link.").arg(name));
        if (i == manifestIndex)
            continue;
        // Every manifest path must be matched by an archive name that passed this test, so the
        // manifest's paths are covered by it too.
        if (!isSafeBackupPath(name))
            Refuse(QStringLiteral("%1 would be written outside the restore folder.").arg(name));
        const auto known = byPath.constFind(name);
        if (known == byPath.cend())
            Refuse(QStringLiteral("%1 is not in its list of contents.").arg(name));
        if (m_indexes.at(*known) >= 0)
            Refuse(QStringLiteral("it holds %1 twice.").arg(name));
        m_indexes[*known] = i;
    }
    // Closes the pairing: names without a manifest entry and repeated names were refused above, so
    // after this loop each position in m_indexes is valid.
    for (qsizetype i = 0; i < m_indexes.size(); ++i)
        if (m_indexes.at(i) < 0)
            Refuse(QStringLiteral("%1 is missing.").arg(m_manifest.entries.at(i).path));
}

qint64 BackupReader::totalSize() const
{
    qint64 total = 0;
    for (const BackupManifest::Entry &e : m_manifest.entries)
        total += e.size;
    return total;
}

// Works through the files in manifest order without writing anything. An abort or a mismatch ends
// it before m_verified is set.
bool BackupReader::verify(const std::atomic<bool> &abort, const Progress &progress)
{
    const qint64 total = totalSize();
    qint64 done = 0;
    char buffer[ReadBlock];
    for (qsizetype i = 0; i < m_manifest.entries.size(); ++i) {
        const BackupManifest::Entry &e = m_manifest.entries.at(i);
        if (e.isFolder())
            continue;
        ZipEntryFile entry{zip_fopen_index(m_zip, zip_uint64_t(m_indexes.at(i)), 0)};
        if (!entry.file)
            Refuse(QStringLiteral("%1 cannot be read: %2").arg(e.path, QString::fromUtf8(zip_strerror(m_zip))));
        QCryptographicHash hash(QCryptographicHash::Sha256);
        qint64 size = 0;
        for (;;) {
            if (abort)
                return false;
            const zip_int64_t n = zip_fread(entry.file, buffer, sizeof buffer);
            if (n < 0)
                Refuse(QStringLiteral("%1 is damaged.").arg(e.path));
            if (n == 0)
                break;
            size += n;
            // Stops unpacking as soon as there is more than the manifest names. With a size of 100
            // and an entry of 150 bytes, the first read makes size 150, the loop ends and the
            // comparison below refuses it.
            if (size > e.size)
                break;
            hash.addData(QByteArrayView(buffer, n));
            done += n;
            if (progress)
                progress(done, total);
        }
        // toHex() gives lowercase digits, so the manifest's checksum has to be lowercase to match.
        if (size != e.size || hash.result().toHex() != e.sha256)
            Refuse(QStringLiteral("%1 does not match its checksum.").arg(e.path));
    }
    m_verified = true;
    return true;
}

QStringList BackupReader::destinations(const RestoreTarget &target) const
{
    QStringList result;
    for (const BackupManifest::Entry &e : m_manifest.entries) {
        // Below one folder the archive's layout is kept, prefix included.
        if (!target.folder.isEmpty()) {
            result << QDir(target.folder).filePath(e.path);
            continue;
        }
        // With bits 3, "Mails/Inbox/1.eml" becomes "Inbox/1.eml" and is appended to mailPath as it
        // is, which is why the target's paths must end in "/".
        const QString relative = e.path.mid(partPrefix(m_manifest, e.part).size());
        switch (e.part) {
        case BackupManifest::Part::Mails:
            result << target.mailPath + relative;
            break;
        case BackupManifest::Part::Settings:
            result << target.settingsPath + relative;
            break;
        case BackupManifest::Part::Profile:
            result << target.profileFolder + relative;
            break;
        case BackupManifest::Part::Program:
            throw KorvoError(QStringLiteral("This backup holds the program: restore it into a folder of its own."));
        }
    }
    return result;
}

QStringList BackupReader::existingFiles(const RestoreTarget &target) const
{
    QStringList existing;
    const QStringList paths = destinations(target);
    // A folder that is there already is merged into, not replaced, so it is not reported.
    for (qsizetype i = 0; i < paths.size(); ++i)
        if (!m_manifest.entries.at(i).isFolder() && QFileInfo::exists(paths.at(i)))
            existing << paths.at(i);
    return existing;
}

// Only plans and changes nothing on disk. extract() calls it again, so the folder name shown
// earlier can differ from the one finally used.
SetAside BackupReader::setAside(const RestoreTarget &target) const
{
    SetAside plan;
    if (!(m_manifest.bits & BackupBits::Mails))
        return plan;
    // cleanPath() drops a "/" at the end, which the comparisons below rely on. For the folder
    // "/r", bits 3 give "/r/Mails" and bits 1 give "/r".
    const QString root = QDir::cleanPath(target.folder.isEmpty()
                                             ? QFileInfo(target.mailPath).absoluteFilePath()
                                             : QDir(target.folder).absoluteFilePath(destinationsOf(m_manifest.bits).mails));
    // Only a store that is there is replaced; a folder without one is left as it is.
    if (!QFileInfo(root + QLatin1Char('/') + QLatin1String(StoreSchema::MailDatabaseFile)).isFile())
        return plan;
    plan.mailRoot = root + QLatin1Char('/');

    // Every path the restore writes below the store, and the folders on the way to it.
    QSet<QString> held;
    for (const QString &destination : destinations(target)) {
        // Climbs from each destination towards the root: "/p/Mails/A/B/1.eml" adds itself,
        // "/p/Mails/A/B" and "/p/Mails/A". It stops at a path already held, whose parents were
        // added before, and adds nothing for destinations outside the store.
        for (QString path = QDir::cleanPath(QFileInfo(destination).absoluteFilePath());
             path.size() > root.size() && isSameOrInside(path, root) && !held.contains(path);
             path = QFileInfo(path).path())
            held.insert(path);
    }
    QDirIterator it(root, QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString full = it.next();
        const QString relative = full.mid(plan.mailRoot.size());
        // The first level of the path is tested, so the content of a snapshot folder is passed
        // over together with the folder.
        if (held.contains(full) || isMailPathWorkingFile(relative)
            || relative.section(QLatin1Char('/'), 0, 0).startsWith(QLatin1String(BackupSnapshotFolderPrefix)))
            continue;
        const QFileInfo info = it.fileInfo();
        // A link to a folder goes among the files, because rmdir() cannot remove a link.
        if (info.isDir() && !info.isSymLink())
            plan.folders << relative;
        else
            plan.files << relative;
    }
    // More slashes come first: "a/b/c", then "a/b", then "a". extract() removes folders in this
    // order, and a parent is empty only after its subfolders are gone.
    std::sort(plan.folders.begin(), plan.folders.end(), [](const QString &a, const QString &b) {
        return a.count(QLatin1Char('/')) > b.count(QLatin1Char('/'));
    });

    // In the profile folder, or beside the store when the store is the profile folder.
    QString base = QDir::cleanPath(QFileInfo(target.folder.isEmpty() ? target.profileFolder : target.folder).absoluteFilePath());
    // The moved files must not land inside the store they leave. With the store in "/u/p/Mails"
    // the base stays "/u/p"; with both in "/u/p" it becomes "/u".
    if (isSameOrInside(base, root))
        base = QFileInfo(root).path();
    plan.folder = unusedName(base + QStringLiteral("/Replaced by restore ")
                             + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh.mm.ss")));
    return plan;
}

bool BackupReader::extract(const RestoreTarget &target, const std::atomic<bool> &abort, const Progress &progress)
{
    if (!m_verified)
        throw KorvoError(QStringLiteral("The backup was not checked."));
    // Computed before anything is moved, so a target that cannot take an entry fails with the disk
    // unchanged.
    const QStringList paths = destinations(target);
    // What was moved is noted as it goes, so that a failure part-way still says where it is.
    const SetAside plan = setAside(target);
    m_setAside = SetAside{plan.mailRoot, plan.folder, {}, {}};
    // Files go before folders, since only emptied folders can be removed. The abort flag is not
    // looked at until the moving is over.
    for (const QString &relative : plan.files) {
        const QString to = plan.folder + QLatin1Char('/') + relative;
        if (!QDir().mkpath(QFileInfo(to).path()))
            throw KorvoError(QStringLiteral("Could not create the folder %1").arg(QFileInfo(to).path()));
        if (!QFile::rename(plan.mailRoot + relative, to))
            throw KorvoError(QStringLiteral("Could not move %1 to %2").arg(plan.mailRoot + relative, to));
        m_setAside.files << relative;
    }
    // Emptied now; an empty one is kept there too.
    for (const QString &relative : plan.folders) {
        if (!QDir().mkpath(plan.folder + QLatin1Char('/') + relative))
            throw KorvoError(QStringLiteral("Could not create the folder %1").arg(plan.folder + QLatin1Char('/') + relative));
        // rmdir() fails on a folder that is not empty, so a file that arrived after the planning
        // stops the restore instead of being lost.
        if (!QDir().rmdir(plan.mailRoot + relative))
            throw KorvoError(QStringLiteral("Could not move %1 to %2").arg(plan.mailRoot + relative, plan.folder));
        m_setAside.folders << relative;
    }
    const qint64 total = totalSize();
    qint64 done = 0;
    char buffer[ReadBlock];
    for (qsizetype i = 0; i < m_manifest.entries.size(); ++i) {
        if (abort)
            return false;
        const BackupManifest::Entry &e = m_manifest.entries.at(i);
        const QString &path = paths.at(i);
        const QFileInfo info(path);
        // mkpath() also succeeds for a folder that exists and creates missing parents, so the
        // order of the entries does not matter.
        if (!QDir().mkpath(e.isFolder() ? path : info.absolutePath()))
            throw KorvoError(QStringLiteral("Could not create the folder %1").arg(e.isFolder() ? path : info.absolutePath()));
        if (e.isFolder())
            continue;
        // Lies in the destination's own folder, so that putting it in place stays within one file
        // system. Any early exit deletes it and leaves the old file untouched.
        QTemporaryFile out(info.absolutePath() + QStringLiteral("/.restore-XXXXXX"));
        if (!out.open())
            throw KorvoError(QStringLiteral("Could not write %1: %2").arg(path, out.errorString()));
        if (e.executable)
            out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        ZipEntryFile entry{zip_fopen_index(m_zip, zip_uint64_t(m_indexes.at(i)), 0)};
        if (!entry.file)
            Refuse(QStringLiteral("%1 cannot be read.").arg(e.path));
        // Checked again while written: the archive may have changed since it was verified.
        QCryptographicHash hash(QCryptographicHash::Sha256);
        qint64 size = 0;
        for (;;) {
            // Files finished before this one stay restored; only the current temporary file goes.
            if (abort)
                return false;
            const zip_int64_t n = zip_fread(entry.file, buffer, sizeof buffer);
            if (n < 0)
                Refuse(QStringLiteral("%1 is damaged.").arg(e.path));
            if (n == 0)
                break;
            size += n;
            if (size > e.size)
                break;
            hash.addData(QByteArrayView(buffer, n));
            // A short write, as on a full disk, counts as a failure.
            if (out.write(buffer, n) != n)
                throw KorvoError(QStringLiteral("Could not write %1: %2").arg(path, out.errorString()));
            done += n;
            if (progress)
                progress(done, total);
        }
        if (size != e.size || hash.result().toHex() != e.sha256)
            Refuse(QStringLiteral("%1 does not match its checksum.").arg(e.path));
        // Brings out errors of data still buffered before the old file is given up.
        if (!out.flush())
            throw KorvoError(QStringLiteral("Could not write %1: %2").arg(path, out.errorString()));
        out.close();
        // The log of a database this one replaces would be applied to it.
        if (path.endsWith(QLatin1String(".db"))) {
            // Removed before the new database takes the name, so it does not meet the old log. A
            // file that is not there is no error.
            QFile::remove(path + QStringLiteral("-wal"));
            QFile::remove(path + QStringLiteral("-shm"));
            QFile::remove(path + QStringLiteral("-journal"));
        }
        if (!replaceFile(out.fileName(), path))
            throw KorvoError(QStringLiteral("Could not write %1").arg(path));
        // Up to here a failure deletes the temporary file; now it is the restored one.
        out.setAutoRemove(false);
    }
    return true;
}
