// The data module's stored messages: status bits, moving, deleting and finding rows.
#include "store/DM.h"

#include "shell/KorvoError.h"
#include "store/FolderPath.h"
#include "store/MailFileName.h"
#include "store/StoreFiles.h"
#include "store/StoreQuery.h"
#include "store/StoreSchema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlDriver>
#include <QSaveFile>
#include <QSqlQuery>

#include <sqlite3.h>

#include <cerrno>
#include <memory>

#include <unistd.h>

namespace {

// The order of these columns is a contract: rowFrom and folderMessages read them by position, 0
// for "ID" up to 11 for "Attachment". A column added or moved here has to change in both. The text
// ends in a space so that a WHERE clause can follow directly.
const char *SelectMailColumns =
        "SELECT \"ID\", \"FolderId\", \"Received\", \"FromName\", \"FromAddress\", \"ToName\", \"ToAddress\", "
        "\"Subject\", \"Priority\", \"Account\", \"MailFile\", \"Attachment\" FROM \"Mails\" ";

// Expects a query over SelectMailColumns that already stands on a row, because it neither steps
// the query nor checks that a row is there.
MailRow rowFrom(const QSqlQuery &q)
{
    MailRow r;
    r.id = q.value(0).toLongLong();
    r.folderId = q.value(1).toInt();
    r.received = StoreSchema::dateTimeFromText(q.value(2).toString());
    r.fromName = q.value(3).toString();
    r.fromAddress = q.value(4).toString();
    r.toName = q.value(5).toString();
    r.toAddress = q.value(6).toString();
    r.subject = q.value(7).toString();
    r.priority = q.value(8).toInt();
    r.account = q.value(9).toInt();
    r.mailFile = q.value(10).toString();
    r.attachment = q.value(11).toBool();
    return r;
}

// The SQLite connection under a Qt one. A folder's rows are read through it: the Qt
// layer makes a QVariant of every column of every row before the row can be read.
sqlite3 *sqliteHandle(const QSqlDatabase &db)
{
    // The driver hands out its connection as an untyped QVariant. The type name is compared before
    // the cast below, as reading another driver's handle as an SQLite one would be undefined.
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        throw KorvoError(QStringLiteral("The mail database is not an SQLite database."));
    // constData points at the stored pointer, not at the connection itself, so there are two
    // levels to go through and both are tested.
    sqlite3 *const *connection = static_cast<sqlite3 *const *>(handle.constData());
    if (!connection || !*connection)
        throw KorvoError(QStringLiteral("The mail database is not open."));
    return *connection;
}

// An SQL NULL becomes a null QString. The text is asked for before its length, so that the byte
// count is that of the UTF-8 form; using the count also keeps text that contains a zero byte
// whole.
QString columnText(sqlite3_stmt *statement, int column)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(statement, column)) : QString();
}

// The folder and file name of a message row, read inside the caller's transaction.
std::pair<int, QString> messageLocation(QSqlQuery &q, qint64 messageId)
{
    q.prepare("SELECT \"FolderId\", \"MailFile\" FROM \"Mails\" WHERE \"ID\" = ?");
    q.addBindValue(messageId);
    execOrThrow(q);
    if (!q.next())
        throw KorvoError("Can not find message id");
    return {q.value(0).toInt(), q.value(1).toString()};
}

// Gives the file a second name in the directory, the wanted one or, when that is taken, a
// fresh one, and keeps the first: a row that still names the first name stays true until the
// transaction that renames it commits, whenever the process dies. Returns the new name, or
// an empty string when no link could be made (the first name is then untouched).
QString linkFile(const QString &from, const QString &directory, const QString &wanted, int status)
{
    const QByteArray source = QFile::encodeName(from);
    // link refuses a name that exists instead of replacing it, so trying and taking the name are
    // one step and no other message's file can be overwritten.
    if (::link(source.constData(), QFile::encodeName(directory + wanted).constData()) == 0)
        return wanted;
    // A taken name is the one failure that another name can cure. Any other error, such as a
    // missing source file, would come back with a fresh name too.
    if (errno != EEXIST)
        return QString();
    return linkToNewMailFile(from, directory, status);
}

} // namespace

// Adds the bits to those already set: status 1 with bits 2 becomes 3. An unknown id throws, as
// does a value outside 0 to 255.
void TDM1::SetStatusBits(qint64 messageId, int bits)
{
    changeStatus(messageId, bits, true);
}

// Removes the given bits and leaves the others: status 3 with bits 2 becomes 1.
void TDM1::ClearStatusBits(qint64 messageId, int bits)
{
    changeStatus(messageId, bits, false);
}

// The strict form for one message. Signals go out after applyStatusChange has returned, when the
// commit is done and the old file names are gone, so a receiver that reads the row finds the new
// name. One call can report several rows: the message itself and the "Search result" rows that
// link to it.
void TDM1::changeStatus(qint64 messageId, int bits, bool set)
{
    const StatusChange change = applyStatusChange({messageId}, bits, set, true);
    for (auto it = change.changedIn.cbegin(); it != change.changedIn.cend(); ++it)
        for (const qint64 id : it.value())
            emit messageChanged(it.key(), id);
    emitUnreadChanges(change.unread);
}

// The batch form, which skips ids that have no row and sends one signal per folder. The returned
// ids are those of the rows that changed, not a copy of the request: an id whose status was
// already right is absent, and the rows of links to a changed message are included.
QList<qint64> TDM1::changeStatusBits(const QList<qint64> &messageIds, int bits, bool set)
{
    const StatusChange change = applyStatusChange(messageIds, bits, set, false);
    QList<qint64> ids;
    for (auto it = change.changedIn.cbegin(); it != change.changedIn.cend(); ++it) {
        ids << it.value();
        emit messagesChanged(it.key(), it.value());
    }
    emitUnreadChanges(change.unread);
    return ids;
}

// Maps the full path of a real message file to the row id and file name of a link to it. It is a
// multimap because several links may name the same message. The keys have to be spelled as
// applyStatusChange builds them, folder directory plus file name, or the lookup there finds
// nothing.
QMultiMap<QString, std::pair<qint64, QString>> TDM1::searchResultLinks(QSqlQuery &q) const
{
    QMultiMap<QString, std::pair<qint64, QString>> links;
    q.prepare("SELECT \"ID\", \"MailFile\" FROM \"Mails\" WHERE \"FolderId\" = ?");
    q.addBindValue(requiredFolderId(RequiredFolderKind::SearchResult));
    execOrThrow(q);
    while (q.next()) {
        const QString name = q.value(1).toString();
        try {
            links.insert(ReadSearchResultLink(name), {q.value(0).toLongLong(), name});
        } catch (const KorvoError &) {
            // A broken link names no message whose status could change.
        }
    }
    return links;
}

// The status is part of the file name, so a change of status is a rename of the file and an update
// of its row. The work runs in a fixed order: give files their new names beside the old ones,
// update the rows and unread counts, commit, and then drop the old names. Up to the commit the old
// names are all still there, so undoing means removing the new ones.
TDM1::StatusChange TDM1::applyStatusChange(const QList<qint64> &messageIds, int bits, bool set, bool strict)
{
    // The status is a single byte, so 255 is the highest value accepted and 256 is refused before
    // anything is touched.
    if (bits < 0 || bits > 255)
        throw KorvoError("Bad mail file status");
    // One file that has got a second name, be it a message or a link. The undo and the final
    // clean-up both walk the same list, one removing newName and the other oldName.
    struct Renamed
    {
        qint64 id;
        int folderId;
        QString directory;
        QString oldName;
        QString newName;
    };
    std::vector<Renamed> renamed;
    // Links whose name carries no status byte: their text is rewritten after the commit.
    std::vector<std::pair<QString, QByteArray>> rewrite;
    StatusChange change;
    const int searchResult = requiredFolderId(RequiredFolderKind::SearchResult);
    const QString linkDirectory = folderDirectory(searchResult);
    QSqlDatabase db = mailConnection();
    // The write lock is taken before any row is read, so two threads changing the same
    // message's status take turns and each sees the other's file name.
    StoreTransaction tx(db);
    QSqlQuery q(db);
    try {
        // Stays empty until a message really changes, because filling it opens the link files one
        // by one. It is filled once per call and not refreshed; that works because seen lets a
        // message change once, so its old path is looked up once.
        std::optional<QMultiMap<QString, std::pair<qint64, QString>>> links;
        QSet<qint64> seen;
        // Collects the net change per folder, so that a folder's count is adjusted once per call:
        // two unread messages marked as read in one folder give a single adjustment of -2.
        QMap<int, int> unreadDelta;
        for (const qint64 requested : messageIds) {
            q.prepare("SELECT \"FolderId\", \"MailFile\" FROM \"Mails\" WHERE \"ID\" = ?");
            q.addBindValue(requested);
            execOrThrow(q);
            if (!q.next()) {
                if (strict)
                    throw KorvoError("Can not find message id");
                continue;
            }
            qint64 id = requested;
            int folderId = q.value(0).toInt();
            QString oldName = q.value(1).toString();
            // A row of "Search result" stands for the message its link names: that message
            // changes, and its links follow it.
            if (folderId == searchResult) {
                // With a link that leads to no message the call throws even when strict is false,
                // and what was done for earlier ids is undone.
                const std::optional<MailRow> real = linkedMessage(oldName);
                if (!real)
                    throw KorvoError("Can not find the mail");
                id = real->id;
                folderId = real->folderId;
                oldName = real->mailFile;
            }
            // Tested after the link is resolved, so a message that was picked both directly and
            // through its link is handled once.
            if (seen.contains(id))
                continue;
            seen.insert(id);
            const int oldStatus = StatusOfFileName(oldName);
            // With an old status of 5, setting bits 3 gives 7 and clearing bits 4 gives 1.
            const int newStatus = set ? (oldStatus | bits) : (oldStatus & ~bits);
            // Nothing to rename. Going on would ask linkFile for the name the file already has,
            // find it taken and give the message a needless fresh name.
            if (newStatus == oldStatus)
                continue;
            const QString directory = folderDirectory(folderId);
            const QString newName =
                    linkFile(directory + oldName, directory, mailFileNameWithStatus(oldName, newStatus), newStatus);
            if (newName.isEmpty())
                throw KorvoError("Mail file error.");
            // Recorded once the new name exists, so the undo removes just the names this call has
            // made. newName is what linkFile returned, which may differ from the wanted name.
            renamed.push_back({id, folderId, directory, oldName, newName});
            // The two tests count as 1 or 0: a message that stops being unread gives 0 - 1 = -1,
            // one that becomes unread gives 1, and a change in other bits gives 0. The folder
            // takes part because the same status may count in one folder and not in another.
            unreadDelta[folderId] += int(countsAsUnread(folderId, newStatus)) - int(countsAsUnread(folderId, oldStatus));

            // This prepares q anew and ends its current result, which is why the folder and name
            // were copied into locals above.
            if (!links)
                links = searchResultLinks(q);
            // The form ReadSearchResultLink takes apart again: the stored folder path, then the
            // file name after the last backslash, in UTF-8.
            const QByteArray text = (folderPathOf(folderId) + newName).toUtf8();
            for (const auto &[linkId, linkName] : links->values(directory + oldName)) {
                // -1 cannot be a real status and so marks a link name that has no status byte.
                // Such a link keeps its name and just gets new text.
                const int linkStatus = statusOfFileNameOr(linkName, -1);
                if (linkStatus < 0) {
                    rewrite.emplace_back(linkDirectory + linkName, text);
                    change.changedIn[searchResult] << linkId;
                    continue;
                }
                // The link takes over the message's whole new status, not just the bits being
                // changed.
                const QString newLinkName = mailFileNameWithStatus(linkName, newStatus);
                QSaveFile file(linkDirectory + newLinkName);
                if (QFile::exists(file.fileName()) || !file.open(QIODevice::WriteOnly) || file.write(text) < 0
                    || !file.commit())
                    throw KorvoError("Mail file error.");
                renamed.push_back({linkId, searchResult, linkDirectory, linkName, newLinkName});
                // The link is counted from its own former status, which may have differed from the
                // message's.
                unreadDelta[searchResult] +=
                        int(countsAsUnread(searchResult, newStatus)) - int(countsAsUnread(searchResult, linkStatus));
            }
        }
        // Prepared once for all entries. After a run the next addBindValue starts at the first
        // placeholder again, so the two values have to be added in this order each time round.
        q.prepare("UPDATE \"Mails\" SET \"MailFile\" = ? WHERE \"ID\" = ?");
        for (const Renamed &r : renamed) {
            q.addBindValue(r.newName);
            q.addBindValue(r.id);
            execOrThrow(q);
        }
        for (auto it = unreadDelta.cbegin(); it != unreadDelta.cend(); ++it)
            if (it.value() != 0)
                change.unread << adjustUnreadLocked(db, it.key(), it.value());
        tx.commit();
    } catch (...) {
        // The rows still name the old files, which have not been touched, so dropping the new
        // names restores the state on disk.
        for (const Renamed &r : renamed)
            QFile::remove(r.directory + r.newName);
        resyncFolders();
        throw;
    }
    // The rows now name the new files, so the old names can go. The rows are grouped by folder
    // here, ready for the signals of the callers.
    for (const Renamed &r : renamed) {
        QFile::remove(r.directory + r.oldName);
        change.changedIn[r.folderId] << r.id;
    }
    // QSaveFile writes beside the target and replaces it on commit, so a link file holds either
    // its old text or the whole new one, but not a part. Nothing is thrown from here on, since the
    // status change is already committed.
    for (const auto &[path, text] : rewrite) {
        QSaveFile file(path);
        if (file.open(QIODevice::WriteOnly) && file.write(text) >= 0)
            file.commit();
    }
    return change;
}

// There is no status column; the value comes from the file name in the row. An unknown id throws.
int TDM1::StatusOfRecord(qint64 messageId) const
{
    const std::optional<MailRow> row = LocateMessage(messageId);
    if (!row)
        throw KorvoError("Can not find message id");
    return StatusOfFileName(row->mailFile);
}

// The file gets a second name in the target directory, the row is pointed at it, and the old name
// goes after the commit. An unknown id or a file that cannot be linked throws, whereas
// moveMessages passes over such a message.
void TDM1::MoveMessage(qint64 messageId, int targetFolderId)
{
    const QString targetDirectory = folderDirectory(targetFolderId);
    QSqlDatabase db = mailConnection();
    StoreTransaction tx(db);
    QSqlQuery q(db);
    const auto [folderId, name] = messageLocation(q, messageId);
    // A move within the same folder would find its own name taken and end up with a fresh one, so
    // it stops here without a signal.
    if (folderId == targetFolderId)
        return;
    const QString directory = folderDirectory(folderId);
    const int status = StatusOfFileName(name);
    // The file keeps its name unless the target already has one like it. That is why the UPDATE
    // below writes "MailFile" as well as "FolderId".
    const QString newName = linkFile(directory + name, targetDirectory, name, status);
    if (newName.isEmpty())
        throw KorvoError("Mail file error.");
    QList<PendingUnread> changed;
    try {
        q.prepare("UPDATE \"Mails\" SET \"FolderId\" = ?, \"MailFile\" = ? WHERE \"ID\" = ?");
        q.addBindValue(targetFolderId);
        q.addBindValue(newName);
        q.addBindValue(messageId);
        execOrThrow(q);
        // The two folders are asked separately, since an unread message may count in one and not
        // in the other. When it counts in both, one goes down by 1 and the other up by 1.
        if (countsAsUnread(folderId, status))
            changed << adjustUnreadLocked(db, folderId, -1);
        if (countsAsUnread(targetFolderId, status))
            changed << adjustUnreadLocked(db, targetFolderId, 1);
        tx.commit();
    } catch (...) {
        // Only the second name is removed. The first still exists, and the row, whose change was
        // not committed, still names it.
        QFile::remove(targetDirectory + newName);
        resyncFolders();
        throw;
    }
    QFile::remove(directory + name);
    // Removal is announced before arrival, so a receiver that follows both folders does not hold
    // the id in two at once.
    emit messageRemoved(folderId, messageId);
    emit messageAdded(targetFolderId, messageId);
    for (const PendingUnread &c : changed)
        if (c.unread >= 0)
            emit folderUnreadChanged(c.folderId, c.unread);
}

// Deletes for good, without a stop in another folder. A row of "Search result" loses its own link
// file; the message behind it is not looked up.
void TDM1::deleteMessage(qint64 messageId)
{
    QSqlDatabase db = mailConnection();
    StoreTransaction tx(db);
    QSqlQuery q(db);
    const auto [folderId, name] = messageLocation(q, messageId);
    const QString path = folderDirectory(folderId) + name;
    // Set aside under a name no listing picks up, so that a failed commit can put it back
    // and a crash after the commit leaves no message file without its row.
    const QString aside = path + ".deleted";
    // A message whose file is already missing can still be deleted. The answer is kept because the
    // undo may only move back a file that was moved aside.
    const bool exists = QFile::exists(path);
    if (exists && moveFileNoReplace(path, aside) != MoveResult::Moved)
        throw KorvoError("Mail file error.");
    // -1 means that there is no new count to tell. It stays that way when the message did not
    // count as unread, and the signal at the end is then left out.
    PendingUnread changed{folderId, -1};
    try {
        q.prepare("DELETE FROM \"Mails\" WHERE \"ID\" = ?");
        q.addBindValue(messageId);
        execOrThrow(q);
        if (countsAsUnread(folderId, StatusOfFileName(name)))
            changed = adjustUnreadLocked(db, folderId, -1);
        tx.commit();
    } catch (...) {
        if (exists)
            moveFileNoReplace(aside, path);
        resyncFolders();
        throw;
    }
    QFile::remove(aside);
    emit messageRemoved(folderId, messageId);
    if (changed.unread >= 0)
        emit folderUnreadChanged(changed.folderId, changed.unread);
}

// Finds the message a link stands for. An unreadable link, a file without a row and a row in
// another place all give an empty result, so callers need no handling of their own for the
// exceptions of ReadSearchResultLink.
std::optional<MailRow> TDM1::linkedMessage(const QString &linkFileName) const
{
    QString realFile;
    try {
        realFile = ReadSearchResultLink(linkFileName);
    } catch (const KorvoError &) {
        return std::nullopt;
    }
    // The search goes by bare file name, and the same name may occur in two folders. Comparing the
    // full path turns away a row that has the right name but lies elsewhere.
    std::optional<MailRow> real = LocateMessageByFile(QFileInfo(realFile).fileName());
    if (!real || messageFilePath(*real) != realFile)
        return std::nullopt;
    return real;
}

// Has to run after the commit, as the counts become true with it. A negative count stands for
// nothing to report and is passed over.
void TDM1::emitUnreadChanges(const QList<PendingUnread> &changed)
{
    for (const PendingUnread &c : changed)
        if (c.unread >= 0)
            emit folderUnreadChanged(c.folderId, c.unread);
}

// Moves what can be moved and returns the ids of the messages that did move. For a row of "Search
// result" the real message moves and its id is returned, not that of the link. Ids without a row,
// broken links and files that cannot be linked are skipped, but a database error undoes the whole
// batch.
QList<qint64> TDM1::moveMessages(const QList<qint64> &messageIds, int targetFolderId)
{
    const int searchResult = requiredFolderId(RequiredFolderKind::SearchResult);
    // "Search result" holds links, not messages, so a message file has no place there.
    if (targetFolderId == searchResult)
        throw KorvoError("Mail file error.");
    const QString targetDirectory = folderDirectory(targetFolderId);
    // What is needed to finish or undo the move of one message once its file has a second name in
    // the target directory.
    struct Placed
    {
        qint64 id;
        int folderId;
        QString oldPath;
        QString newName;
        int status;
        // The "Search result" link the message was moved through; it goes with the move.
        qint64 linkId = 0;
        QString linkName;
    };
    std::vector<Placed> placed;
    QList<PendingUnread> changed;
    QSqlDatabase db = mailConnection();
    StoreTransaction tx(db);
    QSqlQuery q(db);
    try {
        QSet<qint64> seen;
        for (const qint64 requested : messageIds) {
            q.prepare("SELECT \"FolderId\", \"MailFile\" FROM \"Mails\" WHERE \"ID\" = ?");
            q.addBindValue(requested);
            execOrThrow(q);
            if (!q.next())
                continue;
            qint64 id = requested;
            int folderId = q.value(0).toInt();
            QString name = q.value(1).toString();
            // 0 means that the message was not reached through a link. Row ids come from an
            // auto-increment field, which starts at 1, so it cannot be mistaken for one.
            qint64 linkId = 0;
            QString linkName;
            if (folderId == searchResult) {
                const std::optional<MailRow> real = linkedMessage(name);
                if (!real)
                    continue;
                linkId = requested;
                linkName = name;
                id = real->id;
                folderId = real->folderId;
                name = real->mailFile;
            }
            // A message already in the target is left alone, and so is the link it was reached
            // through. The same id a second time would find the file's name taken in the target
            // and create another.
            if (folderId == targetFolderId || seen.contains(id))
                continue;
            seen.insert(id);
            const QString oldPath = folderDirectory(folderId) + name;
            const int status = StatusOfFileName(name);
            const QString newName = linkFile(oldPath, targetDirectory, name, status);
            // A file that cannot be placed leaves its message where it is; the others go on.
            if (!newName.isEmpty())
                placed.push_back({id, folderId, oldPath, newName, status, linkId, linkName});
        }
        // Three unread messages moved from folder 5 to folder 7 give -3 for 5 and +3 for 7, if
        // both folders count them, and so two adjustments instead of six.
        QMap<int, int> unreadDelta;
        q.prepare("UPDATE \"Mails\" SET \"FolderId\" = ?, \"MailFile\" = ? WHERE \"ID\" = ?");
        for (const Placed &p : placed) {
            q.addBindValue(targetFolderId);
            q.addBindValue(p.newName);
            q.addBindValue(p.id);
            execOrThrow(q);
            if (countsAsUnread(p.folderId, p.status))
                --unreadDelta[p.folderId];
            if (countsAsUnread(targetFolderId, p.status))
                ++unreadDelta[targetFolderId];
        }
        // A link would name the file's old place: it leaves "Search result" with the move.
        q.prepare("DELETE FROM \"Mails\" WHERE \"ID\" = ?");
        // A second pass of its own, because q holds one prepared statement at a time and the
        // UPDATE had to run for all entries first.
        for (const Placed &p : placed) {
            if (p.linkId == 0)
                continue;
            q.addBindValue(p.linkId);
            execOrThrow(q);
            // A link name without a status byte was never counted as unread.
            const int linkStatus = statusOfFileNameOr(p.linkName, 0);
            if (countsAsUnread(searchResult, linkStatus))
                --unreadDelta[searchResult];
        }
        for (auto it = unreadDelta.cbegin(); it != unreadDelta.cend(); ++it)
            if (it.value() != 0)
                changed << adjustUnreadLocked(db, it.key(), it.value());
        tx.commit();
    } catch (...) {
        // The old paths have not been touched yet, so removing the new names leaves the messages
        // where their rows say they are.
        for (const Placed &p : placed)
            QFile::remove(targetDirectory + p.newName);
        resyncFolders();
        throw;
    }
    // Grouped by the folder the rows left, so that each such folder gets one signal however many
    // messages went. "Search result" appears as a folder of its own when links went along.
    QMap<int, QList<qint64>> removedFrom;
    QList<qint64> moved;
    const QString linkDirectory = folderDirectory(searchResult);
    for (const Placed &p : placed) {
        QFile::remove(p.oldPath);
        removedFrom[p.folderId] << p.id;
        moved << p.id;
        if (p.linkId != 0) {
            QFile::remove(linkDirectory + p.linkName);
            removedFrom[searchResult] << p.linkId;
        }
    }
    for (auto it = removedFrom.cbegin(); it != removedFrom.cend(); ++it)
        emit messagesRemoved(it.key(), it.value());
    // Nothing may have moved, for instance when all the messages were in the target already, and
    // then there is no arrival to announce.
    if (!moved.isEmpty())
        emit messagesAdded(targetFolderId, moved);
    emitUnreadChanges(changed);
    return moved;
}

// Ids without a row are skipped, but a file that cannot be set aside throws and the whole batch is
// put back. As in deleteMessage, a row of "Search result" is removed as the link it is.
QList<qint64> TDM1::deleteMessages(const QList<qint64> &messageIds)
{
    struct SetAside
    {
        qint64 id;
        int folderId;
        QString path;
        bool existed;
    };
    std::vector<SetAside> aside;
    // Captures the list by reference, so it sees the entries added after this point. Files that
    // were missing from the start have nothing to put back.
    const auto putBack = [&aside] {
        for (const SetAside &a : aside)
            if (a.existed)
                moveFileNoReplace(a.path + ".deleted", a.path);
    };
    QList<PendingUnread> changed;
    QSqlDatabase db = mailConnection();
    StoreTransaction tx(db);
    QSqlQuery q(db);
    try {
        QMap<int, int> unreadDelta;
        QSet<qint64> seen;
        for (const qint64 id : messageIds) {
            q.prepare("SELECT \"FolderId\", \"MailFile\" FROM \"Mails\" WHERE \"ID\" = ?");
            q.addBindValue(id);
            execOrThrow(q);
            // By the second time an id comes up its file is already set aside, while the row is
            // still there. Without this test the message would be counted twice in unreadDelta.
            if (!q.next() || seen.contains(id))
                continue;
            seen.insert(id);
            const int folderId = q.value(0).toInt();
            const QString name = q.value(1).toString();
            const QString path = folderDirectory(folderId) + name;
            // Set aside as deleteMessage does: put back when the commit fails, gone after it.
            const bool existed = QFile::exists(path);
            if (existed && moveFileNoReplace(path, path + ".deleted") != MoveResult::Moved)
                throw KorvoError("Mail file error.");
            // Added after the move has succeeded, so putBack does not touch a file that never left
            // its place.
            aside.push_back({id, folderId, path, existed});
            if (countsAsUnread(folderId, StatusOfFileName(name)))
                --unreadDelta[folderId];
        }
        q.prepare("DELETE FROM \"Mails\" WHERE \"ID\" = ?");
        for (const SetAside &a : aside) {
            q.addBindValue(a.id);
            execOrThrow(q);
        }
        for (auto it = unreadDelta.cbegin(); it != unreadDelta.cend(); ++it)
            if (it.value() != 0)
                changed << adjustUnreadLocked(db, it.key(), it.value());
        tx.commit();
    } catch (...) {
        putBack();
        resyncFolders();
        throw;
    }
    QMap<int, QList<qint64>> removedFrom;
    QList<qint64> deleted;
    for (const SetAside &a : aside) {
        if (a.existed)
            QFile::remove(a.path + ".deleted");
        removedFrom[a.folderId] << a.id;
        deleted << a.id;
    }
    for (auto it = removedFrom.cbegin(); it != removedFrom.cend(); ++it)
        emit messagesRemoved(it.key(), it.value());
    emitUnreadChanges(changed);
    return deleted;
}

// Messages thrown away from Deleted Items are gone for good, and from any other folder they move
// there. folderId is taken as the caller gives it and is not compared with the rows. The result is
// that of the chosen call, so for links in "Search result" it holds the ids of the real messages.
QList<qint64> TDM1::trashMessages(int folderId, const QList<qint64> &messageIds)
{
    const int deletedItems = requiredFolderId(RequiredFolderKind::DeletedItems);
    if (folderId != deletedItems)
        return moveMessages(messageIds, deletedItems);
    return deleteMessages(messageIds);
}

// condition becomes part of the SQL text, so it must be fixed text with a single placeholder;
// anything variable belongs in value, which is bound. When several rows match, one of them is
// returned.
std::optional<MailRow> TDM1::rowWhere(const QString &condition, const QVariant &value) const
{
    QSqlQuery q(mailConnection());
    q.prepare(QString::fromLatin1(SelectMailColumns) + "WHERE " + condition);
    q.addBindValue(value);
    execOrThrow(q);
    if (!q.next())
        return std::nullopt;
    return rowFrom(q);
}

std::optional<MailRow> TDM1::LocateMessage(qint64 messageId) const
{
    return rowWhere("\"ID\" = ?", messageId);
}

// No index makes file names unique across folders, so a caller that means one particular file has
// to compare the path as well, as linkedMessage does.
std::optional<MailRow> TDM1::LocateMessageByFile(const QString &mailFile) const
{
    return rowWhere("\"MailFile\" = ?", mailFile);
}

// The named placeholder :address stands twice in the text but is bound once. Messages received at
// the same moment are ordered by id, which keeps the order stable from one call to the next.
QString TDM1::previousCorrespondenceSql()
{
    // One statement over the two address indexes (SQLite's OR-by-union of index lookups); a
    // message sent to oneself comes once.
    return QString::fromLatin1(SelectMailColumns)
         + "WHERE (\"FromAddress\" = :address OR \"ToAddress\" = :address) AND \"ID\" <> :shown "
           "AND \"FolderId\" <> :searchResult ORDER BY \"Received\" DESC, \"ID\" DESC LIMIT :limit";
}

QList<MailRow> TDM1::PreviousCorrespondence(const QString &address, qint64 shownId, int limit) const
{
    QList<MailRow> rows;
    // An empty address would match the rows stored with an empty sender or recipient, which have
    // nothing to do with one another.
    if (address.isEmpty())
        return rows;
    QSqlQuery q(mailConnection());
    // The rows are read once from first to last, so Qt need not keep those already passed.
    q.setForwardOnly(true);
    q.prepare(previousCorrespondenceSql());
    q.bindValue(":address", address);
    q.bindValue(":shown", shownId);
    // Rows of "Search result" stand for messages that have a row in another folder and would
    // otherwise be listed twice.
    q.bindValue(":searchResult", requiredFolderId(RequiredFolderKind::SearchResult));
    q.bindValue(":limit", limit);
    execOrThrow(q);
    while (q.next())
        rows << rowFrom(q);
    return rows;
}

// With newest above 0 it gives that many rows, highest id first; otherwise all rows, lowest id
// first. For ids 1 to 200 and newest 50 the list runs from 200 down to 151.
QList<MailRow> TDM1::folderMessages(int folderId, int newest) const
{
    sqlite3 *db = sqliteHandle(mailConnection());
    // The order repeats "FolderId", though it is the same for all rows, to match the index over
    // "FolderId" and "ID". SQLite can then walk that index, forwards here and backwards for the
    // newest, without sorting.
    static const QByteArray all =
            QByteArray(SelectMailColumns) + "WHERE \"FolderId\" = ? ORDER BY \"FolderId\", \"ID\"";
    static const QByteArray newestFirst =
            QByteArray(SelectMailColumns) + "WHERE \"FolderId\" = ? ORDER BY \"FolderId\" DESC, \"ID\" DESC LIMIT ?";
    const QByteArray &sql = newest > 0 ? newestFirst : all;
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &statement, nullptr) != SQLITE_OK)
        throw KorvoError(QString::fromUtf8(sqlite3_errmsg(db)));
    // Releases the statement on every way out, including the exceptions below.
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> finalize(statement, sqlite3_finalize);
    // Placeholders are numbered from 1, while the columns read below are numbered from 0. The
    // second placeholder exists just in the statement with LIMIT.
    sqlite3_bind_int(statement, 1, folderId);
    if (newest > 0)
        sqlite3_bind_int(statement, 2, newest);
    QList<MailRow> rows;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        MailRow &r = rows.emplace_back();
        r.id = sqlite3_column_int64(statement, 0);
        r.folderId = sqlite3_column_int(statement, 1);
        // The date is parsed straight from SQLite's buffer without making a QString. The view is
        // valid until the next step, which is long enough because nothing keeps it.
        r.received = StoreSchema::dateTimeFromText(
                QByteArrayView(reinterpret_cast<const char *>(sqlite3_column_text(statement, 2)),
                               sqlite3_column_bytes(statement, 2)));
        r.fromName = columnText(statement, 3);
        r.fromAddress = columnText(statement, 4);
        r.toName = columnText(statement, 5);
        r.toAddress = columnText(statement, 6);
        r.subject = columnText(statement, 7);
        r.priority = sqlite3_column_int(statement, 8);
        r.account = sqlite3_column_int(statement, 9);
        r.mailFile = columnText(statement, 10);
        r.attachment = sqlite3_column_int(statement, 11) != 0;
    }
    // The loop also ends on an error. Without this test a read that broke off would look like a
    // folder with fewer messages.
    if (step != SQLITE_DONE)
        throw KorvoError(QString::fromUtf8(sqlite3_errmsg(db)));
    return rows;
}

// Simply joins the two parts, so it relies on folderDirectory ending in a separator, as the other
// paths built here do.
QString TDM1::messageFilePath(const MailRow &row) const
{
    return folderDirectory(row.folderId) + row.mailFile;
}

QString TDM1::ReadSearchResultLink(const QString &fileName) const
{
    // The name is checked before it is joined to the directory, so that it cannot lead to a file
    // outside it.
    if (!isValidFolderName(fileName))
        throw KorvoError("Invalid link file");
    const int searchResult = requiredFolderId(RequiredFolderKind::SearchResult);
    QFile file(folderDirectory(searchResult) + fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw KorvoError("Invalid link file");
    // At most 1024 bytes are read, however large the file is. Trimming drops a line end after the
    // name.
    const QString text = QString::fromUtf8(file.read(1024)).trimmed();
    // The text is a folder path and a file name, both in the stored form; anything that
    // would reach outside MailPath is refused.
    const qsizetype cut = text.lastIndexOf('\\');
    const QString folder = text.left(cut + 1);
    const QString name = text.mid(cut + 1);
    if (cut < 0 || !isValidFolderPath(folder) || !IsMailFileName(name) || !isValidFolderName(name))
        throw KorvoError("Invalid link file");
    return FolderDirectory(m_mailPath, folder) + name;
}

void TDM1::emptyDeletedItems()
{
    if (!isMailDatabaseOpen())
        return;
    const int folderId = requiredFolderId(RequiredFolderKind::DeletedItems);
    QSqlDatabase db = mailConnection();
    StoreTransaction tx(db);
    QSqlQuery q(db);
    q.prepare("DELETE FROM \"Mails\" WHERE \"FolderId\" = ?");
    q.addBindValue(folderId);
    execOrThrow(q);
    // The count can be set to 0 outright, since the statement before removed all the rows of the
    // folder.
    q.prepare("UPDATE \"Folders\" SET \"UnreadMails\" = 0 WHERE \"ID\" = ?");
    q.addBindValue(folderId);
    execOrThrow(q);
    {
        // The copy in memory has to follow the table. Its mutex is held for this one assignment
        // and released before the commit.
        QMutexLocker lock(&m_foldersMutex);
        m_folders.FolderById(folderId).UnreadMails = 0;
    }
    tx.commit();
    // Rows first, then files: a file left by a failed removal has no row, which a rebuild
    // brings back rather than a row without its file.
    const QDir dir(folderDirectory(folderId));
    // The directory is listed rather than the deleted rows, so message files that had no row go
    // too. Hidden files are included.
    for (const QString &name : dir.entryList({QStringLiteral("*.kvf")}, QDir::Files | QDir::Hidden))
        QFile::remove(dir.filePath(name));
    emit folderUnreadChanged(folderId, 0);
    emit foldersChanged();
}
