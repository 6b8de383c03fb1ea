#include "store/DM.h"

#include "shell/Diverse.h"
#include "shell/KorvoError.h"
#include "store/FolderPath.h"
#include "store/MailFileName.h"
#include "store/StoreFiles.h"
#include "store/StoreSchema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <sqlite3.h>

#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

using StoreSchema::quoted;

namespace {

const char *MissingMailDatabase =
        "Can not find mail database.\rIf the mail directory has changed,\rplease run Rebuild database.";
const char *AccountLinePrefix = "Received: KorvoMailAccount ";
const char *RunLockFile = "SendReceive.lock";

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

const char *SelectMailColumns =
        "SELECT \"ID\", \"FolderId\", \"Received\", \"FromName\", \"FromAddress\", \"ToName\", \"ToAddress\", "
        "\"Subject\", \"Priority\", \"Account\", \"MailFile\", \"Attachment\" FROM \"Mails\" ";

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
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        throw KorvoError(QStringLiteral("The mail database is not an SQLite database."));
    sqlite3 *const *connection = static_cast<sqlite3 *const *>(handle.constData());
    if (!connection || !*connection)
        throw KorvoError(QStringLiteral("The mail database is not open."));
    return *connection;
}

QString columnText(sqlite3_stmt *statement, int column)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(statement, column)) : QString();
}

void execOrThrow(QSqlQuery &q)
{
    if (!q.exec())
        throw KorvoError(q.lastError().text());
}

void execOrThrow(QSqlQuery &q, const QString &sql)
{
    if (!q.exec(sql))
        throw KorvoError(q.lastError().text());
}

// Server copies of stored messages that wait to be deleted on the server. Not a table of
// the mail tables: a rebuild brings back the messages from their files, and this list must
// survive it as it is.
void createServerCopiesTable(QSqlDatabase db)
{
    QSqlQuery q(db);
    execOrThrow(q, QStringLiteral("CREATE TABLE IF NOT EXISTS \"ServerCopies\" (\"Account\" INTEGER NOT NULL, "
                                  "\"Key\" BLOB NOT NULL, PRIMARY KEY (\"Account\", \"Key\"))"));
}

void rememberServerCopy(QSqlDatabase db, const ServerCopy &copy)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT OR IGNORE INTO \"ServerCopies\" (\"Account\", \"Key\") VALUES (?, ?)"));
    q.addBindValue(copy.account);
    q.addBindValue(copy.key);
    execOrThrow(q);
}

bool tableExists(QSqlDatabase db, const QString &name)
{
    QSqlQuery q(db);
    q.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    q.addBindValue(name);
    return q.exec() && q.next();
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
    switch (MoveFileNoReplace(from, directory + wanted)) {
    case MoveResult::Moved:
        return wanted;
    case MoveResult::Failed:
        return QString();
    case MoveResult::TargetExists:
        break;
    }
    return MoveToNewMailFile(from, directory, status);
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
    if (::link(source.constData(), QFile::encodeName(directory + wanted).constData()) == 0)
        return wanted;
    if (errno != EEXIST)
        return QString();
    return LinkToNewMailFile(from, directory, status);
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

TDM1::TDM1(QObject *parent)
    : QObject(parent), m_headerSource(std::make_shared<MimeHeaderSource>())
{
}

TDM1::~TDM1()
{
    m_mailDb.reset();
    m_settingsDb.reset();
}

// --- databases ---------------------------------------------------------------------------

void TDM1::setMailPath(const QString &mailPath)
{
    m_mailPath = QDir::cleanPath(mailPath) + '/';
}

void TDM1::setSettingsPath(const QString &settingsPath)
{
    m_settingsPath = QDir::cleanPath(settingsPath) + '/';
}

void TDM1::Start()
{
    if (!QFile::exists(m_settingsPath + StoreSchema::SettingsDatabaseFile))
        CreateSettingsDatabase(m_settingsPath);
    // A fresh profile gets an empty mail database; a mail folder that holds folders but no
    // database was moved or damaged and needs a rebuild instead.
    const QDir mailDir(m_mailPath);
    if (!QFile::exists(m_mailPath + StoreSchema::MailDatabaseFile)
        && mailDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty())
        CreateMailDatabase(m_mailPath);
    OpenSettingsDatabase(true);
    OpenMailDatabase(true, false);
    LoadAccountNames();
    LoadAddressCompletionList();
    if (isMailDatabaseOpen()) {
        EnsureRequiredFolders();
        LoadFolders();
    }
}

void TDM1::OpenSettingsDatabase(bool active)
{
    m_settingsDb.reset();
    if (!active)
        return;
    const QString file = m_settingsPath + StoreSchema::SettingsDatabaseFile;
    if (!QFile::exists(file))
        throw KorvoError(QStringLiteral("Can not find settings database %1").arg(file));
    auto db = std::make_unique<StoreDatabase>(file);
    bool lacksAddedTable = false;
    for (const TableDef &t : StoreSchema::settingsTables()) {
        if (tableExists(db->connection(), t.name))
            continue;
        if (!t.addedLater)
            throw KorvoError(QStringLiteral("Table %1 does not exist").arg(t.fileName));
        lacksAddedTable = true;
    }
    // Only tables of later versions are missing here; the others are left as they are.
    if (lacksAddedTable)
        CreateSettingsDatabase(m_settingsPath);
    m_settingsDb = std::move(db);
}

bool TDM1::OpenMailDatabase(bool active, bool quiet)
{
    m_mailDb.reset();
    if (!active)
        return true;
    const QString file = m_mailPath + StoreSchema::MailDatabaseFile;
    bool found = QFile::exists(file);
    std::unique_ptr<StoreDatabase> db;
    if (found) {
        db = std::make_unique<StoreDatabase>(file);
        found = tableExists(db->connection(), "Folders");
    }
    if (!found) {
        if (quiet)
            return false;
        throw KorvoError(MissingMailDatabase);
    }
    if (!tableExists(db->connection(), "Mails"))
        throw KorvoError("Table Mails.dat does not exist");
    createServerCopiesTable(db->connection());
    m_mailDb = std::move(db);
    emit mailDatabaseOpened();
    return true;
}

QSqlDatabase TDM1::settingsConnection() const
{
    if (!m_settingsDb)
        throw KorvoError("The settings database is not open");
    return m_settingsDb->connection();
}

QSqlDatabase TDM1::mailConnection() const
{
    return mailDb().connection();
}

StoreDatabase &TDM1::mailDb() const
{
    if (!m_mailDb)
        throw KorvoError(MissingMailDatabase);
    return *m_mailDb;
}

void TDM1::OptimizeDatabase(const std::function<bool(const QString &, int)> &progress)
{
    for (StoreDatabase *db : {m_settingsDb.get(), m_mailDb.get()}) {
        if (!db)
            continue;
        const QString name = QFileInfo(db->filePath()).fileName();
        if (progress && !progress(name, 0))
            return;
        QSqlQuery q(db->connection());
        execOrThrow(q, "VACUUM");
        execOrThrow(q, "ANALYZE");
        q.exec("PRAGMA wal_checkpoint(TRUNCATE)");
        if (progress && !progress(name, 100))
            return;
    }
}

// --- folders ---------------------------------------------------------------------------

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
    if (!IsValidFolderPath(path) || !StoreSchema::fitsField("Folders", "Path", path))
        throw KorvoError("Invalid folder path");
    const QString directory = FolderDirectory(m_mailPath, path);
    if (!QDir().mkpath(directory))
        throw KorvoError(QStringLiteral("Can not create folder %1").arg(directory));
    QSqlDatabase db = mailConnection();
    StoreTransaction tx(db);
    QSqlQuery q(db);
    execOrThrow(q, "SELECT \"ID\", \"Path\" FROM \"Folders\"");
    while (q.next())
        if (SameFolderPath(q.value(1).toString(), path))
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

void TDM1::RelocateFolder(int id, const QString &newPath, const QString &failure)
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
    if (!IsValidFolderPath(newPath) || TMailFolders::TypeCodeOfPath(oldPath) != FolderTypeOther)
        throw KorvoError("Invalid folder path");
    QSqlDatabase db = mailConnection();
    StoreTransaction tx(db);
    QSqlQuery q(db);
    execOrThrow(q, "SELECT \"ID\", \"Path\" FROM \"Folders\"");
    QList<QPair<int, QString>> renamed;
    while (q.next()) {
        const QString path = q.value(1).toString();
        if (IsFolderOrBelow(path, oldPath))
            renamed.append({q.value(0).toInt(), newPath + path.mid(oldPath.size())});
        else if (SameFolderPath(path, newPath))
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
    if (TMailFolders::TypeCodeOfPath(path) != FolderTypeOther)
        throw KorvoError("A required folder can not be deleted");
    QSqlDatabase db = mailConnection();
    StoreTransaction tx(db);
    QSqlQuery q(db);
    execOrThrow(q, "SELECT \"ID\", \"Path\" FROM \"Folders\"");
    QList<int> ids;
    while (q.next())
        if (IsFolderOrBelow(q.value(1).toString(), path))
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
    return FolderPathLevels(path).value(FolderPathLevels(path).size() - 1);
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

// --- messages ---------------------------------------------------------------------------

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
    row.received = m.date.isValid() ? m.date : TimeOfFileName(mailFile);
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
    return FileReceivedMessage(filePath, m, folderId, StatusOfFileName(QFileInfo(filePath).fileName()) | ArrivalStatusBits(m),
                               serverCopy);
}

int TDM1::ArrivalStatusBits(const ParsedMessage &message)
{
    int bits = 0;
    if (HasDangerousAttachment(message))
        bits |= MailStatus::Virus;
    if (message.receiptRequested)
        bits |= MailStatus::ReceiptRequested;
    return bits;
}

ReceiveOutcome TDM1::FileReceivedMessage(const QString &sourceFile, const ParsedMessage &m, int folderId, int status,
                                         const ServerCopy *serverCopy)
{
    ReceiveOutcome outcome;
    outcome.folderId = folderId;
    const QString directory = folderDirectory(folderId);
    // A file already in the folder keeps its name but for the status; a download gets a fresh
    // name as it moves in, whose time is the moment of arrival.
    const QString sourceName = QFileInfo(sourceFile).fileName();
    const bool inFolder = QFileInfo(sourceFile).absolutePath() + '/' == directory && IsMailFileName(sourceName);
    QString name = inFolder ? MailFileNameWithStatus(sourceName, status) : QString();
    QSqlDatabase db = mailConnection();
    StoreTransaction tx(db);
    QSqlQuery q(db);
    if (m_doNotSaveDuplicates && !m.to.isEmpty()) {
        const QDateTime received = m.date.isValid() ? m.date
                                   : inFolder           ? TimeOfFileName(name)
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
        name = MoveToNewMailFile(sourceFile, directory, status);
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
            ReplaceFile(directory + name, sourceFile);
        resyncFolders();
        throw;
    }
    ++m_newMessages;
    emit messageAdded(folderId, outcome.messageId);
    if (changed.unread >= 0)
        emit folderUnreadChanged(changed.folderId, changed.unread);
    return outcome;
}

void TDM1::DropReceivedMessage(const QString &filePath, const ServerCopy *serverCopy)
{
    QFile::remove(filePath);
    if (serverCopy)
        rememberServerCopy(mailConnection(), *serverCopy);
}

QSet<QByteArray> TDM1::StoredServerCopies(int account) const
{
    QSqlQuery q(mailConnection());
    q.prepare(QStringLiteral("SELECT \"Key\" FROM \"ServerCopies\" WHERE \"Account\" = ?"));
    q.addBindValue(account);
    execOrThrow(q);
    QSet<QByteArray> keys;
    while (q.next())
        keys.insert(q.value(0).toByteArray());
    return keys;
}

void TDM1::ForgetServerCopies(int account, const QList<QByteArray> &keys)
{
    if (keys.isEmpty())
        return;
    QSqlDatabase db = mailConnection();
    StoreTransaction tx(db);
    QSqlQuery q(db);
    q.prepare(QStringLiteral("DELETE FROM \"ServerCopies\" WHERE \"Account\" = ? AND \"Key\" = ?"));
    for (const QByteArray &key : keys) {
        q.addBindValue(account);
        q.addBindValue(key);
        execOrThrow(q);
    }
    tx.commit();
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
        return AddMessageRow(rowOf(folderId, parseMessage(raw), account, name));
    } catch (...) {
        QFile::remove(directory + name);
        throw;
    }
}

QList<qint64> TDM1::StoreMessages(const QList<NewMessage> &messages, int folderId, int account)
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
            if (!ReplaceFile(pending(name), directory + name))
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
    if (!IsMailFileName(fileName) || !IsValidFolderName(fileName))
        throw KorvoError("Mail file error.");
    const QString directory = folderDirectory(folderId);
    const ParsedMessage m = readMessageFile(directory + fileName);
    return AddMessageRow(rowOf(folderId, m, withAccount ? AccountOfMessage(m) : StoreSchema::NoAccount, fileName));
}

qint64 TDM1::AddMessageRow(const MailRow &row)
{
    if (!IsMailFileName(row.mailFile) || !IsValidFolderName(row.mailFile))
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

void TDM1::SetStatusBits(qint64 messageId, int bits)
{
    changeStatus(messageId, bits, true);
}

void TDM1::ClearStatusBits(qint64 messageId, int bits)
{
    changeStatus(messageId, bits, false);
}

void TDM1::changeStatus(qint64 messageId, int bits, bool set)
{
    const StatusChange change = applyStatusChange({messageId}, bits, set, true);
    for (auto it = change.changedIn.cbegin(); it != change.changedIn.cend(); ++it)
        for (const qint64 id : it.value())
            emit messageChanged(it.key(), id);
    emitUnreadChanges(change.unread);
}

QList<qint64> TDM1::ChangeStatusBits(const QList<qint64> &messageIds, int bits, bool set)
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

TDM1::StatusChange TDM1::applyStatusChange(const QList<qint64> &messageIds, int bits, bool set, bool strict)
{
    if (bits < 0 || bits > 255)
        throw KorvoError("Bad mail file status");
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
        std::optional<QMultiMap<QString, std::pair<qint64, QString>>> links;
        QSet<qint64> seen;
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
                const std::optional<MailRow> real = linkedMessage(oldName);
                if (!real)
                    throw KorvoError("Can not find the mail");
                id = real->id;
                folderId = real->folderId;
                oldName = real->mailFile;
            }
            if (seen.contains(id))
                continue;
            seen.insert(id);
            const int oldStatus = StatusOfFileName(oldName);
            const int newStatus = set ? (oldStatus | bits) : (oldStatus & ~bits);
            if (newStatus == oldStatus)
                continue;
            const QString directory = folderDirectory(folderId);
            const QString newName =
                    linkFile(directory + oldName, directory, MailFileNameWithStatus(oldName, newStatus), newStatus);
            if (newName.isEmpty())
                throw KorvoError("Mail file error.");
            renamed.push_back({id, folderId, directory, oldName, newName});
            unreadDelta[folderId] += int(countsAsUnread(folderId, newStatus)) - int(countsAsUnread(folderId, oldStatus));

            if (!links)
                links = searchResultLinks(q);
            const QByteArray text = (folderPathOf(folderId) + newName).toUtf8();
            for (const auto &[linkId, linkName] : links->values(directory + oldName)) {
                int linkStatus = -1;
                try {
                    linkStatus = StatusOfFileName(linkName);
                } catch (const KorvoError &) {
                }
                if (linkStatus < 0) {
                    rewrite.emplace_back(linkDirectory + linkName, text);
                    change.changedIn[searchResult] << linkId;
                    continue;
                }
                const QString newLinkName = MailFileNameWithStatus(linkName, newStatus);
                QSaveFile file(linkDirectory + newLinkName);
                if (QFile::exists(file.fileName()) || !file.open(QIODevice::WriteOnly) || file.write(text) < 0
                    || !file.commit())
                    throw KorvoError("Mail file error.");
                renamed.push_back({linkId, searchResult, linkDirectory, linkName, newLinkName});
                unreadDelta[searchResult] +=
                        int(countsAsUnread(searchResult, newStatus)) - int(countsAsUnread(searchResult, linkStatus));
            }
        }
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
        for (const Renamed &r : renamed)
            QFile::remove(r.directory + r.newName);
        resyncFolders();
        throw;
    }
    for (const Renamed &r : renamed) {
        QFile::remove(r.directory + r.oldName);
        change.changedIn[r.folderId] << r.id;
    }
    for (const auto &[path, text] : rewrite) {
        QSaveFile file(path);
        if (file.open(QIODevice::WriteOnly) && file.write(text) >= 0)
            file.commit();
    }
    return change;
}

int TDM1::StatusOfRecord(qint64 messageId) const
{
    const std::optional<MailRow> row = LocateMessage(messageId);
    if (!row)
        throw KorvoError("Can not find message id");
    return StatusOfFileName(row->mailFile);
}

void TDM1::MoveMessage(qint64 messageId, int targetFolderId)
{
    const QString targetDirectory = folderDirectory(targetFolderId);
    QSqlDatabase db = mailConnection();
    StoreTransaction tx(db);
    QSqlQuery q(db);
    const auto [folderId, name] = messageLocation(q, messageId);
    if (folderId == targetFolderId)
        return;
    const QString directory = folderDirectory(folderId);
    const int status = StatusOfFileName(name);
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
        if (countsAsUnread(folderId, status))
            changed << adjustUnreadLocked(db, folderId, -1);
        if (countsAsUnread(targetFolderId, status))
            changed << adjustUnreadLocked(db, targetFolderId, 1);
        tx.commit();
    } catch (...) {
        QFile::remove(targetDirectory + newName);
        resyncFolders();
        throw;
    }
    QFile::remove(directory + name);
    emit messageRemoved(folderId, messageId);
    emit messageAdded(targetFolderId, messageId);
    for (const PendingUnread &c : changed)
        if (c.unread >= 0)
            emit folderUnreadChanged(c.folderId, c.unread);
}

void TDM1::DeleteMessage(qint64 messageId)
{
    QSqlDatabase db = mailConnection();
    StoreTransaction tx(db);
    QSqlQuery q(db);
    const auto [folderId, name] = messageLocation(q, messageId);
    const QString path = folderDirectory(folderId) + name;
    // Set aside under a name no listing picks up, so that a failed commit can put it back
    // and a crash after the commit leaves no message file without its row.
    const QString aside = path + ".deleted";
    const bool exists = QFile::exists(path);
    if (exists && MoveFileNoReplace(path, aside) != MoveResult::Moved)
        throw KorvoError("Mail file error.");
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
            MoveFileNoReplace(aside, path);
        resyncFolders();
        throw;
    }
    QFile::remove(aside);
    emit messageRemoved(folderId, messageId);
    if (changed.unread >= 0)
        emit folderUnreadChanged(changed.folderId, changed.unread);
}

std::optional<MailRow> TDM1::linkedMessage(const QString &linkFileName) const
{
    QString realFile;
    try {
        realFile = ReadSearchResultLink(linkFileName);
    } catch (const KorvoError &) {
        return std::nullopt;
    }
    std::optional<MailRow> real = LocateMessageByFile(QFileInfo(realFile).fileName());
    if (!real || messageFilePath(*real) != realFile)
        return std::nullopt;
    return real;
}

void TDM1::emitUnreadChanges(const QList<PendingUnread> &changed)
{
    for (const PendingUnread &c : changed)
        if (c.unread >= 0)
            emit folderUnreadChanged(c.folderId, c.unread);
}

QList<qint64> TDM1::MoveMessages(const QList<qint64> &messageIds, int targetFolderId)
{
    const int searchResult = requiredFolderId(RequiredFolderKind::SearchResult);
    if (targetFolderId == searchResult)
        throw KorvoError("Mail file error.");
    const QString targetDirectory = folderDirectory(targetFolderId);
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
        for (const Placed &p : placed) {
            if (p.linkId == 0)
                continue;
            q.addBindValue(p.linkId);
            execOrThrow(q);
            int linkStatus = 0;
            try {
                linkStatus = StatusOfFileName(p.linkName);
            } catch (const KorvoError &) {
                // A link name without a status byte was never counted as unread.
            }
            if (countsAsUnread(searchResult, linkStatus))
                --unreadDelta[searchResult];
        }
        for (auto it = unreadDelta.cbegin(); it != unreadDelta.cend(); ++it)
            if (it.value() != 0)
                changed << adjustUnreadLocked(db, it.key(), it.value());
        tx.commit();
    } catch (...) {
        for (const Placed &p : placed)
            QFile::remove(targetDirectory + p.newName);
        resyncFolders();
        throw;
    }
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
    if (!moved.isEmpty())
        emit messagesAdded(targetFolderId, moved);
    emitUnreadChanges(changed);
    return moved;
}

QList<qint64> TDM1::DeleteMessages(const QList<qint64> &messageIds)
{
    struct SetAside
    {
        qint64 id;
        int folderId;
        QString path;
        bool existed;
    };
    std::vector<SetAside> aside;
    const auto putBack = [&aside] {
        for (const SetAside &a : aside)
            if (a.existed)
                MoveFileNoReplace(a.path + ".deleted", a.path);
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
            if (!q.next() || seen.contains(id))
                continue;
            seen.insert(id);
            const int folderId = q.value(0).toInt();
            const QString name = q.value(1).toString();
            const QString path = folderDirectory(folderId) + name;
            // Set aside as DeleteMessage does: put back when the commit fails, gone after it.
            const bool existed = QFile::exists(path);
            if (existed && MoveFileNoReplace(path, path + ".deleted") != MoveResult::Moved)
                throw KorvoError("Mail file error.");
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

QList<qint64> TDM1::TrashMessages(int folderId, const QList<qint64> &messageIds)
{
    const int deletedItems = requiredFolderId(RequiredFolderKind::DeletedItems);
    if (folderId != deletedItems)
        return MoveMessages(messageIds, deletedItems);
    return DeleteMessages(messageIds);
}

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

std::optional<MailRow> TDM1::LocateMessageByFile(const QString &mailFile) const
{
    return rowWhere("\"MailFile\" = ?", mailFile);
}

QString TDM1::PreviousCorrespondenceSql()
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
    if (address.isEmpty())
        return rows;
    QSqlQuery q(mailConnection());
    q.setForwardOnly(true);
    q.prepare(PreviousCorrespondenceSql());
    q.bindValue(":address", address);
    q.bindValue(":shown", shownId);
    q.bindValue(":searchResult", requiredFolderId(RequiredFolderKind::SearchResult));
    q.bindValue(":limit", limit);
    execOrThrow(q);
    while (q.next())
        rows << rowFrom(q);
    return rows;
}

QList<MailRow> TDM1::FolderMessages(int folderId, int newest) const
{
    sqlite3 *db = sqliteHandle(mailConnection());
    static const QByteArray all =
            QByteArray(SelectMailColumns) + "WHERE \"FolderId\" = ? ORDER BY \"FolderId\", \"ID\"";
    static const QByteArray newestFirst =
            QByteArray(SelectMailColumns) + "WHERE \"FolderId\" = ? ORDER BY \"FolderId\" DESC, \"ID\" DESC LIMIT ?";
    const QByteArray &sql = newest > 0 ? newestFirst : all;
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &statement, nullptr) != SQLITE_OK)
        throw KorvoError(QString::fromUtf8(sqlite3_errmsg(db)));
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> finalize(statement, sqlite3_finalize);
    sqlite3_bind_int(statement, 1, folderId);
    if (newest > 0)
        sqlite3_bind_int(statement, 2, newest);
    QList<MailRow> rows;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        MailRow &r = rows.emplace_back();
        r.id = sqlite3_column_int64(statement, 0);
        r.folderId = sqlite3_column_int(statement, 1);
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
    if (step != SQLITE_DONE)
        throw KorvoError(QString::fromUtf8(sqlite3_errmsg(db)));
    return rows;
}

QString TDM1::messageFilePath(const MailRow &row) const
{
    return folderDirectory(row.folderId) + row.mailFile;
}

QString TDM1::ReadSearchResultLink(const QString &fileName) const
{
    if (!IsValidFolderName(fileName))
        throw KorvoError("Invalid link file");
    const int searchResult = requiredFolderId(RequiredFolderKind::SearchResult);
    QFile file(folderDirectory(searchResult) + fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw KorvoError("Invalid link file");
    const QString text = QString::fromUtf8(file.read(1024)).trimmed();
    // The text is a folder path and a file name, both in the stored form; anything that
    // would reach outside MailPath is refused.
    const qsizetype cut = text.lastIndexOf('\\');
    const QString folder = text.left(cut + 1);
    const QString name = text.mid(cut + 1);
    if (cut < 0 || !IsValidFolderPath(folder) || !IsMailFileName(name) || !IsValidFolderName(name))
        throw KorvoError("Invalid link file");
    return FolderDirectory(m_mailPath, folder) + name;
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

// --- accounts and addresses ------------------------------------------------------------

void TDM1::LoadAccountNames()
{
    QMap<QString, int> names;
    int defaultId = 0;
    if (m_settingsDb) {
        QSqlQuery q(settingsConnection());
        execOrThrow(q, "SELECT \"ID\", \"Name\", \"Default\" FROM \"Accounts\" ORDER BY \"Name\"");
        while (q.next()) {
            names.insert(q.value(1).toString(), q.value(0).toInt());
            if (q.value(2).toBool())
                defaultId = q.value(0).toInt();
        }
    }
    QMutexLocker lock(&m_accountsMutex);
    m_accountNames = names;
    m_defaultAccountId = defaultId;
}

QString TDM1::AccountNameById(int id) const
{
    QMutexLocker lock(&m_accountsMutex);
    for (auto it = m_accountNames.cbegin(); it != m_accountNames.cend(); ++it)
        if (it.value() == id)
            return it.key();
    return QStringLiteral("Unknown (default)");
}

int TDM1::AccountFromReceivedLine(const QByteArray &line) const
{
    QMutexLocker lock(&m_accountsMutex);
    if (line.startsWith(AccountLinePrefix)) {
        const QString name = QString::fromUtf8(line.mid(qstrlen(AccountLinePrefix))).trimmed();
        const auto it = m_accountNames.constFind(name);
        if (it != m_accountNames.cend())
            return it.value();
    }
    return m_defaultAccountId;
}

int TDM1::AccountOfMessage(const ParsedMessage &message) const
{
    return AccountFromReceivedLine(message.firstLine);
}

int TDM1::defaultAccountId() const
{
    QMutexLocker lock(&m_accountsMutex);
    return m_defaultAccountId;
}

void TDM1::LoadAddressCompletionList()
{
    QStringList list;
    if (m_settingsDb) {
        QSqlQuery q(settingsConnection());
        auto collect = [&](const char *sql) {
            execOrThrow(q, sql);
            while (q.next()) {
                const QString text = q.value(0).toString();
                if (text.contains('@') && text.contains('.') && !list.contains(text))
                    list << text;
            }
        };
        collect("SELECT \"UserMailAddress\" FROM \"Accounts\" ORDER BY \"Name\"");
        collect("SELECT i.\"Text\" FROM \"Addresses\" a JOIN \"AddressesItems\" i ON i.\"AddressId\" = a.\"ID\" "
                "ORDER BY a.\"GroupId\", a.\"ID\", i.\"Id\"");
    }
    QMutexLocker lock(&m_accountsMutex);
    m_addressCompletion = list;
}

QStringList TDM1::addressCompletionList() const
{
    QMutexLocker lock(&m_accountsMutex);
    return m_addressCompletion;
}

// --- send/receive runs -------------------------------------------------------------------

void TDM1::setTransferWorkerFactory(TransferWorkerFactory factory)
{
    m_workerFactory = std::move(factory);
}

QString TDM1::runLockFilePath() const
{
    return m_mailPath + QLatin1String(RunLockFile);
}

bool TDM1::IsTransferRunning() const
{
    if (m_transferRunning)
        return true;
    if (m_mailPath.isEmpty())
        return false;
    QLockFile probe(runLockFilePath());
    if (!probe.tryLock(0))
        return true;
    probe.unlock();
    return false;
}

bool TDM1::StartTransfer(const TransferRequest &request)
{
    // Test and mark in one step on the main thread: two quick calls start one run.
    if (m_transferRunning || !isMailDatabaseOpen() || !m_workerFactory)
        return false;
    auto lock = std::make_unique<QLockFile>(runLockFilePath());
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0))
        return false;
    QThread *worker = m_workerFactory(request);
    if (!worker)
        return false;
    m_runLock = std::move(lock);
    m_transferRunning = true;
    m_worker = worker;
    m_newMessages = 0;
    const bool silent = request.silent();
    connect(worker, &QThread::finished, this, [this, silent] { TransferFinished(silent); });
    emit transferStarted(request);
    worker->start();
    return true;
}

void TDM1::TransferFinished(bool silent)
{
    // StopTransferAndWait may already have finished the run.
    if (!m_worker)
        return;
    m_worker->deleteLater();
    m_worker = nullptr;
    m_runLock.reset();
    m_transferRunning = false;
    emit transferFinished(m_newMessages, silent);
}

void TDM1::StartTransfer(bool send, bool receive, bool previewOnly, bool previewFirst, bool showStatus)
{
    StartTransfer(TransferRequest{send, receive, previewOnly, previewFirst, showStatus});
}

void TDM1::StopTransferAndWait()
{
    if (!m_worker)
        return;
    m_worker->requestInterruption();
    m_worker->wait();
    TransferFinished(true);
}

int TDM1::AccountCount()
{
    if (!m_settingsDb)
        return 0;
    QSqlQuery q(settingsConnection());
    execOrThrow(q, "SELECT COUNT(*) FROM \"Accounts\"");
    return q.next() ? q.value(0).toInt() : 0;
}

int TDM1::InboxUnreadCount()
{
    QMutexLocker lock(&m_foldersMutex);
    const int index = m_folders.IndexOfPath(QString::fromLatin1(TReqFolder[int(RequiredFolderKind::Inbox)].path));
    return index < 0 ? 0 : m_folders.at(index).UnreadMails;
}

void TDM1::EmptyDeletedItems()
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
    q.prepare("UPDATE \"Folders\" SET \"UnreadMails\" = 0 WHERE \"ID\" = ?");
    q.addBindValue(folderId);
    execOrThrow(q);
    {
        QMutexLocker lock(&m_foldersMutex);
        m_folders.FolderById(folderId).UnreadMails = 0;
    }
    tx.commit();
    // Rows first, then files: a file left by a failed removal has no row, which a rebuild
    // brings back rather than a row without its file.
    const QDir dir(folderDirectory(folderId));
    for (const QString &name : dir.entryList({QStringLiteral("*.kvf")}, QDir::Files | QDir::Hidden))
        QFile::remove(dir.filePath(name));
    emit folderUnreadChanged(folderId, 0);
    emit foldersChanged();
}
