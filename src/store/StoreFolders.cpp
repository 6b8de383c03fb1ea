// The data module's folders: the folder rows and directories, the folder list and the
// unread counts.
#include "store/DM.h"

#include "shell/KorvoError.h"
#include "store/FolderPath.h"
#include "store/MailFileName.h"
#include "store/StoreQuery.h"
#include "store/StoreSchema.h"

#include <QDir>
#include <QSqlQuery>

void TDM1::LoadFolders()
{
    QSqlQuery q(mailConnection());
    execOrThrow(q, "SELECT \"ID\", \"Path\", \"UnreadMails\" FROM \"Folders\" ORDER BY \"Path\"");
    TMailFolders loaded;
    while (q.next())
        loaded.append(q.value(0).toInt(), q.value(1).toString(), q.value(2).toInt());
    loaded.SortAndResolve();
    {
        QMutexLocker lock(&m_foldersMutex);
        m_folders.clear();
        for (int i = 0; i < loaded.count(); ++i)
            m_folders.append(loaded.at(i).Id, loaded.at(i).Path, loaded.at(i).UnreadMails);
    }
    emit foldersChanged();
}

void TDM1::resyncFolders() noexcept
{
    // Called while an error is on its way to the caller: a second error must not replace
    // it, and the next successful load corrects the list anyway.
    try {
        LoadFolders();
    } catch (const std::exception &) {
    }
}

int TDM1::EnsureFolder(const QString &path)
{
    if (!isValidFolderPath(path) || !StoreSchema::fitsField("Folders", "Path", path))
        throw KorvoError("Invalid folder path");
    const QString directory = FolderDirectory(m_mailPath, path);
    if (!QDir().mkpath(directory))
        throw KorvoError(QStringLiteral("Can not create folder %1").arg(directory));
    QSqlDatabase db = mailConnection();
    StoreTransaction tx(db);
    QSqlQuery q(db);
    execOrThrow(q, "SELECT \"ID\", \"Path\" FROM \"Folders\"");
    while (q.next())
        if (sameFolderPath(q.value(1).toString(), path))
            return q.value(0).toInt();
    q.prepare("INSERT INTO \"Folders\" (\"Type\", \"UnreadMails\", \"Expanded\", \"Path\") VALUES (0, 0, 0, ?)");
    q.addBindValue(path);
    execOrThrow(q);
    const int id = q.lastInsertId().toInt();
    {
        QMutexLocker lock(&m_foldersMutex);
        if (!m_folders.FolderByIdOrNone(id)) {
            m_folders.append(id, path, 0);
            m_folders.sort();
        }
    }
    tx.commit();
    emit foldersChanged();
    return id;
}

void TDM1::EnsureRequiredFolders()
{
    for (const RequiredFolder &r : TReqFolder)
        EnsureFolder(QString::fromLatin1(r.path));
}

void TDM1::relocateFolder(int id, const QString &newPath, const QString &failure)
{
    const auto withoutSlash = [](const QString &d) { return d.endsWith(QLatin1Char('/')) ? d.chopped(1) : d; };
    const QString oldDirectory = withoutSlash(folderDirectory(id));
    const QString newDirectory = withoutSlash(FolderDirectory(mailPath(), newPath));
    if (!ShellFileOperation(QStringLiteral("RENAME"), false, newDirectory, oldDirectory))
        throw KorvoError(failure);
    try {
        RenameFolderRow(id, newPath);
    } catch (const KorvoError &) {
        // The rows stayed where they were; so does the directory.
        ShellFileOperation(QStringLiteral("RENAME"), false, oldDirectory, newDirectory);
        throw;
    }
}

void TDM1::RenameFolderRow(int id, const QString &newPath)
{
    const QString oldPath = folderPathOf(id);
    if (!isValidFolderPath(newPath) || TMailFolders::typeCodeOfPath(oldPath) != FolderTypeOther)
        throw KorvoError("Invalid folder path");
    QSqlDatabase db = mailConnection();
    StoreTransaction tx(db);
    QSqlQuery q(db);
    execOrThrow(q, "SELECT \"ID\", \"Path\" FROM \"Folders\"");
    QList<QPair<int, QString>> renamed;
    while (q.next()) {
        const QString path = q.value(1).toString();
        if (isFolderOrBelow(path, oldPath))
            renamed.append({q.value(0).toInt(), newPath + path.mid(oldPath.size())});
        else if (sameFolderPath(path, newPath))
            throw KorvoError("Invalid folder path");
    }
    for (const auto &[folderId, path] : renamed) {
        if (!StoreSchema::fitsField("Folders", "Path", path))
            throw KorvoError("Invalid folder path");
        q.prepare("UPDATE \"Folders\" SET \"Path\" = ? WHERE \"ID\" = ?");
        q.addBindValue(path);
        q.addBindValue(folderId);
        execOrThrow(q);
    }
    tx.commit();
    {
        QMutexLocker lock(&m_foldersMutex);
        for (const auto &[folderId, path] : renamed)
            m_folders.FolderById(folderId).Path = path;
        m_folders.sort();
    }
    emit foldersChanged();
}

void TDM1::DeleteFolder(int id)
{
    const QString path = folderPathOf(id);
    if (TMailFolders::typeCodeOfPath(path) != FolderTypeOther)
        throw KorvoError("A required folder can not be deleted");
    QSqlDatabase db = mailConnection();
    StoreTransaction tx(db);
    QSqlQuery q(db);
    execOrThrow(q, "SELECT \"ID\", \"Path\" FROM \"Folders\"");
    QList<int> ids;
    while (q.next())
        if (isFolderOrBelow(q.value(1).toString(), path))
            ids << q.value(0).toInt();
    for (int folderId : ids) {
        q.prepare("DELETE FROM \"Mails\" WHERE \"FolderId\" = ?");
        q.addBindValue(folderId);
        execOrThrow(q);
        q.prepare("DELETE FROM \"Folders\" WHERE \"ID\" = ?");
        q.addBindValue(folderId);
        execOrThrow(q);
    }
    tx.commit();
    {
        QMutexLocker lock(&m_foldersMutex);
        for (int folderId : ids)
            m_folders.remove(folderId);
    }
    emit foldersChanged();
}

QList<TMailFolderData> TDM1::folderList() const
{
    QMutexLocker lock(&m_foldersMutex);
    QList<TMailFolderData> list;
    for (int i = 0; i < m_folders.count(); ++i)
        list << m_folders.at(i);
    return list;
}

std::optional<TMailFolderData> TDM1::folderById(int id) const
{
    QMutexLocker lock(&m_foldersMutex);
    if (const TMailFolderData *f = m_folders.FolderByIdOrNone(id))
        return *f;
    return std::nullopt;
}

int TDM1::requiredFolderId(RequiredFolderKind kind) const
{
    QMutexLocker lock(&m_foldersMutex);
    return m_folders.required(kind).Id;
}

int TDM1::folderIdOfPath(const QString &path) const
{
    QMutexLocker lock(&m_foldersMutex);
    const int index = m_folders.IndexOfPath(path);
    return index < 0 ? -1 : m_folders.at(index).Id;
}

QString TDM1::folderPathOf(int folderId) const
{
    QMutexLocker lock(&m_foldersMutex);
    return m_folders.FolderById(folderId).Path;
}

QString TDM1::FolderDisplayName(int id) const
{
    const std::optional<TMailFolderData> f = folderById(id);
    return f ? f->Path.chopped(f->Path.endsWith('\\') ? 1 : 0) : QStringLiteral("[???]");
}

QString TDM1::FolderName(const QString &path)
{
    return folderPathLevels(path).value(folderPathLevels(path).size() - 1);
}

FolderTreeNode TDM1::FillFolderTree(FolderCheckKind checkKind) const
{
    QMutexLocker lock(&m_foldersMutex);
    return ::FillFolderTree(m_folders, checkKind);
}

QString TDM1::folderDirectory(int folderId) const
{
    return FolderDirectory(m_mailPath, folderPathOf(folderId));
}

TDM1::PendingUnread TDM1::adjustUnreadLocked(QSqlDatabase db, int folderId, int delta)
{
    QSqlQuery q(db);
    q.prepare("UPDATE \"Folders\" SET \"UnreadMails\" = MAX(0, COALESCE(\"UnreadMails\", 0) + ?) WHERE \"ID\" = ?");
    q.addBindValue(delta);
    q.addBindValue(folderId);
    execOrThrow(q);
    if (q.numRowsAffected() == 0)
        return {folderId, -1};
    q.prepare("SELECT \"UnreadMails\" FROM \"Folders\" WHERE \"ID\" = ?");
    q.addBindValue(folderId);
    execOrThrow(q);
    const int unread = q.next() ? q.value(0).toInt() : 0;
    // Still inside the write transaction, so list entries change in the order the
    // database does.
    QMutexLocker lock(&m_foldersMutex);
    if (TMailFolderData *f = m_folders.FolderByIdOrNone(folderId))
        f->UnreadMails = unread;
    return {folderId, unread};
}

void TDM1::AdjustUnread(int folderId, int delta)
{
    QSqlDatabase db = mailConnection();
    StoreTransaction tx(db);
    const PendingUnread changed = adjustUnreadLocked(db, folderId, delta);
    tx.commit();
    if (changed.unread >= 0)
        emit folderUnreadChanged(changed.folderId, changed.unread);
}

bool TDM1::countsAsUnread(int folderId, int status) const
{
    QMutexLocker lock(&m_foldersMutex);
    const int outbox = m_folders.IndexOfPath(QString::fromLatin1(TReqFolder[int(RequiredFolderKind::Outbox)].path));
    if (outbox >= 0 && m_folders.at(outbox).Id == folderId)
        return true;
    return (status & MailStatus::Unread) != 0;
}

int TDM1::inboxUnreadCount()
{
    QMutexLocker lock(&m_foldersMutex);
    const int index = m_folders.IndexOfPath(QString::fromLatin1(TReqFolder[int(RequiredFolderKind::Inbox)].path));
    return index < 0 ? 0 : m_folders.at(index).UnreadMails;
}
