#pragma once

#include <QString>

struct sqlite3;

// A consistent copy of one SQLite database, made with SQLite's online backup while other
// connections go on using it. Its own connections on the file, apart from QtSql's.
class DatabaseSnapshot
{
public:
    explicit DatabaseSnapshot(const QString &databaseFile);
    ~DatabaseSnapshot();
    DatabaseSnapshot(const DatabaseSnapshot &) = delete;
    DatabaseSnapshot &operator=(const DatabaseSnapshot &) = delete;

    // Takes the database's write lock (waiting for a writer at most a few seconds) and
    // holds it until unlock(): no other connection writes meanwhile, readers go on.
    void lockForWriting();
    void unlock();
    // Writes the copy to `copyFile` (replaced). Throws KorvoError.
    void copyTo(const QString &copyFile);

private:
    QString m_file;
    sqlite3 *m_db = nullptr;
    bool m_locked = false;
};
