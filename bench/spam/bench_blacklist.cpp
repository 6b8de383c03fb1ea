// Headers per second of the blacklist check over 1,000 headers with two relays each and
// two lists: against a real server (the testenv rbldnsd: ctest -R testenv_rbldnsd_setup,
// then bench_blacklist 127.0.0.1:<base+10> bl.korvo.test) and against a silent server,
// which costs the run one time-out.
#include "shell/SysVar.h"
#include "spam/Blackhole.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QUdpSocket>

#include <cstdio>

namespace {

class FixedTable : public BlacklistHostTable
{
public:
    explicit FixedTable(QList<BlacklistHost> hosts) : m_hosts(std::move(hosts)) {}
    QList<BlacklistHost> activeHosts() override { return m_hosts; }
    void addHit(int) override { ++hits; }
    int hits = 0;

private:
    QList<BlacklistHost> m_hosts;
};

void measure(const char *label, const DnsServerAddress &server, const QString &zone)
{
    QStringList entries;
    for (int i = 0; i < 1000; ++i)
        entries << QStringLiteral("198.51.%1.%2,192.0.2.%3,").arg(i / 250).arg(i % 250 + 1).arg(i % 200 + 1);
    FixedTable table({{1, QStringLiteral("one"), zone}, {2, QStringLiteral("two"), QStringLiteral("other.") + zone}});
    BlacklistCheck check(table, server, WorkingValues::DnsQueryTimeoutMs);
    QElapsedTimer timer;
    timer.start();
    int reported = 0;
    check.run(entries, false, {}, [&](int, int) { ++reported; });
    const double seconds = timer.nsecsElapsed() / 1e9;
    std::printf("blacklist, %s: 1000 headers in %.2f s: %.0f headers/s, %d hits\n", label, seconds,
                1000 / seconds, reported);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc >= 3) {
        const auto server = parseDnsServer(QString::fromLocal8Bit(argv[1]));
        if (!server) {
            std::fprintf(stderr, "not a server address: %s\n", argv[1]);
            return 2;
        }
        measure("real server", *server, QString::fromLocal8Bit(argv[2]));
    }
    QUdpSocket silent;   // bound, never read: every query times out
    if (!silent.bind(QHostAddress::LocalHost, 0))
        return 1;
    measure("silent server", {QStringLiteral("127.0.0.1"), silent.localPort()}, QStringLiteral("bl.example"));
    return 0;
}
