#include "spam/Blackhole.h"

#include "shell/Diverse.h"

#include <QHash>
#include <QSqlQuery>
#include <QVariant>

SqlBlacklistHostTable::SqlBlacklistHostTable(std::function<QSqlDatabase()> connection)
    : m_connection(std::move(connection))
{
}

QList<BlacklistHost> SqlBlacklistHostTable::activeHosts()
{
    QList<BlacklistHost> hosts;
    QSqlQuery q(m_connection());
    if (!q.exec(QStringLiteral("SELECT \"ID\", \"Name\", \"Address\" FROM \"BlacklistHosts\" "
                               "WHERE \"Active\" <> 0 ORDER BY \"Name\", \"ID\"")))
        return hosts;
    while (q.next())
        hosts << BlacklistHost{q.value(0).toInt(), q.value(1).toString(), q.value(2).toString()};
    return hosts;
}

void SqlBlacklistHostTable::addHit(int id)
{
    QSqlQuery q(m_connection());
    q.prepare(QStringLiteral("UPDATE \"BlacklistHosts\" SET \"BlockCount\" = COALESCE(\"BlockCount\", 0) + 1 "
                             "WHERE \"ID\" = ?"));
    q.addBindValue(id);
    q.exec();
}

TBlacklistCheck::TBlacklistCheck(BlacklistHostTable &table, const DnsServerAddress &server, int timeoutMs)
    : m_table(table), m_server(server), m_timeoutMs(timeoutMs)
{
}

void TBlacklistCheck::run(const QStringList &entries, bool allLists, const std::function<bool()> &cancelled,
                          const std::function<void(int, int)> &hit)
{
    const QList<BlacklistHost> hosts = m_table.activeHosts();
    // Per entry, its queryable addresses; per (address, list), the index of its query.
    QList<QStringList> addresses;
    QList<QString> names;
    QHash<QString, int> queryOf;    // query name -> index into names
    for (const QString &entry : entries) {
        QStringList list;
        for (const QString &a : entry.split(u',', Qt::SkipEmptyParts)) {
            const QString address = a.trimmed();
            if (!IsIPv4Address(address) || address.startsWith(QLatin1String("127.")))
                continue;
            list << address;
            for (const BlacklistHost &h : hosts) {
                const QString name = BlacklistQueryName(address, h.address);
                if (!name.isEmpty() && !queryOf.contains(name.toLower())) {
                    queryOf.insert(name.toLower(), int(names.size()));
                    names << name;
                }
            }
        }
        addresses << list;
    }
    enum : char { Open, Listed, NotListed };
    QByteArray state(names.size(), Open);
    int reported = 0;   // entries whose results went out

    auto stateOf = [&](const QString &address, const BlacklistHost &h) -> char {
        const QString name = BlacklistQueryName(address, h.address);
        return name.isEmpty() ? char(NotListed) : state.at(queryOf.value(name.toLower()));
    };
    // Reports the entries from `reported` on whose answers are all in, in entry order.
    auto report = [&] {
        while (reported < addresses.size()) {
            const QStringList &list = addresses.at(reported);
            for (const QString &address : list)
                for (const BlacklistHost &h : hosts)
                    if (stateOf(address, h) == Open)
                        return;
            for (const QString &address : list) {
                for (const BlacklistHost &h : hosts) {
                    if (stateOf(address, h) != Listed)
                        continue;
                    m_table.addHit(h.id);
                    hit(reported, h.id);
                    if (!allLists)
                        break;
                }
            }
            ++reported;
        }
    };

    BlacklistResolver resolver(m_server, m_timeoutMs);
    report();
    resolver.resolve(names, cancelled, [&](int index, bool listed) {
        state[index] = listed ? Listed : NotListed;
        if (!(cancelled && cancelled()))
            report();
    });
}

TBlackholeThread::TBlackholeThread(std::shared_ptr<BlacklistHostTable> table, const DnsServerAddress &server,
                                   bool allLists, const QStringList &entries, int timeoutMs, QObject *parent)
    : QThread(parent), m_table(std::move(table)), m_server(server), m_allLists(allLists), m_entries(entries),
      m_timeoutMs(timeoutMs)
{
}

TBlackholeThread::~TBlackholeThread()
{
    requestInterruption();
    wait();
}

void TBlackholeThread::run()
{
    struct FinishedSignal
    {
        TBlackholeThread *thread;
        ~FinishedSignal() { emit thread->blackholeResult(BlackholeFinished, 0); }
    } finished{this};
    TBlacklistCheck check(*m_table, m_server, m_timeoutMs);
    check.run(m_entries, m_allLists, [this] { return isInterruptionRequested(); },
              [this](int entry, int listId) { emit blackholeResult(entry, listId); });
}
