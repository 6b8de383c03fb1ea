// The spell-check dictionary download against a TLS server on 127.0.0.1 whose certificate
// is signed by the test CA: only a whole archive from a trusted server, with the dictionary
// as its first entry, is put in place; every other answer leaves the folder as it was.
#include "common/TestEnv.h"
#include "options/DictionaryDownload.h"

#include <QDir>
#include <QFile>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent>

#include <zip.h>

#include <atomic>

using korvo::test::TestEnv;

namespace {

using Entries = QList<QPair<QByteArray, QByteArray>>;

// Returns the bytes of a ZIP archive with the entries in the order given, which the tests on the
// first entry depend on. The archive is built as a file in a temporary folder that is removed on
// return, so it is read into memory first. A failure to open or read it gives an empty array.
QByteArray makeZip(const Entries &entries)
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("a.zip")));
    int code = 0;
    zip_t *archive = zip_open(path.constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive)
        return {};
    for (const auto &[name, data] : entries) {
        // The final 0 tells libzip not to free the data: the source only points into the caller's
        // entries.
        zip_source_t *source = zip_source_buffer(archive, data.constData(), zip_uint64_t(data.size()), 0);
        zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8);
    }
    // The buffers are read here, while `entries` still holds them.
    zip_close(archive);
    // libzip writes the file in zip_close(), so there is nothing to read before that call.
    QFile f(dir.filePath(QStringLiteral("a.zip")));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The server packs these bytes and download() compares the stored files with them, so both sides
// stay in step.
const QByteArray Dic = "2\nhello\nworld\n";
const QByteArray Aff = "SET UTF-8\n";

// Answers GET /<case>/dict_en_US.zip by the first path segment.
class DictionaryServer : public QSslServer
{
public:
    // Uses the server certificate and key that lie beside the test CA file. Port 0 lets the system
    // pick a free port, which url() then asks for. The handlers run in the event loop of the
    // thread that creates the server, so that loop must be running while a client waits.
    explicit DictionaryServer(const TestEnv &env)
    {
        const QString certs = QFileInfo(env.caFile()).absolutePath();
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificateChain(QSslCertificate::fromPath(certs + QStringLiteral("/server.pem")));
        QFile keyFile(certs + QStringLiteral("/server.key"));
        if (keyFile.open(QIODevice::ReadOnly))
            config.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa));
        // This concerns client certificates only, which the server does not ask for; the client
        // still checks the server's.
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        setSslConfiguration(config);
        listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
        // One signal may stand for several queued connections, so the queue is emptied until it
        // returns null.
        connect(this, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection())
                serve(socket);
        });
    }

    QString url(const QString &route) const
    {
        return QStringLiteral("https://127.0.0.1:%1/%2/dict_en_US.zip").arg(serverPort()).arg(route);
    }

private:
    // Collects the request in a buffer of its own for each socket, because it may arrive in
    // several pieces. The buffer and the socket are both released when the connection ends.
    void serve(QTcpSocket *socket)
    {
        auto *request = new QByteArray;
        connect(socket, &QTcpSocket::disconnected, socket, [socket, request] {
            delete request;
            socket->deleteLater();
        });
        connect(socket, &QTcpSocket::readyRead, socket, [socket, request] {
            request->append(socket->readAll());
            // The blank line ends the request header, and a GET has no body to wait for.
            if (!request->contains("\r\n\r\n"))
                return;
            // "GET /good/dict_en_US.zip HTTP/1.1" gives "/good/dict_en_US.zip" at the first split
            // and "good" at the second, index 0 being the empty text before the slash. value()
            // returns an empty array for a missing part, which ends in the 404 answer.
            const QByteArray route = request->split(' ').value(1).split('/').value(1);
            answer(socket, route);
        });
    }

    // A negative `announced` means the true size of the body. Any other value goes into
    // Content-Length as it is, so a case can promise more bytes than it sends.
    static void send(QTcpSocket *socket, const QByteArray &status, const QByteArray &body, qint64 announced = -1)
    {
        socket->write("HTTP/1.1 " + status + "\r\nContent-Type: application/zip\r\nContent-Length: "
                      + QByteArray::number(announced < 0 ? body.size() : announced) + "\r\nConnection: close\r\n\r\n" + body);
    }

    // Picks the answer for a route. Routes that reach the end close the connection, which is what
    // finishes the exchange; "stall" and "huge" return early and leave it open, so that the client
    // has to be the one to end it.
    static void answer(QTcpSocket *socket, const QByteArray &route)
    {
        const QByteArray good = makeZip({{"en_US.dic", Dic}, {"en_US.aff", Aff}});
        if (route == "good") {
            send(socket, "200 OK", good);
        } else if (route == "misnamed") {
            // The name differs from the requested en_US.dic in case only, so the comparison has to
            // be case-sensitive.
            send(socket, "200 OK", makeZip({{"EN_US.dic", Dic}, {"en_US.aff", Aff}}));
        } else if (route == "affix-first") {
            send(socket, "200 OK", makeZip({{"en_US.aff", Aff}, {"en_US.dic", Dic}}));
        } else if (route == "escape") {
            // Used as a path, this name would put the file one level above the target folder.
            send(socket, "200 OK", makeZip({{"../en_US.dic", Dic}, {"en_US.aff", Aff}}));
        } else if (route == "no-affix") {
            send(socket, "200 OK", makeZip({{"en_US.dic", Dic}}));
        } else if (route == "empty") {
            send(socket, "200 OK", QByteArray());
        } else if (route == "not-zip") {
            send(socket, "200 OK", "<html>Moved</html>");
        } else if (route == "truncated") {
            // The connection ends half-way through the announced body.
            send(socket, "200 OK", good.left(good.size() / 2), good.size());
            // disconnectFromHost() sends what is still waiting to be written before it closes, so
            // the client does get the first half.
            socket->disconnectFromHost();
            return;
        } else if (route == "cut-archive") {
            // Here Content-Length matches the shortened body and the transfer itself succeeds.
            // What is lost is the end record of the ZIP, 22 bytes without a comment, so only
            // reading the archive can show the damage.
            send(socket, "200 OK", good.left(good.size() - 30));
        } else if (route == "stall") {
            // Announces a body and sends only its start; the client has to give up.
            send(socket, "200 OK", good.left(10), good.size());
            return;
        } else if (route == "huge") {
            // Announces 2^40 bytes against the limit of 2^20 set in download(), and sends none of
            // them, so counting received bytes cannot reveal the excess.
            send(socket, "200 OK", QByteArray(), 1LL << 40);
            return;
        } else {
            send(socket, "404 Not Found", QByteArray());
        }
        socket->disconnectFromHost();
    }
};

} // namespace

class TestDictionaryDownload : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void download_data();
    void download();
    void cancelEndsAStalledDownload();
    void onlyHttpsAndTrustedServers();
    void urlAndPresence();

private:
    QString run(const DictionaryDownloadRequest &request);

    TestEnv m_env;
};

// Qt Test runs this first and skips the other tests if it fails, so they can rely on the
// environment and its CA.
void TestDictionaryDownload::initTestCase()
{
    QVERIFY2(m_env.isValid(), qPrintable(m_env.errorString()));
    QVERIFY(!m_env.caCertificates().isEmpty());
}

// Runs the download on a pool thread and returns its error text, empty on success. After 20
// seconds it gives "still running", so a hanging download never passes for a stored one. The
// request is copied, but its cancel pointer and the variables its progress callback refers to
// belong to the caller and must outlive the download.
QString TestDictionaryDownload::run(const DictionaryDownloadRequest &request)
{
    QFuture<QString> done = QtConcurrent::run([request] { return downloadDictionary(request); });
    // The server answers on this thread while the download waits on its own.
    const bool finished = QTest::qWaitFor([&done] { return done.isFinished(); }, 20000);
    return finished ? done.result() : QStringLiteral("still running");
}

void TestDictionaryDownload::download_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<bool>("stored");
    QTest::newRow("good") << QStringLiteral("good") << true;
    QTest::newRow("first entry misnamed") << QStringLiteral("misnamed") << false;
    QTest::newRow("dictionary not first") << QStringLiteral("affix-first") << false;
    QTest::newRow("entry leaving the folder") << QStringLiteral("escape") << false;
    QTest::newRow("no affix file") << QStringLiteral("no-affix") << false;
    QTest::newRow("empty body") << QStringLiteral("empty") << false;
    QTest::newRow("not an archive") << QStringLiteral("not-zip") << false;
    QTest::newRow("connection cut short") << QStringLiteral("truncated") << false;
    QTest::newRow("archive cut short") << QStringLiteral("cut-archive") << false;
    QTest::newRow("announced beyond the cap") << QStringLiteral("huge") << false;
    // "missing" matches no route of the server and so falls through to its 404 branch.
    QTest::newRow("404") << QStringLiteral("missing") << false;
}

void TestDictionaryDownload::download()
{
    QFETCH(QString, route);
    QFETCH(bool, stored);
    DictionaryServer server(m_env);
    QTemporaryDir profile;
    const QString folder = profileDictionaryFolder(profile.path());
    DictionaryDownloadRequest request;
    request.url = server.url(route);
    request.dictionaryName = QStringLiteral("en_US");
    request.targetFolder = folder;
    request.extraCaCertificates = m_env.caCertificates();
    request.maxBytes = 1024 * 1024;
    // Well below the 20 seconds of run(), so the download's own timeout comes first.
    request.timeoutMs = 3000;
    qint64 lastReceived = 0;
    // Written while the download runs and read only after it has finished with success.
    request.progress = [&lastReceived](qint64 received, qint64) { lastReceived = received; };

    const QString error = run(request);
    QCOMPARE(error.isEmpty(), stored);
    if (stored) {
        QFile dic(folder + QStringLiteral("/en_US.dic"));
        QVERIFY(dic.open(QIODevice::ReadOnly));
        QCOMPARE(dic.readAll(), Dic);
        QFile aff(folder + QStringLiteral("/en_US.aff"));
        QVERIFY(aff.open(QIODevice::ReadOnly));
        QCOMPARE(aff.readAll(), Aff);
        QVERIFY(lastReceived > 0);
    }
    // Nothing else, and no temporary file, is left in the profile.
    QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    // entryList() sorts by name, so the .aff comes first. A folder that was never created lists as
    // empty, which suits the failing rows.
    QCOMPARE(left, stored ? (QStringList{QStringLiteral("en_US.aff"), QStringLiteral("en_US.dic")}) : QStringList());
    QCOMPARE(QDir(profile.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TestDictionaryDownload::cancelEndsAStalledDownload()
{
    DictionaryServer server(m_env);
    QTemporaryDir profile;
    std::atomic<bool> cancel{false};
    DictionaryDownloadRequest request;
    request.url = server.url(QStringLiteral("stall"));
    request.dictionaryName = QStringLiteral("en_US");
    request.targetFolder = profileDictionaryFolder(profile.path());
    request.extraCaCertificates = m_env.caCertificates();
    // Far above the 10 seconds allowed below, so that only the cancel can end the download in
    // time.
    request.timeoutMs = 60000;
    request.cancel = &cancel;
    // Cancels at the first progress report, with the transfer under way. The flag is atomic
    // because it is shared between threads.
    request.progress = [&cancel](qint64, qint64) { cancel = true; };
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!run(request).isEmpty());
    QVERIFY2(timer.elapsed() < 10000, "the cancel was not seen");
    // The folder may have been created before the cancel, but it must hold nothing.
    QVERIFY(!QDir(request.targetFolder).exists() || QDir(request.targetFolder).isEmpty());
}

void TestDictionaryDownload::onlyHttpsAndTrustedServers()
{
    DictionaryServer server(m_env);
    QTemporaryDir profile;
    DictionaryDownloadRequest request;
    request.dictionaryName = QStringLiteral("en_US");
    request.targetFolder = profileDictionaryFolder(profile.path());
    request.timeoutMs = 3000;
    // The server's certificate is not signed by any CA the system trusts.
    request.url = server.url(QStringLiteral("good"));
    QVERIFY(!run(request).isEmpty());
    // From here on the CA is accepted, so the certificate can no longer be the reason for a
    // refusal.
    request.extraCaCertificates = m_env.caCertificates();
    request.url = QString(server.url(QStringLiteral("good"))).replace(QStringLiteral("https:"), QStringLiteral("http:"));
    // The text shows that the scheme was refused, and not that a plain connection to the TLS port
    // failed.
    QVERIFY(run(request).startsWith(QStringLiteral("Dictionaries are only downloaded over https")));
    request.url = QStringLiteral("file:///etc/passwd");
    QVERIFY(!run(request).isEmpty());
    // After three refusals not even the folder may exist, a stricter demand than for the cancelled
    // download.
    QVERIFY(!QDir(request.targetFolder).exists());
}

void TestDictionaryDownload::urlAndPresence()
{
    // With or without a slash at the end of the base address, exactly one stands before the file
    // name.
    QCOMPARE(dictionaryUrl(QStringLiteral("https://korvomail.example/"), QStringLiteral("sv_SE")),
             QStringLiteral("https://korvomail.example/dict_sv_SE.zip"));
    QCOMPARE(dictionaryUrl(QStringLiteral("https://korvomail.example"), QStringLiteral("en_US")),
             QStringLiteral("https://korvomail.example/dict_en_US.zip"));
    QTemporaryDir profile;
    QTemporaryDir system;
    QVERIFY(!dictionaryPresent(16, profile.path(), system.path()));
    QVERIFY(QDir().mkpath(profileDictionaryFolder(profile.path())));
    QFile dic(profileDictionaryFolder(profile.path()) + QStringLiteral("/sv_SE.dic"));
    QVERIFY(dic.open(QIODevice::WriteOnly));
    // The file stays empty: presence goes by the file names, not by their content.
    dic.close();
    QVERIFY2(!dictionaryPresent(16, profile.path(), system.path()), "a .dic without its .aff");
    QFile aff(profileDictionaryFolder(profile.path()) + QStringLiteral("/sv_SE.aff"));
    QVERIFY(aff.open(QIODevice::WriteOnly));
    aff.close();
    QVERIFY(dictionaryPresent(16, profile.path(), system.path()));
    // Number 0 has no dictionary, even with a complete pair in the folder.
    QVERIFY(!dictionaryPresent(0, profile.path(), system.path()));
}

QTEST_GUILESS_MAIN(TestDictionaryDownload)
#include "tst_dictionarydownload.moc"
