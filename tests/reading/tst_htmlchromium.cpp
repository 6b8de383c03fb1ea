// The cleaned markup of the hostile HTML table in a real web browser: headless Chromium with
// JavaScript on loads each cleaned page from a file, and the only addresses it may ask the
// canary server for are the pictures the cleaner listed, which our view fetches only as the
// remote-content policy allows. So this checks the cleaner itself, not only our view.
#include "CanaryHttpServer.h"
#include "HostileHtml.h"

#include "reading/HtmlSanitizer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

class HtmlChromiumTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void controlPageIsSeen();
    void cleanedMarkup_data();
    void cleanedMarkup();

private:
    QByteArray expand(QByteArray html) const;
    // Loads the page in a fresh Chromium and returns the addresses asked of the canary.
    QStringList load(const QByteArray &page);

    QString m_chromium;
    QTemporaryDir m_dir;
    std::unique_ptr<CanaryHttpServer> m_canary;
    int m_pages = 0;
};

void HtmlChromiumTest::initTestCase()
{
    m_chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (m_chromium.isEmpty())
        QSKIP("chromium is not installed (scripts/install-deps installs it)");
    QVERIFY(m_dir.isValid());
    m_canary = std::make_unique<CanaryHttpServer>();
    QVERIFY(m_canary->isListening());
    QFile red(m_dir.filePath(QStringLiteral("local.png")));
    QVERIFY(red.open(QIODevice::WriteOnly));
    red.write(CanaryHttpServer::greenPng());
}

QByteArray HtmlChromiumTest::expand(QByteArray html) const
{
    html.replace("%C", m_canary->base().toUtf8());
    html.replace("%F", m_dir.filePath(QStringLiteral("local.png")).toUtf8());
    html.replace("%D", "data:image/png;base64," + CanaryHttpServer::greenPng().toBase64());
    return html;
}

QStringList HtmlChromiumTest::load(const QByteArray &page)
{
    const QString path = m_dir.filePath(QStringLiteral("page%1.html").arg(++m_pages));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {QStringLiteral("(page not written)")};
    file.write(page);
    file.close();
    const QString profile = m_dir.filePath(QStringLiteral("profile%1").arg(m_pages));
    QStringList arguments{QStringLiteral("--headless"), QStringLiteral("--disable-gpu"),
                          QStringLiteral("--disable-quic"), QStringLiteral("--no-first-run"),
                          QStringLiteral("--disable-background-networking"),
                          QStringLiteral("--disable-component-update"), QStringLiteral("--disable-sync"),
                          QStringLiteral("--user-data-dir=") + profile,
                          // Whatever is not for loopback goes to a port where nothing listens.
                          QStringLiteral("--proxy-server=127.0.0.1:9"),
                          // Timers and refreshes get their time without the test waiting for it.
                          QStringLiteral("--virtual-time-budget=3000"), QStringLiteral("--dump-dom"),
                          QUrl::fromLocalFile(path).toString()};
    if (geteuid() == 0)
        arguments.prepend(QStringLiteral("--no-sandbox"));
    const qsizetype before = m_canary->requests().size();
    QProcess chromium;
    chromium.setProcessChannelMode(QProcess::SeparateChannels);
    QSignalSpy finished(&chromium, &QProcess::finished);
    chromium.start(m_chromium, arguments);
    // The canary answers from this thread's event loop while Chromium runs.
    if (!chromium.waitForStarted(10000) || !finished.wait(60000)) {
        chromium.kill();
        chromium.waitForFinished();
        return {QStringLiteral("(chromium did not finish: %1)").arg(QString::fromLocal8Bit(chromium.readAllStandardError()))};
    }
    QTest::qWait(100);
    QStringList asked;
    for (qsizetype i = before; i < m_canary->requests().size(); ++i)
        asked << m_canary->base() + QString::fromLatin1(m_canary->requests().at(i).path);
    if (chromium.exitCode() != 0 || !chromium.readAllStandardOutput().contains("</html>"))
        asked << QStringLiteral("(chromium failed: %1)").arg(QString::fromLocal8Bit(chromium.readAllStandardError()));
    return asked;
}

void HtmlChromiumTest::controlPageIsSeen()
{
    // Uncleaned markup does reach the canary: the check below can see a leak.
    const QStringList asked = load(expand("<html><body><script>fetch('%C/control-script')</script>"
                                          "<img src=\"%C/control-img\"></body></html>"));
    QVERIFY2(asked.contains(m_canary->base() + QStringLiteral("/control-script")), qPrintable(asked.join(' ')));
    QVERIFY2(asked.contains(m_canary->base() + QStringLiteral("/control-img")), qPrintable(asked.join(' ')));
}

void HtmlChromiumTest::cleanedMarkup_data()
{
    QTest::addColumn<QByteArray>("html");
    for (const auto &row : kHostile)
        QTest::newRow(row[0]) << QByteArray(row[1]);
}

void HtmlChromiumTest::cleanedMarkup()
{
    QFETCH(QByteArray, html);
    const SanitizedHtml clean = HtmlSanitizer::sanitize(QString::fromUtf8(expand(html)));
    const int connectionsBefore = m_canary->connections();
    const QStringList asked = load(clean.html.toUtf8());
    QStringList hits;
    for (const QString &url : asked)
        if (!clean.remoteImages.contains(url))
            hits << url;
    QVERIFY2(hits.isEmpty(), qPrintable(hits.join(' ')));
    // Without a listed picture not even a connection was opened.
    if (clean.remoteImages.isEmpty())
        QCOMPARE(m_canary->connections(), connectionsBefore);
}

QTEST_MAIN(HtmlChromiumTest)
#include "tst_htmlchromium.moc"
