// The C++ side of the test servers: TestEnv finds them, its SSL configuration trusts their
// certificate through the test CA alone, and its mailbox and SMTP helpers see what the
// servers hold.
#include "common/TestEnv.h"

#include <QSslSocket>
#include <QTest>
#include <QUuid>

using korvo::test::TestEnv;

namespace {

// Waits up to ten seconds for each arrival of data. On a timeout or a closed connection it returns
// an empty array, which no expected prefix matches, so the caller's check fails.
QByteArray readLine(QSslSocket &socket)
{
    while (!socket.canReadLine())
        if (!socket.waitForReadyRead(10000))
            return {};
    return socket.readLine();
}

// Reads one SMTP reply, possibly multi-line; returns its last line.
QByteArray readReply(QSslSocket &socket)
{
    // A hyphen after the three-digit code means that more lines follow: "250-..." goes on, "250
    // ..." ends the reply. The size check protects at(3) and also ends the loop on the empty line
    // of a timeout.
    QByteArray line;
    do
        line = readLine(socket);
    while (line.size() > 3 && line.at(3) == '-');
    return line;
}

// Adds the line end itself, so the text passed in must come without its last CRLF.
QByteArray command(QSslSocket &socket, const QByteArray &line)
{
    socket.write(line + "\r\n");
    return readReply(socket);
}

} // namespace

class TestEnvTest : public QObject {
    Q_OBJECT

private slots:
    // When this fails, Qt Test skips the other tests, so they can rely on a usable environment.
    void initTestCase()
    {
        QVERIFY2(m_env.isValid(), qPrintable(m_env.errorString()));
        QVERIFY(!m_env.caCertificates().isEmpty());
    }

    // The IMAP service is reached by address and by name because Qt compares the host with the
    // certificate, which therefore has to cover both.
    void implicitTlsIsTrustedThroughTheTestCa_data()
    {
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QByteArray>("greeting");
        QTest::newRow("imaps by address") << "imaps" << "127.0.0.1" << QByteArray("* OK");
        QTest::newRow("imaps by name") << "imaps" << "localhost" << QByteArray("* OK");
        QTest::newRow("pop3s") << "pop3s" << "127.0.0.1" << QByteArray("+OK");
        QTest::newRow("smtps") << "smtps" << "127.0.0.1" << QByteArray("220 ");
    }
    // Reading the greeting after the handshake shows that the port belongs to the expected
    // service, not just that some TLS server answered.
    void implicitTlsIsTrustedThroughTheTestCa()
    {
        QFETCH(QString, service);
        QFETCH(QString, host);
        QFETCH(QByteArray, greeting);
        QSslSocket socket;
        socket.setSslConfiguration(m_env.sslConfiguration());
        socket.connectToHostEncrypted(host, m_env.port(service));
        QVERIFY2(socket.waitForEncrypted(10000), qPrintable(socket.errorString()));
        QVERIFY(readLine(socket).startsWith(greeting));
    }

    // The counterpart of the test above: the socket keeps its default configuration, without the
    // test CA. The handshake errors must be there too, since a server that is down would also make
    // waitForEncrypted fail.
    void systemStoreDoesNotTrustTheTestServers()
    {
        QSslSocket socket;
        socket.connectToHostEncrypted(m_env.host(), m_env.port(QStringLiteral("imaps")));
        QVERIFY(!socket.waitForEncrypted(10000));
        QVERIFY(!socket.sslHandshakeErrors().isEmpty());
    }

    void putListFetchAndClear()
    {
        const auto user = m_env.addUser(QStringLiteral("tst-testenv-mailbox"));
        QVERIFY2(user, qPrintable(m_env.errorString()));
        // The user's name is the same in each run, so the mailbox is reset before the test counts
        // on finding exactly one message.
        QVERIFY2(m_env.resetUser(user->name), qPrintable(m_env.errorString()));
        const QByteArray message = "From: a@korvo.test\r\nSubject: One\r\nMessage-ID: <one@korvo.test>\r\n\r\nBody\r\n";
        const auto uid = m_env.putMessage(user->name, message, QStringLiteral("INBOX"), QStringLiteral("\\Flagged"));
        QVERIFY2(uid, qPrintable(m_env.errorString()));

        const auto listed = m_env.listMessages(user->name);
        QVERIFY2(listed, qPrintable(m_env.errorString()));
        QCOMPARE(listed->size(), 1);
        QCOMPARE(listed->at(0).uid, *uid);
        QCOMPARE(listed->at(0).messageId, QStringLiteral("<one@korvo.test>"));
        QVERIFY(listed->at(0).flags.contains(QStringLiteral("\\Flagged")));
        // A failed fetch becomes an empty array and so shows up as a difference from the message.
        QCOMPARE(m_env.fetchMessage(user->name, *uid).value_or(QByteArray()), message);

        QVERIFY2(m_env.clearMailbox(user->name), qPrintable(m_env.errorString()));
        // The fallback list holds one element, so that a failed listing gives size 1 and cannot
        // pass for an empty mailbox.
        QCOMPARE(m_env.listMessages(user->name).value_or(QList<korvo::test::MailboxMessage>{{}}).size(), 0);
        QVERIFY(!m_env.listMessages(QStringLiteral("nobody")));
        QVERIFY(m_env.errorString().contains(QStringLiteral("nobody")));
    }

    void smtpRecordingIsReadable()
    {
        const auto user = m_env.addUser(QStringLiteral("tst-testenv-smtp"));
        QVERIFY2(user, qPrintable(m_env.errorString()));
        m_env.clearSmtpMessages(user->name);
        // A new sender for each run ties the record found below to this very session.
        const QByteArray sender = "tst-testenv-" + QUuid::createUuid().toByteArray(QUuid::Id128) + "@korvo.test";

        QSslSocket socket;
        socket.setSslConfiguration(m_env.sslConfiguration());
        socket.connectToHost(m_env.host(), m_env.port(QStringLiteral("smtp")));
        QVERIFY(readReply(socket).startsWith("220 "));
        QVERIFY(command(socket, "EHLO tst").startsWith("250 "));
        QVERIFY(command(socket, "STARTTLS").startsWith("220 "));
        socket.startClientEncryption();
        QVERIFY2(socket.waitForEncrypted(10000), qPrintable(socket.errorString()));
        // After STARTTLS the session begins anew, so the client has to greet the server again
        // before it logs in.
        QVERIFY(command(socket, "EHLO tst").startsWith("250 "));
        // The parts are an empty authorization identity, the user and the password, separated by
        // NUL bytes. The length is given because a literal "\0" alone would make an empty array.
        const QByteArray plain = QByteArray("\0", 1) + user->name.toUtf8() + QByteArray("\0", 1) + user->password.toUtf8();
        QVERIFY(command(socket, "AUTH PLAIN " + plain.toBase64()).startsWith("235 "));
        QVERIFY(command(socket, "MAIL FROM:<" + sender + ">").startsWith("250 "));
        QVERIFY(command(socket, "RCPT TO:<bob@korvo.test>").startsWith("250 "));
        QVERIFY(command(socket, "DATA").startsWith("354 "));
        // SMTP doubles a dot at the start of a line, so "..dot" must be recorded as ".dot". The
        // single dot at the end, with the CRLF added by command(), closes the message.
        QVERIFY(command(socket, "Subject: recorded\r\n\r\n..dot\r\n.").startsWith("250 "));
        command(socket, "QUIT");

        const QList<korvo::test::SmtpRecord> mine = m_env.smtpMessages(user->name);
        QCOMPARE(mine.size(), 1);
        QCOMPARE(mine[0].mailFrom, QString::fromUtf8(sender));
        QCOMPARE(mine[0].rcptTos, QStringList{QStringLiteral("bob@korvo.test")});
        QCOMPARE(mine[0].authUser, user->name);
        QCOMPARE(mine[0].tls, QStringLiteral("starttls"));
        QCOMPARE(mine[0].message, QByteArray("Subject: recorded\r\n\r\n.dot\r\n"));
    }

private:
    TestEnv m_env;
};

QTEST_GUILESS_MAIN(TestEnvTest)
#include "tst_testenv.moc"
