#include "search/MailIndex.h"

#include "shell/KorvoError.h"
#include "store/MailFileName.h"

#include <QFile>
#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

// Bumped when the table's columns or tokenizer change; an index of another layout is made afresh.
constexpr int MailIndexLayout = 4;

void execIndexOrThrow(QSqlQuery &q, const QString &sql = {})
{
    const bool ok = sql.isEmpty() ? q.exec() : q.exec(sql);
    if (!ok)
        throw KorvoError(QStringLiteral("Mail index: %1").arg(q.lastError().text()));
}

// The query for a text: each of its three-character pieces, as an FTS5 string (quotes
// doubled, so nothing in the text is read as query syntax), all required, in the column
// when one is named. An index without positions takes no phrases, only single pieces.
QString ftsPieces(const QString &column, const QString &text)
{
    const QList<uint> points = text.toUcs4();
    QStringList pieces;
    for (qsizetype i = 0; i + 3 <= points.size(); ++i) {
        QString piece = QString::fromUcs4(reinterpret_cast<const char32_t *>(points.constData() + i), 3);
        piece.replace(u'"', QStringLiteral("\"\""));
        pieces << (column.isEmpty() ? QString() : column + QStringLiteral(" : ")) + u'"' + piece + u'"';
    }
    pieces.removeDuplicates();
    return pieces.join(QStringLiteral(" AND "));
}

} // namespace

MailIndex::MailIndex(const QString &mailPath)
    : m_db(std::make_shared<StoreDatabase>(fileNameIn(mailPath)))
{
}

std::shared_ptr<StoreDatabase> MailIndex::database() const
{
    QMutexLocker lock(&m_dbMutex);
    return m_db;
}

QString MailIndex::filePath() const
{
    return database()->filePath();
}

void MailIndex::moveTo(const QString &mailPath)
{
    auto moved = std::make_shared<StoreDatabase>(fileNameIn(mailPath));
    QMutexLocker lock(&m_dbMutex);
    // The old file's connections close once the last search using them is done.
    m_db = std::move(moved);
}

QString MailIndex::fileNameIn(const QString &mailPath)
{
    QString path = mailPath;
    if (!path.endsWith(u'/'))
        path += u'/';
    return path + QStringLiteral("MailIndex.db");
}

bool MailIndex::canLookUp(const QString &text)
{
    return text.toUcs4().size() >= ShortestLookup;
}

bool MailIndex::looksSound() const
{
    try {
        const std::shared_ptr<StoreDatabase> database = this->database();
        QSqlQuery q(database->connection());
        if (!q.exec("PRAGMA quick_check") || !q.next() || q.value(0).toString() != QLatin1String("ok"))
            return false;
        if (!q.exec("SELECT \"Value\" FROM \"IndexState\" WHERE \"Key\" = 'Layout'") || !q.next()
            || q.value(0).toInt() != MailIndexLayout)
            return false;
        return q.exec("SELECT rowid FROM \"MailText\" LIMIT 1") && q.exec("SELECT \"Id\" FROM \"IndexedFile\" LIMIT 1");
    } catch (const KorvoError &) {
        return false;
    }
}

void MailIndex::create() const
{
    const std::shared_ptr<StoreDatabase> database = this->database();
    QSqlDatabase db = database->connection();
    StoreTransaction tx(db);
    QSqlQuery q(db);
    // Three-character pieces make any substring of three or more characters findable, as
    // the plain text search of the find window finds it. Without positions (detail=column) a
    // text matches when all its pieces occur, in any order: a few more candidates, which the
    // search reads anyway, for an index a fraction of the size.
    execIndexOrThrow(q, "CREATE VIRTUAL TABLE \"MailText\" USING fts5(\"Sender\", \"Recipients\", \"Subject\", "
                        "\"Body\", tokenize = 'trigram', detail = column)");
    // Which file each entry was read from, in a plain table: every search reads all of it,
    // and reading it from the text table's own store costs several times as much.
    execIndexOrThrow(q, "CREATE TABLE \"IndexedFile\" (\"Id\" INTEGER PRIMARY KEY, \"FileKey\" TEXT)");
    execIndexOrThrow(q, "CREATE TABLE \"IndexState\" (\"Key\" TEXT PRIMARY KEY, \"Value\" TEXT)");
    q.prepare("INSERT INTO \"IndexState\" (\"Key\", \"Value\") VALUES ('Layout', ?)");
    q.addBindValue(MailIndexLayout);
    execIndexOrThrow(q);
    tx.commit();
}

bool MailIndex::open()
{
    if (QFile::exists(filePath()) && looksSound())
        return false;
    discard();
    create();
    return true;
}

void MailIndex::discard()
{
    const std::shared_ptr<StoreDatabase> database = this->database();
    database->closeAll();
    for (const char *suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(database->filePath() + QLatin1String(suffix));
}

QString MailIndex::fileKey(const QString &mailFile)
{
    return IsMailFileName(mailFile) ? mailFile.mid(6) : mailFile;
}

QHash<qint64, QString> MailIndex::indexed() const
{
    const std::shared_ptr<StoreDatabase> database = this->database();
    QSqlQuery q(database->connection());
    q.setForwardOnly(true);
    execIndexOrThrow(q, "SELECT \"Id\", \"FileKey\" FROM \"IndexedFile\"");
    QHash<qint64, QString> ids;
    while (q.next())
        ids.insert(q.value(0).toLongLong(), q.value(1).toString());
    return ids;
}

QSet<qint64> MailIndex::indexedIds() const
{
    const QHash<qint64, QString> all = indexed();
    return QSet<qint64>(all.keyBegin(), all.keyEnd());
}

QSet<qint64> MailIndex::matches(const QString &column, const QString &text) const
{
    if (!canLookUp(text))
        return {};
    const std::shared_ptr<StoreDatabase> database = this->database();
    QSqlQuery q(database->connection());
    q.setForwardOnly(true);
    q.prepare("SELECT rowid FROM \"MailText\" WHERE \"MailText\" MATCH ?");
    q.addBindValue(ftsPieces(column, text));
    execIndexOrThrow(q);
    QSet<qint64> ids;
    while (q.next())
        ids.insert(q.value(0).toLongLong());
    return ids;
}

QSet<qint64> MailIndex::bodyMatches(const QString &text) const
{
    return matches(QStringLiteral("Body"), text);
}

QSet<qint64> MailIndex::anyMatches(const QString &text) const
{
    return matches(QString(), text);
}

void MailIndex::store(const QList<MailIndexEntry> &entries)
{
    if (entries.isEmpty())
        return;
    const std::shared_ptr<StoreDatabase> database = this->database();
    QSqlDatabase db = database->connection();
    StoreTransaction tx(db);
    QSqlQuery drop(db);
    drop.prepare("DELETE FROM \"MailText\" WHERE rowid = ?");
    QSqlQuery insert(db);
    insert.prepare("INSERT INTO \"MailText\" (rowid, \"Sender\", \"Recipients\", \"Subject\", \"Body\") "
                   "VALUES (?, ?, ?, ?, ?)");
    QSqlQuery file(db);
    file.prepare("INSERT OR REPLACE INTO \"IndexedFile\" (\"Id\", \"FileKey\") VALUES (?, ?)");
    for (const MailIndexEntry &e : entries) {
        drop.addBindValue(e.id);
        execIndexOrThrow(drop);
        insert.addBindValue(e.id);
        insert.addBindValue(e.sender);
        insert.addBindValue(e.recipients);
        insert.addBindValue(e.subject);
        insert.addBindValue(e.body);
        execIndexOrThrow(insert);
        file.addBindValue(e.id);
        file.addBindValue(e.fileKey);
        execIndexOrThrow(file);
    }
    tx.commit();
}

void MailIndex::remove(const QList<qint64> &ids)
{
    if (ids.isEmpty())
        return;
    const std::shared_ptr<StoreDatabase> database = this->database();
    QSqlDatabase db = database->connection();
    StoreTransaction tx(db);
    QSqlQuery drop(db);
    drop.prepare("DELETE FROM \"MailText\" WHERE rowid = ?");
    QSqlQuery file(db);
    file.prepare("DELETE FROM \"IndexedFile\" WHERE \"Id\" = ?");
    for (const qint64 id : ids) {
        drop.addBindValue(id);
        execIndexOrThrow(drop);
        file.addBindValue(id);
        execIndexOrThrow(file);
    }
    tx.commit();
}
