#include "backup/DatabaseSnapshot.h"

#include "shell/KorvoError.h"

#include <QFile>

#include <sqlite3.h>

namespace {

constexpr int BusyWaitMs = 10000;

[[noreturn]] void throwSqlite(const QString &file, sqlite3 *db)
{
    throw KorvoError(QStringLiteral("Could not copy the database %1: %2")
                         .arg(file, db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory")));
}

} // namespace

DatabaseSnapshot::DatabaseSnapshot(const QString &databaseFile) : m_file(databaseFile)
{
    // Read-write, but never created: a missing database is an error here.
    if (sqlite3_open_v2(QFile::encodeName(databaseFile).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        throwSqlite(databaseFile, m_db);
    sqlite3_busy_timeout(m_db, BusyWaitMs);
}

DatabaseSnapshot::~DatabaseSnapshot()
{
    unlock();
    sqlite3_close_v2(m_db);
}

void DatabaseSnapshot::lockForWriting()
{
    if (sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        throwSqlite(m_file, m_db);
    m_locked = true;
}

void DatabaseSnapshot::unlock()
{
    if (m_locked)
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    m_locked = false;
}

void DatabaseSnapshot::copyTo(const QString &copyFile)
{
    // SQLite refuses to copy from a connection that holds the write lock, so the copy reads
    // through a connection of its own; the lock keeps what it reads unchanged.
    sqlite3 *source = nullptr;
    const int sourceOpened = sqlite3_open_v2(QFile::encodeName(m_file).constData(), &source, SQLITE_OPEN_READONLY, nullptr);
    struct SourceCloser { sqlite3 *db; ~SourceCloser() { sqlite3_close_v2(db); } } sourceCloser{source};
    if (sourceOpened != SQLITE_OK)
        throwSqlite(m_file, source);
    sqlite3_busy_timeout(source, BusyWaitMs);
    QFile::remove(copyFile);
    sqlite3 *copy = nullptr;
    const int opened = sqlite3_open_v2(QFile::encodeName(copyFile).constData(), &copy,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    struct Closer { sqlite3 *db; ~Closer() { sqlite3_close_v2(db); } } closer{copy};
    if (opened != SQLITE_OK)
        throwSqlite(copyFile, copy);
    sqlite3_backup *backup = sqlite3_backup_init(copy, "main", source, "main");
    if (!backup)
        throwSqlite(copyFile, copy);
    int rc = SQLITE_OK;
    int waits = 0;
    // All pages in one step: the copy is of one moment even while others write.
    do {
        rc = sqlite3_backup_step(backup, -1);
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
            if (++waits * 50 > BusyWaitMs)
                break;
            sqlite3_sleep(50);
        }
    } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE)
        throwSqlite(copyFile, copy);
    // The copy stands alone: no write-ahead log beside it.
    if (sqlite3_exec(copy, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr) != SQLITE_OK)
        throwSqlite(copyFile, copy);
}
