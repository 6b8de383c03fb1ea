// The blacklist check against rbldnsd and against a DNS responder that answers wrongly.
#include "common/TestEnv.h"
#include "shell/SysVar.h"
#include "spam/Blackhole.h"
#include "spam/SpamCheck.h"
#include "store/MailFileName.h"
#include "store/StoreSchema.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

using korvo::test::TestEnv;

namespace {

class MemoryHostTable : public BlacklistHostTable
{
public:
    explicit MemoryHostTable(QList<BlacklistHost> hosts) : m_hosts(std::move(hosts)) {}
    QList<BlacklistHost> activeHosts() override { return m_hosts; }
    void addHit(int id) override
    {
        QMutexLocker lock(&m_mutex);
        ++m_counts[id];
    }
    int count(int id)
    {
        QMutexLocker lock(&m_mutex);
        return m_counts.value(id);
    }

private:
    QList<BlacklistHost> m_hosts;
    QMutex m_mutex;
    QHash<int, int> m_counts;
};

using Hits = QList<QPair<int, int>>;

Hits runCheck(BlacklistHostTable &table, const DnsServerAddress &server, const QStringList &entries, bool allLists)
{
    Hits hits;
    BlacklistCheck check(table, server, WorkingValues::DnsQueryTimeoutMs);
    check.run(entries, allLists, {}, [&](int entry, int id) { hits << qMakePair(entry, id); });
    return hits;
}

// The responder of hostile_dns.py, for the life of one test.
class HostileDns
{
public:
    HostileDns()
    {
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        {QStringLiteral(KORVO_TEST_DATA_DIR "/hostile_dns.py")});
        if (m_process.waitForStarted(5000) && m_process.waitForReadyRead(10000))
            m_port = quint16(m_process.readLine().trimmed().toUInt());
    }
    ~HostileDns()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    DnsServerAddress server() const { return {QStringLiteral("127.0.0.1"), m_port}; }
    bool isRunning() const { return m_port != 0; }

private:
    QProcess m_process;
    quint16 m_port = 0;
};

} // namespace

class TestBlacklist : public QObject
{
    Q_OBJECT

private slots:
    void queryName_data();
    void queryName();
    void parseServer_data();
    void parseServer();
    void serverFromResolvConf();

    void hostileReplies_data();
    void hostileReplies();
    void cancelEndsWithinATimeout();
    void silentServerWaitedForOncePerCheck();
    void silentServerCostsOneWaveInALongRun();

    void rbldnsdListsOnlyListedRelays();
    void allListsModeReportsEveryList();
    void loopbackNeverQueried();
    void hitsRaiseBlockCountInTheTable();
};

void TestBlacklist::queryName_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QString>("name");
    QTest::newRow("reversed") << "192.0.2.1" << "bl.example" << "1.2.0.192.bl.example";
    QTest::newRow("dots around zone") << "10.20.30.40" << ".bl.example." << "40.30.20.10.bl.example";
    QTest::newRow("not an address") << "192.0.2" << "bl.example" << "";
    QTest::newRow("name") << "mail.example" << "bl.example" << "";
    QTest::newRow("empty zone") << "192.0.2.1" << " " << "";
}

void TestBlacklist::queryName()
{
    QFETCH(QString, address);
    QFETCH(QString, zone);
    QFETCH(QString, name);
    QCOMPARE(blacklistQueryName(address, zone), name);
}

void TestBlacklist::parseServer_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::newRow("v4") << "192.0.2.53" << true << "192.0.2.53" << 53;
    QTest::newRow("v4 port") << " 127.0.0.1:5353 " << true << "127.0.0.1" << 5353;
    QTest::newRow("v6 bare") << "::1" << true << "::1" << 53;
    QTest::newRow("v6 port") << "[::1]:5300" << true << "::1" << 5300;
    QTest::newRow("host name") << "dns.example:53" << false << "" << 0;
    QTest::newRow("port zero") << "127.0.0.1:0" << false << "" << 0;
    QTest::newRow("port too big") << "127.0.0.1:70000" << false << "" << 0;
    QTest::newRow("port text") << "127.0.0.1:x" << false << "" << 0;
    QTest::newRow("empty") << "" << false << "" << 0;
}

void TestBlacklist::parseServer()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    const auto server = parseDnsServer(text);
    QCOMPARE(server.has_value(), valid);
    if (valid) {
        QFETCH(QString, host);
        QFETCH(int, port);
        QCOMPARE(server->host, host);
        QCOMPARE(int(server->port), port);
    }
}

void TestBlacklist::serverFromResolvConf()
{
    QTemporaryDir dir;
    const QString conf = dir.filePath(QStringLiteral("resolv.conf"));
    QFile file(conf);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("# local\nsearch example\nnameserver 192.0.2.53\nnameserver 192.0.2.54\n");
    file.close();
    QCOMPARE(blacklistDnsServer(QString(), conf), (DnsServerAddress{QStringLiteral("192.0.2.53"), 53}));
    QCOMPARE(blacklistDnsServer(QStringLiteral("127.0.0.1:31310"), conf),
             (DnsServerAddress{QStringLiteral("127.0.0.1"), 31310}));
    // An override that does not parse falls back to the system's server.
    QCOMPARE(blacklistDnsServer(QStringLiteral("nonsense"), conf), (DnsServerAddress{QStringLiteral("192.0.2.53"), 53}));
    QVERIFY(blacklistDnsServer(QString(), dir.filePath(QStringLiteral("missing"))).isEmpty());

    // The override is the key DnsServer of section SPAM in the settings file, as loaded.
    Settings settings;
    settings.profileFolder = dir.path() + u'/';
    QCOMPARE(blacklistDnsOverride(settings), QString());
    QFile ini(settings.settingsFilePath());
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[SPAM]\r\nAction=1\r\nDnsServer=127.0.0.1:5353\r\n");
    ini.close();
    LoadSettings(settings);
    QCOMPARE(blacklistDnsOverride(settings), QStringLiteral("127.0.0.1:5353"));
    QCOMPARE(blacklistDnsServer(blacklistDnsOverride(settings), conf), (DnsServerAddress{QStringLiteral("127.0.0.1"), 5353}));
}

void TestBlacklist::hostileReplies_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("listed");
    // The control row shows that the responder is reached and a proper answer lists.
    QTest::newRow("proper answer") << "good" << true;
    QTest::newRow("wrong id") << "wrongid" << false;
    QTest::newRow("reply from another port") << "otherport" << false;
    QTest::newRow("QR bit clear") << "noqr" << false;
    QTest::newRow("12-byte reply") << "short" << false;
    QTest::newRow("SERVFAIL") << "servfail" << false;
    QTest::newRow("NXDOMAIN") << "nxdomain" << false;
    QTest::newRow("NOERROR without answer") << "nodata" << false;
    QTest::newRow("late reply") << "late" << false;
    QTest::newRow("silence") << "silent" << false;
    QTest::newRow("127.255.255.254") << "reserved" << false;
    QTest::newRow("address outside 127/8") << "public" << false;
    QTest::newRow("CNAME first") << "cname" << false;
    QTest::newRow("answer to another question") << "otherquestion" << false;
}

void TestBlacklist::hostileReplies()
{
    QFETCH(QString, mode);
    QFETCH(bool, listed);
    HostileDns dns;
    QVERIFY(dns.isRunning());
    MemoryHostTable table({{7, QStringLiteral("Hostile"), mode + QStringLiteral(".hostile.test")}});
    const Hits hits = runCheck(table, dns.server(), {QStringLiteral("192.0.2.1,"), QStringLiteral("192.0.2.2,")}, false);
    QCOMPARE(hits, listed ? (Hits{{0, 7}, {1, 7}}) : Hits());
    QCOMPARE(table.count(7), listed ? 2 : 0);
}

void TestBlacklist::cancelEndsWithinATimeout()
{
    HostileDns dns;
    QVERIFY(dns.isRunning());
    auto table = std::make_shared<MemoryHostTable>(
            QList<BlacklistHost>{{1, QStringLiteral("Silent"), QStringLiteral("silent.hostile.test")}});
    QStringList entries;
    for (int i = 1; i <= 250; ++i)
        for (int j = 1; j <= 4; ++j)
            entries << QStringLiteral("10.%1.%2.1,").arg(i).arg(j);
    TBlackholeThread thread(table, dns.server(), false, entries, WorkingValues::DnsQueryTimeoutMs);
    QSignalSpy results(&thread, &TBlackholeThread::blackholeResult);
    thread.start();
    QTest::qWait(100);
    thread.requestInterruption();
    QVERIFY(thread.wait(10000));
    QTRY_COMPARE(results.size(), 1);
    QCOMPARE(results.at(0).at(0).toInt(), int(TBlackholeThread::BlackholeFinished));
    QCOMPARE(results.at(0).at(1).toInt(), 0);
}

// A UDP port that reads every datagram on a thread of its own, so that none is lost in a full
// receive buffer while the check waits, and never answers.
class CountingSilentServer
{
public:
    CountingSilentServer()
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        timeval wait{0, 50 * 1000};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        m_reader = std::thread([this] {
            char buffer[1500];
            while (!m_stop)
                if (::recv(m_fd, buffer, sizeof buffer, 0) > 0)
                    ++m_datagrams;
        });
    }
    ~CountingSilentServer()
    {
        m_stop = true;
        if (m_reader.joinable())
            m_reader.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    quint16 port() const { return m_port; }
    // The datagrams read so far, once the socket has been quiet for a moment.
    int datagrams()
    {
        int seen = -1;
        while (seen != m_datagrams) {
            seen = m_datagrams;
            QThread::msleep(150);
        }
        return seen;
    }

private:
    int m_fd = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_datagrams{0};
    std::thread m_reader;
};

// 400 entries of two relays against two lists are 1,600 queries, far more than one wave holds:
// only the first wave goes out, every entry is reported not listed, and the next run asks nothing.
void TestBlacklist::silentServerCostsOneWaveInALongRun()
{
    CountingSilentServer silent;
    QVERIFY(silent.port() != 0);
    MemoryHostTable table({{1, QStringLiteral("A"), QStringLiteral("a.example")},
                           {2, QStringLiteral("B"), QStringLiteral("b.example")}});
    QStringList entries;
    for (int i = 0; i < 400; ++i)
        entries << QStringLiteral("10.1.%1.%2,10.2.%1.%2,").arg(i / 200).arg(i % 200 + 1);
    BlacklistCheck check(table, {QStringLiteral("127.0.0.1"), silent.port()}, WorkingValues::DnsQueryTimeoutMs);
    Hits hits;
    check.run(entries, false, {}, [&](int e, int id) { hits << qMakePair(e, id); });
    const int firstRun = silent.datagrams();
    QVERIFY2(firstRun > 0 && firstRun <= 256, qPrintable(QString::number(firstRun)));
    QVERIFY(hits.isEmpty());
    check.run(entries, false, {}, [&](int e, int id) { hits << qMakePair(e, id); });
    QCOMPARE(silent.datagrams(), firstRun);
    QVERIFY(hits.isEmpty());
}

void TestBlacklist::silentServerWaitedForOncePerCheck()
{
    QUdpSocket silent;
    QVERIFY(silent.bind(QHostAddress::LocalHost, 0));
    MemoryHostTable table({{1, QStringLiteral("A"), QStringLiteral("a.example")},
                           {2, QStringLiteral("B"), QStringLiteral("b.example")}});
    // One entry at a time, as a receive run asks; the first wave goes out concurrently.
    BlacklistCheck check(table, {QStringLiteral("127.0.0.1"), silent.localPort()}, WorkingValues::DnsQueryTimeoutMs);
    Hits hits;
    check.run({QStringLiteral("192.0.2.1,192.0.2.2,")}, false, {}, [&](int e, int id) { hits << qMakePair(e, id); });
    int datagrams = 0;
    while (silent.hasPendingDatagrams()) {
        silent.receiveDatagram();
        ++datagrams;
    }
    QCOMPARE(datagrams, 4);
    for (int i = 3; i < 10; ++i)
        check.run({QStringLiteral("192.0.2.%1,").arg(i)}, false, {}, [&](int e, int id) { hits << qMakePair(e, id); });
    QVERIFY(!silent.hasPendingDatagrams());
    QVERIFY(hits.isEmpty());

    // A server that answers keeps being asked.
    HostileDns dns;
    QVERIFY(dns.isRunning());
    MemoryHostTable nx({{1, QStringLiteral("NX"), QStringLiteral("nxdomain.hostile.test")},
                        {2, QStringLiteral("Good"), QStringLiteral("good.hostile.test")}});
    BlacklistCheck answering(nx, dns.server(), WorkingValues::DnsQueryTimeoutMs);
    for (int i = 1; i <= 3; ++i)
        answering.run({QStringLiteral("192.0.2.%1,").arg(i)}, false, {}, [&](int e, int id) { hits << qMakePair(e, id); });
    QCOMPARE(hits, (Hits{{0, 2}, {0, 2}, {0, 2}}));
}

void TestBlacklist::rbldnsdListsOnlyListedRelays()
{
    TestEnv env;
    QVERIFY2(env.isValid(), qPrintable(env.errorString()));
    const DnsServerAddress server{env.host(), env.port(QStringLiteral("dns"))};
    MemoryHostTable table({{3, QStringLiteral("No data"), env.dnsZone(QStringLiteral("nodata"))},
                           {5, QStringLiteral("Test list"), env.dnsZone(QStringLiteral("blacklist"))}});
    const QStringList entries{
        QStringLiteral("192.0.2.1,"),                 // listed
        QStringLiteral("10.9.8.7,"),                  // not listed
        QString(),                                    // a message marked "Download"
        QStringLiteral("198.51.100.3,203.0.113.7,"),  // both listed, the second with code 4
        QStringLiteral("198.51.100.16,192.0.2.2,"),   // just outside the /28, and not listed
    };
    const Hits hits = runCheck(table, server, entries, false);
    QCOMPARE(hits, (Hits{{0, 5}, {3, 5}, {3, 5}}));
    QCOMPARE(table.count(5), 3);
    QCOMPARE(table.count(3), 0);
}

void TestBlacklist::allListsModeReportsEveryList()
{
    TestEnv env;
    QVERIFY2(env.isValid(), qPrintable(env.errorString()));
    const DnsServerAddress server{env.host(), env.port(QStringLiteral("dns"))};
    const QString zone = env.dnsZone(QStringLiteral("blacklist"));
    // Two rows naming the same zone ask one query and both count the hit.
    MemoryHostTable table({{1, QStringLiteral("A"), zone}, {2, QStringLiteral("B"), zone + u'.'},
                           {3, QStringLiteral("C"), env.dnsZone(QStringLiteral("nodata"))}});
    QCOMPARE(runCheck(table, server, {QStringLiteral("192.0.2.99,")}, true), (Hits{{0, 1}, {0, 2}}));
    QCOMPARE(table.count(1), 1);
    QCOMPARE(table.count(2), 1);
    QCOMPARE(runCheck(table, server, {QStringLiteral("192.0.2.99,")}, false), (Hits{{0, 1}}));
    QCOMPARE(table.count(1), 2);
    QCOMPARE(table.count(2), 1);
}

void TestBlacklist::loopbackNeverQueried()
{
    TestEnv env;
    QVERIFY2(env.isValid(), qPrintable(env.errorString()));
    // Addresses no other test asks for (the query log is shared by every test of the run); the
    // routable one is listed in the zone.
    const QByteArray listedRelay = "Received: from a.example (a.example [198.51.100.9])\r\n\tby mx; Mon, 1 Jan 2024\r\n";
    const QByteArray loopbackRelay = "Received: from localhost (localhost [127.45.67.89])\r\n\tby mx; Mon, 1 Jan 2024\r\n";
    const QStringList entries{senderAddressList(loopbackRelay + listedRelay + "Subject: one\r\n\r\n"),
                              senderAddressList(loopbackRelay + "Subject: two\r\n\r\n"),
                              QStringLiteral("127.45.67.90,")};
    QCOMPARE(entries, (QStringList{QStringLiteral("198.51.100.9,"), QString(), QStringLiteral("127.45.67.90,")}));

    MemoryHostTable table({{9, QStringLiteral("Test list"), env.dnsZone(QStringLiteral("blacklist"))}});
    const Hits hits = runCheck(table, {env.host(), env.port(QStringLiteral("dns"))}, entries, false);
    QCOMPARE(hits, (Hits{{0, 9}}));

    const QByteArray log = env.dnsQueryLog();
    QVERIFY(log.contains("9.100.51.198"));
    QVERIFY(!log.contains("89.67.45.127"));
    QVERIFY(!log.contains("90.67.45.127"));
}

void TestBlacklist::hitsRaiseBlockCountInTheTable()
{
    TestEnv env;
    QVERIFY2(env.isValid(), qPrintable(env.errorString()));
    QTemporaryDir dir;
    CreateSettingsDatabase(dir.path());
    const QString file = QDir(dir.path()).filePath(QLatin1String(StoreSchema::SettingsDatabaseFile));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("setup"));
        db.setDatabaseName(file);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("INSERT INTO BlacklistHosts (Name, Address, BlockCount, Active) VALUES "
                                      "('Test list', '%1', 4, 1), ('Off', '%1', 0, 0)")
                               .arg(env.dnsZone(QStringLiteral("blacklist")))));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("setup"));
    // One connection per thread, as the data module hands them out.
    auto table = std::make_shared<SqlBlacklistHostTable>([file] {
        const QString name = QStringLiteral("bl-%1").arg(quintptr(QThread::currentThreadId()));
        if (QSqlDatabase::contains(name))
            return QSqlDatabase::database(name);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        db.open();
        return db;
    });
    TBlackholeThread thread(table, {env.host(), env.port(QStringLiteral("dns"))}, false,
                            {QStringLiteral("192.0.2.1,"), QStringLiteral("10.1.1.1,"),
                             QStringLiteral("198.51.100.1,198.51.100.2,")},
                            WorkingValues::DnsQueryTimeoutMs);
    QSignalSpy results(&thread, &TBlackholeThread::blackholeResult);
    thread.start();
    QVERIFY(thread.wait(30000));
    QTRY_COMPARE(results.size(), 4);
    QCOMPARE(results.at(0).at(0).toInt(), 0);
    QCOMPARE(results.at(1).at(0).toInt(), 2);
    QCOMPARE(results.at(2).at(0).toInt(), 2);
    QCOMPARE(results.at(3).at(0).toInt(), int(TBlackholeThread::BlackholeFinished));
    const QList<BlacklistHost> active = table->activeHosts();
    QCOMPARE(active.size(), 1);
    QSqlQuery q(QSqlDatabase::database(QStringLiteral("bl-%1").arg(quintptr(QThread::currentThreadId()))));
    QVERIFY(q.exec(QStringLiteral("SELECT BlockCount FROM BlacklistHosts ORDER BY ID")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 7);
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 0);
}

QTEST_GUILESS_MAIN(TestBlacklist)
#include "tst_blacklist.moc"
