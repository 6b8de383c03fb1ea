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

QString SqlBlacklistHostTable::nameOf(int id)
{
    QSqlQuery q(m_connection());
    q.prepare(QStringLiteral("SELECT \"Name\" FROM \"BlacklistHosts\" WHERE \"ID\" = ?"));
    q.addBindValue(id);
    return q.exec() && q.next() ? q.value(0).toString() : QString::number(id);
}

BlacklistCheck::BlacklistCheck(BlacklistHostTable &table, const DnsServerAddress &server, int timeoutMs)
    : m_table(table), m_server(server), m_timeoutMs(timeoutMs)
{
}

void BlacklistCheck::run(const QStringList &entries, bool allLists, const std::function<bool()> &cancelled,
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
                const QString name = blacklistQueryName(address, h.address);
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
    QList<QString> toAsk;
    QList<int> askedIndex;
    for (int i = 0; i < names.size(); ++i) {
        const auto known = m_answers.constFind(names.at(i).toLower());
        if (known != m_answers.constEnd()) {
            state[i] = *known ? Listed : NotListed;
        } else {
            toAsk << names.at(i);
            askedIndex << i;
        }
    }
    int reported = 0;   // entries whose results went out

    auto stateOf = [&](const QString &address, const BlacklistHost &h) -> char {
        const QString name = blacklistQueryName(address, h.address);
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

    if (m_serverSilent) {
        for (int i : askedIndex)
            state[i] = NotListed;
        toAsk.clear();
    }
    report();
    if (toAsk.isEmpty())
        return;
    BlacklistResolver resolver(m_server, m_timeoutMs);
    bool stopped = false;
    // A server whose first queries time out before it sent one reply is silent: the queries
    // not yet sent are not sent (they count as not listed), so a run waits for it once and
    // not once per wave of queries.
    const auto silentOrCancelled = [&] {
        return (cancelled && cancelled()) || (resolver.replies() == 0 && resolver.timeouts() > 0);
    };
    resolver.resolve(toAsk, silentOrCancelled, [&](int index, bool listed) {
        stopped = stopped || (cancelled && cancelled());
        const int i = askedIndex.at(index);
        state[i] = listed ? Listed : NotListed;
        // An answer cut short by a cancel is not an answer.
        if (stopped)
            return;
        m_answers.insert(names.at(i).toLower(), listed);
        report();
    });
    m_serverSilent = !stopped && resolver.replies() == 0 && resolver.timeouts() > 0;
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
    BlacklistCheck check(*m_table, m_server, m_timeoutMs);
    check.run(m_entries, m_allLists, [this] { return isInterruptionRequested(); },
              [this](int entry, int listId) { emit blackholeResult(entry, listId); });
}
