#include "CanaryHttpServer.h"

#include "reading/RemoteContentPolicy.h"
#include "reading/RemoteImageFetcher.h"

#include <QSignalSpy>
#include <QTest>

namespace {

const QHostAddress kAllowedLoopback(QStringLiteral("127.0.0.2"));

// The real check, except that 127.0.0.2 counts as a public address: the server there
// stands for a web server, and 127.0.0.1 keeps standing for the user's own machine.
bool testDestination(const QHostAddress &address)
{
    return address == kAllowedLoopback || RemoteContentPolicy::isPublicAddress(address);
}

} // namespace

class RemoteImagesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void publicAddresses_data();
    void publicAddresses();
    void fetchableUrls_data();
    void fetchableUrls();
    void modes_data();
    void modes();
    void fetches_data();
    void fetches();
    void loopbackRefusedByTheRealCheck();
    void restartDropsWhatIsInFlight();
    void capOnPicturesPerMessage();
    void retries_data();
    void retries();
    void retryWaitsBehindTheOthers();
    void proxyFromSettings_data();
    void proxyFromSettings();
    void fetchesThroughTheProxy();

private:
    std::unique_ptr<CanaryHttpServer> m_server;   // on 127.0.0.2, allowed
    std::unique_ptr<CanaryHttpServer> m_private;  // on 127.0.0.1, refused
};

void RemoteImagesTest::initTestCase()
{
    m_server = std::make_unique<CanaryHttpServer>(kAllowedLoopback);
    m_private = std::make_unique<CanaryHttpServer>();
    QVERIFY(m_server->isListening());
    QVERIFY(m_private->isListening());
}

void RemoteImagesTest::publicAddresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("allowed");
    const QList<QPair<const char *, bool>> rows{
        {"93.184.216.34", true},  {"8.8.8.8", true},       {"127.0.0.1", false},     {"127.255.1.2", false},
        {"10.1.2.3", false},      {"172.16.0.1", false},   {"172.31.255.255", false}, {"172.32.0.1", true},
        {"192.168.1.1", false},   {"169.254.169.254", false}, {"100.64.0.1", false}, {"0.0.0.0", false},
        {"224.0.0.1", false},     {"255.255.255.255", false}, {"192.0.2.1", false},  {"198.18.0.1", false},
        {"240.0.0.1", false},     {"::1", false},           {"::", false},           {"fe80::1", false},
        {"fc00::1", false},       {"fd12:3456::1", false},  {"ff02::1", false},      {"::ffff:127.0.0.1", false},
        {"::ffff:10.0.0.1", false}, {"::ffff:93.184.216.34", true}, {"64:ff9b::a00:1", false},
        {"2002:7f00:1::1", false}, {"2001:db8::1", false},  {"2606:2800:220:1::1", true}, {"fec0::1", false},
    };
    for (const auto &row : rows)
        QTest::newRow(row.first) << QString::fromLatin1(row.first) << row.second;
}

void RemoteImagesTest::publicAddresses()
{
    QFETCH(QString, address);
    QFETCH(bool, allowed);
    QCOMPARE(RemoteContentPolicy::isPublicAddress(QHostAddress(address)), allowed);
}

void RemoteImagesTest::fetchableUrls_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("fetchable");
    QTest::newRow("http") << "http://example.com/a.png" << true;
    QTest::newRow("HTTPS") << "HTTPS://example.com/a.png" << true;
    QTest::newRow("ftp") << "ftp://example.com/a.png" << false;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("no host") << "http:///a.png" << false;
    QTest::newRow("credentials") << "http://user:pw@example.com/a.png" << false;
    QTest::newRow("data") << "data:image/png;base64,AAAA" << false;
}

void RemoteImagesTest::fetchableUrls()
{
    QFETCH(QString, url);
    QFETCH(bool, fetchable);
    QCOMPARE(RemoteContentPolicy::isFetchableUrl(QUrl(url, QUrl::StrictMode)), fetchable);
}

void RemoteImagesTest::modes_data()
{
    QTest::addColumn<int>("setting");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("quarantine");
    QTest::addColumn<bool>("onShow");
    QTest::addColumn<bool>("button");
    QTest::newRow("0 always") << 0 << 0x04 << false << true << false;
    QTest::newRow("1 never") << 1 << 0 << false << false << false;
    QTest::newRow("2 manually") << 2 << 0 << false << false << true;
    QTest::newRow("unknown value is manually") << 9 << 0 << false << false << true;
    QTest::newRow("negative value is manually") << -1 << 0 << false << false << true;
    QTest::newRow("spam") << 0 << 0x20 << false << false << false;
    QTest::newRow("blacklisted") << 2 << 0x40 << false << false << false;
    QTest::newRow("Quarantine") << 0 << 0 << true << false << false;
}

void RemoteImagesTest::modes()
{
    QFETCH(int, setting);
    QFETCH(int, status);
    QFETCH(bool, quarantine);
    QFETCH(bool, onShow);
    QFETCH(bool, button);
    const RemoteContentMode mode = RemoteContentPolicy::modeFromSetting(setting);
    QCOMPARE(RemoteContentPolicy::fetchesOnShow(mode, status, quarantine), onShow);
    QCOMPARE(RemoteContentPolicy::offersButton(mode, status, quarantine), button);
}

void RemoteImagesTest::fetches_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("fetched");
    QTest::addColumn<int>("requests");
    QTest::newRow("picture") << "/pic.png" << true << 1;
    QTest::newRow("404") << "/missing" << false << 1;
    QTest::newRow("slow, tried three times") << "/slow" << false << 3;
    QTest::newRow("redirect loop stops after three") << "/loop" << false << 4;
    QTest::newRow("redirect to the picture") << "/to//pic.png" << true << 2;
    QTest::newRow("redirect to file") << "/to/file:///etc/passwd" << false << 1;
    QTest::newRow("declared too large") << "/big" << false << 1;
    QTest::newRow("endless body") << "/endless" << false << 1;
    QTest::newRow("asks for a password") << "/auth" << false << 1;
}

void RemoteImagesTest::fetches()
{
    QFETCH(QString, path);
    QFETCH(bool, fetched);
    QFETCH(int, requests);
    RemoteImageFetcher fetcher;
    fetcher.setDestinationCheck(testDestination);
    fetcher.setTransferTimeout(500);
    fetcher.setRetryDelay(50);
    QSignalSpy done(&fetcher, &RemoteImageFetcher::imageFetched);
    QSignalSpy failed(&fetcher, &RemoteImageFetcher::imageFailed);
    QSignalSpy idle(&fetcher, &RemoteImageFetcher::idle);
    const int before = m_server->requests().size();
    const QString url = m_server->base() + path;
    fetcher.fetch({url});
    QVERIFY(idle.wait(10000));
    QCOMPARE(done.size(), fetched ? 1 : 0);
    QCOMPARE(failed.size(), fetched ? 0 : 1);
    QCOMPARE((fetched ? done : failed).first().first().toString(), url);
    if (fetched)
        QCOMPARE(done.first().at(1).toByteArray(), CanaryHttpServer::greenPng());
    QCOMPARE(m_server->requests().size() - before, requests);
    const auto &request = m_server->requests().at(before);
    QCOMPARE(request.header("host"), m_server->base().mid(7).toLatin1());
    QVERIFY(request.header("cookie").isEmpty());
    QVERIFY(request.header("referer").isEmpty());
    QVERIFY(request.header("authorization").isEmpty());
}

void RemoteImagesTest::loopbackRefusedByTheRealCheck()
{
    RemoteImageFetcher fetcher;
    QSignalSpy failed(&fetcher, &RemoteImageFetcher::imageFailed);
    QSignalSpy idle(&fetcher, &RemoteImageFetcher::idle);
    const int before = m_private->connections();
    const QString port = QString::number(m_private->serverPort());
    fetcher.fetch({m_private->base() + QStringLiteral("/pic.png"),
                   QStringLiteral("http://localhost:%1/pic.png").arg(port),
                   QStringLiteral("http://2130706433:%1/pic.png").arg(port),
                   QStringLiteral("http://0x7f.1:%1/pic.png").arg(port)});
    QVERIFY(idle.wait(10000));
    QCOMPARE(failed.size(), 4);
    QCOMPARE(m_private->connections(), before);

    // A redirect from an allowed server to the user's own machine is refused too.
    fetcher.setDestinationCheck(testDestination);
    const int allowedBefore = m_server->requests().size();
    idle.clear();
    fetcher.fetch({m_server->base() + QStringLiteral("/to/") + m_private->base() + QStringLiteral("/pic.png")});
    QVERIFY(idle.wait(10000));
    QCOMPARE(failed.size(), 5);
    QCOMPARE(m_server->requests().size(), allowedBefore + 1);
    QCOMPARE(m_private->connections(), before);
}

void RemoteImagesTest::restartDropsWhatIsInFlight()
{
    RemoteImageFetcher fetcher;
    fetcher.setDestinationCheck(testDestination);
    QSignalSpy done(&fetcher, &RemoteImageFetcher::imageFetched);
    QSignalSpy failed(&fetcher, &RemoteImageFetcher::imageFailed);
    const int before = m_server->requests().size();
    fetcher.fetch({m_server->base() + QStringLiteral("/slow"), m_server->base() + QStringLiteral("/pic.png")});
    QTRY_COMPARE(m_server->requests().size(), before + 1);
    fetcher.restart();
    QVERIFY(!fetcher.isBusy());
    QSignalSpy idle(&fetcher, &RemoteImageFetcher::idle);
    fetcher.fetch({m_server->base() + QStringLiteral("/pic.png?next")});
    QVERIFY(idle.wait(10000));
    // Only the picture of the new message arrived; nothing of the old one is reported.
    QCOMPARE(done.size(), 1);
    QVERIFY(done.first().first().toString().endsWith(QLatin1String("?next")));
    QCOMPARE(failed.size(), 0);
    QCOMPARE(m_server->requests().size(), before + 2);
}

void RemoteImagesTest::capOnPicturesPerMessage()
{
    RemoteImageFetcher fetcher;
    fetcher.setDestinationCheck(testDestination);
    QSignalSpy done(&fetcher, &RemoteImageFetcher::imageFetched);
    QSignalSpy idle(&fetcher, &RemoteImageFetcher::idle);
    QStringList urls;
    for (int i = 0; i < RemoteImageFetcher::kMaxImagesPerMessage + 10; ++i)
        urls += m_server->base() + QStringLiteral("/pic.png?%1").arg(i);
    urls += urls.first(); // asked twice, fetched once
    fetcher.fetch(urls);
    QVERIFY(idle.wait(30000));
    QCOMPARE(done.size(), RemoteImageFetcher::kMaxImagesPerMessage);
}

void RemoteImagesTest::retries_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("fetched");
    QTest::addColumn<int>("requests");
    QTest::newRow("busy once") << "/flaky/1?a" << true << 2;
    QTest::newRow("busy twice") << "/flaky/2?b" << true << 3;
    QTest::newRow("busy beyond the retries") << "/flaky/3?c" << false << 1 + RemoteImageFetcher::kMaxRetries;
    QTest::newRow("always busy") << "/down" << false << 1 + RemoteImageFetcher::kMaxRetries;
    QTest::newRow("missing is final") << "/missing?d" << false << 1;
    QTest::newRow("a password is final") << "/auth?e" << false << 1;
}

void RemoteImagesTest::retries()
{
    QFETCH(QString, path);
    QFETCH(bool, fetched);
    QFETCH(int, requests);
    RemoteImageFetcher fetcher;
    fetcher.setDestinationCheck(testDestination);
    fetcher.setRetryDelay(50);
    QSignalSpy done(&fetcher, &RemoteImageFetcher::imageFetched);
    QSignalSpy failed(&fetcher, &RemoteImageFetcher::imageFailed);
    QSignalSpy idle(&fetcher, &RemoteImageFetcher::idle);
    const int before = m_server->requests().size();
    fetcher.fetch({m_server->base() + path});
    QVERIFY(idle.wait(10000));
    QCOMPARE(done.size(), fetched ? 1 : 0);
    // Told once, after the last try.
    QCOMPARE(failed.size(), fetched ? 0 : 1);
    QCOMPARE(m_server->requests().size() - before, requests);
    QCOMPARE(idle.size(), 1);
}

void RemoteImagesTest::retryWaitsBehindTheOthers()
{
    RemoteImageFetcher fetcher;
    fetcher.setDestinationCheck(testDestination);
    fetcher.setRetryDelay(300);
    QSignalSpy done(&fetcher, &RemoteImageFetcher::imageFetched);
    QSignalSpy idle(&fetcher, &RemoteImageFetcher::idle);
    const int before = m_server->requests().size();
    const QString base = m_server->base();
    fetcher.fetch({base + QStringLiteral("/flaky/1?order"), base + QStringLiteral("/pic.png?second"),
                   base + QStringLiteral("/pic.png?third")});
    QVERIFY(idle.wait(10000));
    QList<QByteArray> asked;
    for (qsizetype i = before; i < m_server->requests().size(); ++i)
        asked << m_server->requests().at(i).path;
    QCOMPARE(asked, (QList<QByteArray>{"/flaky/1?order", "/pic.png?second", "/pic.png?third", "/flaky/1?order"}));
    QCOMPARE(done.size(), 3);
    QCOMPARE(done.last().first().toString(), base + QStringLiteral("/flaky/1?order"));

    // A retry that is still waiting goes with the message.
    idle.clear();
    fetcher.fetch({base + QStringLiteral("/down?switch")});
    QTRY_COMPARE(m_server->requests().size(), before + 5);
    fetcher.restart();
    QTest::qWait(600);
    QCOMPARE(m_server->requests().size(), before + 5);
    QCOMPARE(idle.size(), 0);
}

void RemoteImagesTest::proxyFromSettings_data()
{
    QTest::addColumn<bool>("on");
    QTest::addColumn<QString>("server");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("proxied");
    QTest::newRow("off") << false << "proxy.example" << 3128 << false;
    QTest::newRow("on") << true << " proxy.example " << 3128 << true;
    QTest::newRow("on, no server") << true << "" << 3128 << false;
    QTest::newRow("on, no port") << true << "proxy.example" << 0 << false;
    QTest::newRow("on, port out of range") << true << "proxy.example" << 70000 << false;
}

void RemoteImagesTest::proxyFromSettings()
{
    QFETCH(bool, on);
    QFETCH(QString, server);
    QFETCH(int, port);
    QFETCH(bool, proxied);
    const QNetworkProxy proxy = RemoteImageFetcher::proxyFromSettings(on, server, port);
    QCOMPARE(proxy.type(), proxied ? QNetworkProxy::HttpProxy : QNetworkProxy::NoProxy);
    if (proxied) {
        QCOMPARE(proxy.hostName(), server.trimmed());
        QCOMPARE(int(proxy.port()), port);
    }
}

void RemoteImagesTest::fetchesThroughTheProxy()
{
    // The canary stands for the proxy; the picture's own server (port 9 of an address that
    // stands for the internet) is never reached directly.
    CanaryHttpServer proxy;
    RemoteImageFetcher fetcher;
    fetcher.setDestinationCheck(testDestination);
    fetcher.setProxy(RemoteImageFetcher::proxyFromSettings(true, proxy.serverAddress().toString(), proxy.serverPort()));
    QSignalSpy done(&fetcher, &RemoteImageFetcher::imageFetched);
    QSignalSpy idle(&fetcher, &RemoteImageFetcher::idle);
    const QString url = QStringLiteral("http://127.0.0.2:9/pic.png");
    fetcher.fetch({url, QStringLiteral("http://127.0.0.1:9/pic.png")});
    QVERIFY(idle.wait(10000));
    QCOMPARE(done.size(), 1);
    QCOMPARE(done.first().first().toString(), url);
    // The destination is still checked here: the user's own machine is not asked for
    // through the proxy either.
    QCOMPARE(proxy.requests().size(), 1);
    QCOMPARE(proxy.requests().first().target, QByteArray("http://127.0.0.2:9/pic.png"));
    QCOMPARE(proxy.requests().first().header("host"), QByteArray("127.0.0.2:9"));
    QVERIFY(proxy.requests().first().header("cookie").isEmpty());
}

QTEST_MAIN(RemoteImagesTest)
#include "tst_remoteimages.moc"
