#include "store/RebuildDb.h"

#include "shell/KorvoError.h"
#include "store/DM.h"
#include "store/FolderPath.h"
#include "store/MailFileName.h"
#include "store/StoreSchema.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QFuture>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <optional>

namespace {

// Files are read and parsed on the pool's threads in batches of this many while this
// thread inserts the batch before in one transaction.
constexpr int BatchSize = 1024;

struct ReadFile
{
    QString name;
    std::optional<ParsedMessage> message;   // none when unreadable
    bool empty = false;
};

} // namespace

MailDatabaseRebuild::MailDatabaseRebuild(TDM1 &dm, QObject *parent)
    : QObject(parent), m_dm(dm)
{
}

RebuildResult MailDatabaseRebuild::run()
{
    if (m_dm.isTransferRunning())
        throw KorvoError("Waiting for mail send/receive to finish...");
    m_cancel = false;
    RebuildResult result;
    emit stepChanged(QStringLiteral("Deleteing old tables..."));
    recreateTables();
    emit stepChanged(QStringLiteral("Reading folder names..."));
    const QList<Folder> folders = insertFolders();
    result.folders = int(folders.size());
    for (int i = 0; i < folders.size(); ++i) {
        emit folderStarted(i, int(folders.size()), QStringLiteral("Reading mails in folder ") + folders[i].path);
        if (!registerFolder(folders[i], result)) {
            result.cancelled = true;
            break;
        }
        emit folderFinished(i);
    }
    m_dm.EnsureRequiredFolders();
    m_dm.LoadFolders();
    return result;
}

void MailDatabaseRebuild::recreateTables()
{
    const QString mailPath = m_dm.mailPath();
    m_dm.OpenMailDatabase(false, true);
    {
        QMutexLocker lock(&m_dm.m_foldersMutex);
        m_dm.m_folders.clear();
    }
    try {
        resetMailDatabase(mailPath);
    } catch (const KorvoError &) {
        // A database too damaged to change is replaced by a new file; everything in it
        // comes back from the message files.
        for (const char *suffix : {"", "-wal", "-shm"})
            QFile::remove(mailPath + StoreSchema::MailDatabaseFile + suffix);
        CreateMailDatabase(mailPath);
    }
    m_dm.OpenMailDatabase(true, false);
}

QList<MailDatabaseRebuild::Folder> MailDatabaseRebuild::insertFolders()
{
    const QString mailPath = m_dm.mailPath();
    const QDir root(mailPath);
    QStringList paths;
    QDirIterator it(mailPath, QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = folderPathOfDirectory(root.relativeFilePath(it.next()));
        // A directory whose name cannot be a folder name (a backslash in it) or whose path
        // is too long for the table stays on disk untouched.
        if (!path.isEmpty() && StoreSchema::fitsField("Folders", "Path", path))
            paths << path;
    }
    std::sort(paths.begin(), paths.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });

    QSqlDatabase db = m_dm.mailConnection();
    StoreTransaction tx(db);
    QSqlQuery q(db);
    q.prepare("INSERT INTO \"Folders\" (\"Type\", \"UnreadMails\", \"Expanded\", \"Path\") VALUES (0, 0, 0, ?)");
    QList<Folder> folders;
    for (const QString &path : paths) {
        q.addBindValue(path);
        if (!q.exec())
            throw KorvoError(q.lastError().text());
        folders.append({q.lastInsertId().toInt(), path, FolderDirectory(mailPath, path)});
    }
    tx.commit();
    return folders;
}

bool MailDatabaseRebuild::registerFolder(const Folder &folder, RebuildResult &result)
{
    const QDir dir(folder.directory);
    const QStringList names = dir.entryList({QStringLiteral("*.kvf")}, QDir::Files | QDir::NoSymLinks | QDir::Hidden,
                                            QDir::Name);
    emit mailCountChanged(QString::number(names.size()) + QStringLiteral(" mails."));
    emit mailProgress(0);
    const bool outbox = sameFolderPath(folder.path, QString::fromLatin1(TReqFolder[int(RequiredFolderKind::Outbox)].path));
    const auto read = [&](const QString &name) {
        ReadFile r{name, std::nullopt, false};
        if (!IsMailFileName(name))
            return r;
        QFile file(folder.directory + name);
        if (!file.open(QIODevice::ReadOnly))
            return r;
        const QByteArray raw = file.readAll();
        r.empty = raw.isEmpty();
        if (!r.empty)
            r.message = m_dm.parseMessage(raw);
        return r;
    };

    QSqlDatabase db = m_dm.mailConnection();
    QSqlQuery insert(db);
    insert.prepare(
            "INSERT INTO \"Mails\" (\"FolderId\", \"Received\", \"FromName\", \"FromAddress\", \"ToName\", "
            "\"ToAddress\", \"Subject\", \"Priority\", \"Account\", \"MailFile\", \"Attachment\") "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // The batch being read refers to this frame; it must end before the frame does, also
    // when an insert throws.
    QFuture<ReadFile> reading;
    struct WaitForReading
    {
        QFuture<ReadFile> &future;
        ~WaitForReading()
        {
            future.cancel();
            future.waitForFinished();
        }
    } waitForReading{reading};
    const auto startBatch = [&](qsizetype start) {
        if (start < names.size())
            reading = QtConcurrent::mapped(names.mid(start, BatchSize), read);
    };
    int unread = 0;
    int lastPercent = 0;
    bool cancelled = false;
    startBatch(0);
    for (qsizetype start = 0; start < names.size() && !cancelled; start += BatchSize) {
        const QList<ReadFile> files = reading.results();
        startBatch(start + BatchSize);
        StoreTransaction tx(db);
        for (qsizetype i = 0; i < files.size(); ++i) {
            const ReadFile &f = files[i];
            if (!IsMailFileName(f.name)) {
                // Other names (link files and the like) are not messages.
            } else if (f.empty) {
                // A name reserved by a program that stopped before it wrote the message.
                QFile::remove(folder.directory + f.name);
            } else if (!f.message) {
                ++result.failures;
            } else {
                try {
                    m_dm.insertRow(insert, folder.id, *f.message, m_dm.AccountOfMessage(*f.message), f.name);
                    ++result.mails;
                    const int status = StatusOfFileName(f.name);
                    if (outbox || (status & MailStatus::Unread))
                        ++unread;
                } catch (const KorvoError &) {
                    ++result.failures;
                }
            }
            const int percent = int((start + i + 1) * 100 / names.size());
            if (percent > lastPercent) {
                lastPercent = percent;
                emit mailProgress(percent);
            }
            if (m_cancel) {
                cancelled = true;
                break;
            }
        }
        tx.commit();
    }
    if (unread > 0) {
        QSqlQuery q(db);
        q.prepare("UPDATE \"Folders\" SET \"UnreadMails\" = ? WHERE \"ID\" = ?");
        q.addBindValue(unread);
        q.addBindValue(folder.id);
        if (!q.exec())
            throw KorvoError(q.lastError().text());
    }
    return !cancelled;
}
