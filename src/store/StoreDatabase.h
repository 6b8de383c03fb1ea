#pragma once

#include <QSqlDatabase>
#include <QString>

#include <memory>

// One SQLite database file, reached through one QtSql connection per thread: a connection
// may only be used by the thread that opened it. A connection opened by a QThread is
// removed when that thread finishes.
class StoreDatabase
{
public:
    explicit StoreDatabase(const QString &filePath);
    ~StoreDatabase();
    StoreDatabase(const StoreDatabase &) = delete;
    StoreDatabase &operator=(const StoreDatabase &) = delete;

    const QString &filePath() const { return m_filePath; }

    // The calling thread's connection, opened on first use (WAL, busy time-out).
    // Throws KorvoError when the file cannot be opened.
    QSqlDatabase connection() const;

    // Closes and removes every connection of this database (all threads must be done with it).
    void closeAll();

private:
    struct Connections;
    QString m_filePath;
    std::shared_ptr<Connections> m_connections;
};

// Runs a write transaction on the calling thread's connection: BEGIN IMMEDIATE takes the
// write lock at once, so two writers wait for each other (busy time-out) instead of failing
// on a lock upgrade. Rolled back unless commit() succeeded.
class StoreTransaction
{
public:
    explicit StoreTransaction(QSqlDatabase db);
    ~StoreTransaction();
    StoreTransaction(const StoreTransaction &) = delete;
    StoreTransaction &operator=(const StoreTransaction &) = delete;

    void commit();

private:
    QSqlDatabase m_db;
    bool m_open = false;
};
