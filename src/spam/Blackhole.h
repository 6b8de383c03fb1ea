#pragma once

#include "spam/BlacklistDns.h"

#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>
#include <memory>

// One row of BlacklistHosts that is queried.
struct BlacklistHost
{
    int id = 0;
    QString name;
    QString address;    // the DNS zone
};

// What the blacklist check needs of the BlacklistHosts table. Called on the checking thread.
class BlacklistHostTable
{
public:
    virtual ~BlacklistHostTable() = default;
    // The rows whose Active is set, in table order (by Name).
    virtual QList<BlacklistHost> activeHosts() = 0;
    // Adds one to the row's BlockCount in one short write.
    virtual void addHit(int id) = 0;
};

// The table in the settings database; `connection` gives the calling thread's connection
// (TDM1::settingsConnection).
class SqlBlacklistHostTable : public BlacklistHostTable
{
public:
    explicit SqlBlacklistHostTable(std::function<QSqlDatabase()> connection);
    QList<BlacklistHost> activeHosts() override;
    void addHit(int id) override;
    // The Name of the row with that ID, for showing a hit; the ID itself when the row is gone.
    QString nameOf(int id);

private:
    std::function<QSqlDatabase()> m_connection;
};

// The check of a list of entries (one per message, each a sender address list "a,b,")
// against the active blacklists. All queries of a run go out at once, each (address, zone)
// only once per run; the results are then taken in entry order exactly as if each
// address had been walked through the lists one by one. In first-hit mode an address stops
// at the first list naming it and the entry reports that list once per address; in
// all-lists mode every list naming it is reported. Every hit adds one to that list's
// BlockCount. Loopback and malformed addresses are never queried. Answers are kept for
// the life of the object, so later runs on it (the entries of one receive run, one at a
// time) ask each (address, zone) only once. A server that lets the first queries of a run time
// out without sending one reply counts as silent: the rest of that run is not sent to it, and
// later runs on the object do not wait for it again.
class BlacklistCheck
{
public:
    BlacklistCheck(BlacklistHostTable &table, const DnsServerAddress &server, int timeoutMs);

    void run(const QStringList &entries, bool allLists, const std::function<bool()> &cancelled,
             const std::function<void(int entry, int listId)> &hit);

private:
    BlacklistHostTable &m_table;
    DnsServerAddress m_server;
    int m_timeoutMs;
    QHash<QString, bool> m_answers;   // lower-case query name -> listed
    bool m_serverSilent = false;
};

// `TBlackholeThread`: the check on a thread of its own. Results arrive as queued
// blackholeResult(entry, listId) signals, and blackholeResult(BlackholeFinished, 0) once
// it ends for any reason. requestInterruption() stops it within about one time-out.
class TBlackholeThread : public QThread
{
    Q_OBJECT
public:
    static constexpr int BlackholeFinished = 0xFFFF;

    TBlackholeThread(std::shared_ptr<BlacklistHostTable> table, const DnsServerAddress &server, bool allLists,
                     const QStringList &entries, int timeoutMs, QObject *parent = nullptr);
    ~TBlackholeThread() override;

signals:
    void blackholeResult(int entry, int listId);

protected:
    void run() override;

private:
    std::shared_ptr<BlacklistHostTable> m_table;
    DnsServerAddress m_server;
    bool m_allLists;
    QStringList m_entries;
    int m_timeoutMs;
};
