#include "store/StoreDatabase.h"

#include "shell/KorvoError.h"

#include <QMutex>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <atomic>

namespace {

// How long a writer waits for another connection's write lock before giving up.
constexpr int BusyTimeoutMs = 30000;

std::atomic<int> nextDatabaseId{1};

// Closes the connection too; safe from another thread once its own thread is done with it.
void removeConnection(const QString &name)
{
    QSqlDatabase::removeDatabase(name);
}

} // namespace

struct StoreDatabase::Connections
{
    QMutex mutex;
    QSet<QString> names;
    int id = nextDatabaseId++;
};

StoreDatabase::StoreDatabase(const QString &filePath)
    : m_filePath(filePath), m_connections(std::make_shared<Connections>())
{
}

StoreDatabase::~StoreDatabase()
{
    closeAll();
}

QSqlDatabase StoreDatabase::connection() const
{
    QThread *thread = QThread::currentThread();
    const QString name = QStringLiteral("korvo-db%1-thread%2")
                                 .arg(m_connections->id)
                                 .arg(reinterpret_cast<quintptr>(thread), 0, 16);
    if (QSqlDatabase::contains(name))
        return QSqlDatabase::database(name, false);

    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
    db.setDatabaseName(m_filePath);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(BusyTimeoutMs));
    if (!db.open()) {
        const QString error = db.lastError().text();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
        throw KorvoError(QStringLiteral("Can not open database %1: %2").arg(m_filePath, error));
    }
    QSqlQuery pragma(db);
    pragma.exec("PRAGMA journal_mode=WAL");
    pragma.exec("PRAGMA synchronous=NORMAL");
    {
        QMutexLocker lock(&m_connections->mutex);
        m_connections->names.insert(name);
    }
    // A worker thread's connection goes with the thread (finished is emitted on the thread).
    std::weak_ptr<Connections> weak = m_connections;
    QObject::connect(thread, &QThread::finished, thread, [weak, name] {
        auto connections = weak.lock();
        if (!connections)
            return;
        {
            QMutexLocker lock(&connections->mutex);
            if (!connections->names.remove(name))
                return;
        }
        removeConnection(name);
    }, Qt::DirectConnection);
    return db;
}

void StoreDatabase::closeAll()
{
    QSet<QString> names;
    {
        QMutexLocker lock(&m_connections->mutex);
        names.swap(m_connections->names);
    }
    for (const QString &name : names)
        removeConnection(name);
}

StoreTransaction::StoreTransaction(QSqlDatabase db)
    : m_db(db)
{
    QSqlQuery query(m_db);
    if (!query.exec("BEGIN IMMEDIATE"))
        throw KorvoError(query.lastError().text());
    m_open = true;
}

StoreTransaction::~StoreTransaction()
{
    if (m_open) {
        QSqlQuery query(m_db);
        query.exec("ROLLBACK");
    }
}

void StoreTransaction::commit()
{
    QSqlQuery query(m_db);
    if (!query.exec("COMMIT"))
        throw KorvoError(query.lastError().text());
    m_open = false;
}
