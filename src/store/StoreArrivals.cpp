// The data module's new messages: received, written and stored messages filed with their
// rows, and the dangerous-attachment policy they are checked against.
#include "store/DM.h"

#include "shell/KorvoError.h"
#include "store/FolderPath.h"
#include "store/MailFileName.h"
#include "store/StoreFiles.h"
#include "store/StoreQuery.h"
#include "store/StoreSchema.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSqlQuery>

#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace {

const char *DangerousExtensions =
        ".ADE;.ADP;.BAS;.BAT;.CHM;.CMD;.COM;.CPL;.CRT;.EXE;.HLP;.HTA;.INF;.INS;.ISP;.JS;.JSE;.LNK;.MDB;.MDE;"
        ".MSC;.MSI;.MSP;.MST;.PCD;.PIF;.REG;.SCR;.SCT;.SHS;.URL;.ASP;.VB;.VBE;.VBS;.WSC;.WSF;.WSH;.ASX;";
const char *DangerousArchiveExtensions =
        ".ZL0;.ZL1;.ZL2;.ZL3;.ZL4;.ZL5;.ZL6;.ZL7;.ZL8;.ZL9;.ZLA;.ZLB;.ZLC;.ZLD;.ZLE;.Z0;.ZLF;.ZLG;.ZLH;.ZLI;"
        ".ZLJ;.ZLK;.ZLL;.ZLM;.ZLN;.ZLO;.ZLP;.ZLQ;.ZLR;.ZLS;.ZLT;.ZLT;.Z1;.ZLU;.ZLV;.ZLW;.ZLX;.ZLY;.ZLZ;";

const QString &insertMailSql()
{
    static const QString sql = QStringLiteral(
            "INSERT INTO \"Mails\" (\"FolderId\", \"Received\", \"FromName\", \"FromAddress\", \"ToName\", "
            "\"ToAddress\", \"Subject\", \"Priority\", \"Account\", \"MailFile\", \"Attachment\") "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    return sql;
}

void rememberServerCopy(QSqlDatabase db, const ServerCopy &copy)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT OR IGNORE INTO \"ServerCopies\" (\"Account\", \"Key\") VALUES (?, ?)"));
    q.addBindValue(copy.account);
    q.addBindValue(copy.key);
    execOrThrow(q);
}

// The first recipient's field, with "+" when more follow; the "+" survives the width cut.
QString firstOfMany(const QString &field, const QString &value, bool more)
{
    if (!more)
        return StoreSchema::fitText("Mails", field, value);
    const QString fitted = StoreSchema::fitText("Mails", field, value + '+');
    if (fitted.size() == value.size() + 1)
        return fitted;
    QString cut = fitted.chopped(1);
    if (!cut.isEmpty() && cut.back().isHighSurrogate())
        cut.chop(1);
    return cut + '+';
}

// Puts the file under the wanted name in the directory; when that name is taken (another
// message with the same moment and counter but another status), under a fresh one.
// Returns the final name, or an empty string when the file could not be moved.
QString placeFile(const QString &from, const QString &directory, const QString &wanted, int status)
{
    switch (moveFileNoReplace(from, directory + wanted)) {
    case MoveResult::Moved:
        return wanted;
    case MoveResult::Failed:
        return QString();
    case MoveResult::TargetExists:
        break;
    }
    return moveToNewMailFile(from, directory, status);
}

// Flushes the file system that holds the directory: one call puts every file written
// there on the disk.
bool syncFileSystemOf(const QString &directory)
{
    const int fd = ::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::syncfs(fd) == 0;
    ::close(fd);
    return synced;
}

} // namespace

QString TDM1::NewMailFileName(int folderId, int status) const
{
    return ::NewMailFileName(folderDirectory(folderId), status);
}

ParsedMessage TDM1::parseMessage(const QByteArray &raw) const
{
    return m_headerSource->parse(raw);
}

ParsedMessage TDM1::readMessageFile(const QString &filePath) const
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        throw KorvoError("Mail file error.");
    // Mapped rather than read, so that a large message is not copied into memory to be parsed;
    // nothing of the mapping outlives the parse.
    const qint64 size = file.size();
    if (const uchar *mapped = size > 0 ? file.map(0, size) : nullptr)
        return parseMessage(QByteArray::fromRawData(reinterpret_cast<const char *>(mapped), qsizetype(size)));
    return parseMessage(file.readAll());
}

MailRow TDM1::rowOf(int folderId, const ParsedMessage &m, int account, const QString &mailFile) const
{
    const bool more = m.to.size() > 1;
    const NameAndAddress first = m.to.value(0);
    MailRow row;
    row.folderId = folderId;
    row.received = m.date.isValid() ? m.date : timeOfFileName(mailFile);
    row.fromName = m.fromName;
    row.fromAddress = m.fromAddress;
    row.toName = m.to.isEmpty() ? QString() : firstOfMany("ToName", first.name, more);
    row.toAddress = m.to.isEmpty() ? QString() : firstOfMany("ToAddress", first.address, more);
    row.subject = m.subject;
    row.priority = m.priority;
    row.account = account;
    row.mailFile = mailFile;
    row.attachment = m.attachmentCount > 0;
    return row;
}

qint64 TDM1::insertRow(QSqlQuery &insert, int folderId, const ParsedMessage &m, int account,
                       const QString &mailFile) const
{
    return insertRow(insert, rowOf(folderId, m, account, mailFile));
}

qint64 TDM1::insertRow(QSqlQuery &insert, const MailRow &row) const
{
    using StoreSchema::fitText;
    if (!StoreSchema::fitsField("Mails", "MailFile", row.mailFile))
        throw KorvoError("Mail file error.");
    insert.addBindValue(row.folderId);
    insert.addBindValue(StoreSchema::dateTimeText(row.received));
    insert.addBindValue(fitText("Mails", "FromName", row.fromName));
    insert.addBindValue(fitText("Mails", "FromAddress", row.fromAddress));
    insert.addBindValue(fitText("Mails", "ToName", row.toName));
    insert.addBindValue(fitText("Mails", "ToAddress", row.toAddress));
    insert.addBindValue(fitText("Mails", "Subject", row.subject));
    insert.addBindValue(row.priority);
    insert.addBindValue(row.account);
    insert.addBindValue(row.mailFile);
    insert.addBindValue(row.attachment);
    execOrThrow(insert);
    return insert.lastInsertId().toLongLong();
}

ReceiveOutcome TDM1::AddReceivedMessage(const QString &filePath, int folderId, const ServerCopy *serverCopy)
{
    if (!IsMailFileName(QFileInfo(filePath).fileName())
        || QFileInfo(filePath).absolutePath() + '/' != folderDirectory(folderId))
        throw KorvoError("Mail file error.");
    const ParsedMessage m = readMessageFile(filePath);
    return fileReceivedMessage(filePath, m, folderId, StatusOfFileName(QFileInfo(filePath).fileName()) | arrivalStatusBits(m),
                               serverCopy);
}

int TDM1::arrivalStatusBits(const ParsedMessage &message)
{
    int bits = 0;
    if (HasDangerousAttachment(message))
        bits |= MailStatus::Virus;
    if (message.receiptRequested)
        bits |= MailStatus::ReceiptRequested;
    return bits;
}

ReceiveOutcome TDM1::fileReceivedMessage(const QString &sourceFile, const ParsedMessage &m, int folderId, int status,
                                         const ServerCopy *serverCopy)
{
    ReceiveOutcome outcome;
    outcome.folderId = folderId;
    const QString directory = folderDirectory(folderId);
    // A file already in the folder keeps its name but for the status; a download gets a fresh
    // name as it moves in, whose time is the moment of arrival.
    const QString sourceName = QFileInfo(sourceFile).fileName();
    const bool inFolder = QFileInfo(sourceFile).absolutePath() + '/' == directory && IsMailFileName(sourceName);
    QString name = inFolder ? mailFileNameWithStatus(sourceName, status) : QString();
    QSqlDatabase db = mailConnection();
    StoreTransaction tx(db);
    QSqlQuery q(db);
    if (m_doNotSaveDuplicates && !m.to.isEmpty()) {
        const QDateTime received = m.date.isValid() ? m.date
                                   : inFolder           ? timeOfFileName(name)
                                                        : QDateTime::currentDateTime();
        q.prepare("SELECT 1 FROM \"Mails\" WHERE \"FolderId\" = ? AND \"Received\" = ? AND \"FromAddress\" = ? "
                  "AND \"ToAddress\" = ? AND \"Subject\" = ? LIMIT 1");
        q.addBindValue(folderId);
        q.addBindValue(StoreSchema::dateTimeText(received));
        q.addBindValue(StoreSchema::fitText("Mails", "FromAddress", m.fromAddress));
        q.addBindValue(StoreSchema::fitText("Mails", "ToAddress", m.to.first().address));
        q.addBindValue(StoreSchema::fitText("Mails", "Subject", m.subject));
        execOrThrow(q);
        if (q.next()) {
            // The dropped copy goes too; left behind in a folder, a rebuild would bring it back.
            QFile::remove(sourceFile);
            if (serverCopy)
                rememberServerCopy(db, *serverCopy);
            tx.commit();
            outcome.result = ReceiveOutcome::Result::Duplicate;
            return outcome;
        }
    }
    if (inFolder) {
        if (name != sourceName)
            name = placeFile(sourceFile, directory, name, status);
    } else {
        name = moveToNewMailFile(sourceFile, directory, status);
    }
    if (name.isEmpty())
        throw KorvoError("Mail file error.");
    PendingUnread changed{folderId, -1};
    try {
        q.prepare(insertMailSql());
        outcome.messageId = insertRow(q, folderId, m, AccountOfMessage(m), name);
        if (countsAsUnread(folderId, status))
            changed = adjustUnreadLocked(db, folderId, 1);
        if (serverCopy)
            rememberServerCopy(db, *serverCopy);
        tx.commit();
    } catch (...) {
        // The file goes back where it came from: no file in a folder without its row.
        if (directory + name != sourceFile)
            replaceFile(directory + name, sourceFile);
        resyncFolders();
        throw;
    }
    ++m_newMessages;
    emit messageAdded(folderId, outcome.messageId);
    if (changed.unread >= 0)
        emit folderUnreadChanged(changed.folderId, changed.unread);
    return outcome;
}

void TDM1::dropReceivedMessage(const QString &filePath, const ServerCopy *serverCopy)
{
    QFile::remove(filePath);
    if (serverCopy)
        rememberServerCopy(mailConnection(), *serverCopy);
}

qint64 TDM1::StoreMessage(const QByteArray &raw, int folderId, int status, int account)
{
    const QString directory = folderDirectory(folderId);
    const QString name = ::NewMailFileName(directory, status);
    QSaveFile file(directory + name);
    if (!file.open(QIODevice::WriteOnly) || file.write(raw) != raw.size() || !file.commit()) {
        QFile::remove(directory + name);
        throw KorvoError("Mail file error.");
    }
    try {
        return addMessageRow(rowOf(folderId, parseMessage(raw), account, name));
    } catch (...) {
        QFile::remove(directory + name);
        throw;
    }
}

QList<qint64> TDM1::storeMessages(const QList<NewMessage> &messages, int folderId, int account)
{
    if (messages.isEmpty())
        return {};
    const QString directory = folderDirectory(folderId);
    QStringList names;
    QList<MailRow> rows;
    // A file is written under a name no reader takes for a message ("~" in front) and renamed
    // over its reservation only once every file of the batch is on the disk.
    auto pending = [&directory](const QString &name) { return directory + '~' + name; };
    auto removeFiles = [&] {
        for (const QString &name : std::as_const(names)) {
            QFile::remove(pending(name));
            QFile::remove(directory + name);
        }
    };
    QList<qint64> ids;
    int unread = 0;
    PendingUnread changed{folderId, -1};
    try {
        for (const NewMessage &message : messages) {
            names << ::NewMailFileName(directory, message.status);
            QFile file(pending(names.last()));
            if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(message.raw) != message.raw.size()
                || !file.flush())
                throw KorvoError("Mail file error.");
            file.close();
            rows << rowOf(folderId, parseMessage(message.raw), account, names.last());
            if (countsAsUnread(folderId, message.status))
                ++unread;
        }
        if (!syncFileSystemOf(directory))
            throw KorvoError("Mail file error.");
        for (const QString &name : std::as_const(names))
            if (!replaceFile(pending(name), directory + name))
                throw KorvoError("Mail file error.");
        QSqlDatabase db = mailConnection();
        StoreTransaction tx(db);
        QSqlQuery q(db);
        q.prepare(insertMailSql());
        for (const MailRow &row : std::as_const(rows))
            ids << insertRow(q, row);
        if (unread > 0)
            changed = adjustUnreadLocked(db, folderId, unread);
        tx.commit();
    } catch (...) {
        removeFiles();
        resyncFolders();
        throw;
    }
    emit messagesAdded(folderId, ids);
    if (changed.unread >= 0)
        emit folderUnreadChanged(changed.folderId, changed.unread);
    return ids;
}

qint64 TDM1::AddMessageFile(int folderId, bool withAccount, const QString &fileName)
{
    if (!IsMailFileName(fileName) || !isValidFolderName(fileName))
        throw KorvoError("Mail file error.");
    const QString directory = folderDirectory(folderId);
    const ParsedMessage m = readMessageFile(directory + fileName);
    return addMessageRow(rowOf(folderId, m, withAccount ? AccountOfMessage(m) : StoreSchema::NoAccount, fileName));
}

qint64 TDM1::addMessageRow(const MailRow &row)
{
    if (!IsMailFileName(row.mailFile) || !isValidFolderName(row.mailFile))
        throw KorvoError("Mail file error.");
    const QString directory = folderDirectory(row.folderId);
    if (!QFileInfo(directory + row.mailFile).isFile())
        throw KorvoError("Mail file error.");
    const int status = StatusOfFileName(row.mailFile);
    QSqlDatabase db = mailConnection();
    qint64 id = 0;
    PendingUnread changed{row.folderId, -1};
    try {
        StoreTransaction tx(db);
        QSqlQuery q(db);
        q.prepare(insertMailSql());
        id = insertRow(q, row);
        if (countsAsUnread(row.folderId, status))
            changed = adjustUnreadLocked(db, row.folderId, 1);
        tx.commit();
    } catch (...) {
        resyncFolders();
        throw;
    }
    emit messageAdded(row.folderId, id);
    if (changed.unread >= 0)
        emit folderUnreadChanged(changed.folderId, changed.unread);
    return id;
}

bool TDM1::HasDangerousAttachment(const ParsedMessage &message)
{
    for (const QString &name : message.attachmentNames) {
        const qsizetype dot = name.lastIndexOf('.');
        // A name without an extension has no dangerous type (an empty extension would
        // match the separators of the lists).
        if (dot < 0 || dot == name.size() - 1)
            continue;
        const QString key = name.mid(dot).toUpper() + ';';
        if (QString::fromLatin1(DangerousExtensions).contains(key)
            || QString::fromLatin1(DangerousArchiveExtensions).contains(key))
            return true;
    }
    return false;
}

void TDM1::setHeaderSource(std::shared_ptr<const MessageHeaderSource> source)
{
    m_headerSource = source ? std::move(source) : std::make_shared<MimeHeaderSource>();
}
