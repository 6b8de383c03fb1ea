/*
 * Plays whole SMTP sessions between a client and a scripted server, and checks the data encoder on
 * its own. In a script "S: " is text the server sends and "C: " a line it expects from the client,
 * in the order of the session. A test builds the ScriptedServer first, because settingsFor() takes
 * it to make the client's settings, then drives the SmtpClient and calls finish() on the server
 * last. Return values and lastReply() show the client's side of a session, failures() the
 * server's.
 */
#include "ScriptedConnection.h"

#include "transport/SmtpClient.h"

#include <QBuffer>
#include <QtTest>

namespace {

// Builds the opening of a session up to the end of the EHLO reply. "250-" marks a line that others
// follow and "250 " the last one, so 8BITMIME has to stay at the end. With an empty auth the
// server offers no AUTH.
QStringList greeting(const QString &auth)
{
    QStringList lines{"S: 220 mail.test ESMTP", "C: EHLO [127.0.0.1]", "S: 250-mail.test", "S: 250-SIZE 1000000"};
    if (!auth.isEmpty())
        lines << "S: 250-AUTH " + auth;
    lines << "S: 250 8BITMIME";
    return lines;
}

} // namespace

class tst_smtpclient : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs login() with login_data() by name and runs it once for each row; encoder()
    // works the same way.
    void login_data();
    void login();
    void sendsDotStuffedDataWithSize();
    void rejectedRecipient();
    void encoder_data();
    void encoder();
};

void tst_smtpclient::login_data()
{
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QString>("user");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("ok");
    // A part of lastReply(), looked at only when ok is false, so rows that succeed leave it empty.
    QTest::addColumn<QString>("reply");

    // The expected CRAM-MD5 answer was computed with Python's hmac module.
    QTest::newRow("CRAM-MD5 preferred")
        << greeting("LOGIN PLAIN CRAM-MD5") + QStringList{
               "C: AUTH CRAM-MD5", "S: 334 PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+",
               "C: am9lIDczM2JhODdlNjRlZDdlNDQxZjA2MmM0YWM2ZGIwMTAz", "S: 235 ok"}
        << "joe" << int(SecurityMode::None) << true << QString();
    // LOGIN stands first in the offer, yet PLAIN is expected: the order in the server's list does
    // not decide.
    QTest::newRow("PLAIN") << greeting("LOGIN PLAIN") + QStringList{"C: AUTH PLAIN AGpvZQBzZWNyZXQ=", "S: 235 ok"}
                           << "joe" << int(SecurityMode::None) << true << QString();
    QTest::newRow("LOGIN") << greeting("LOGIN") + QStringList{"C: AUTH LOGIN", "S: 334 VXNlcm5hbWU6", "C: am9l",
                                                              "S: 334 UGFzc3dvcmQ6", "C: c2VjcmV0", "S: 235 ok"}
                           << "joe" << int(SecurityMode::None) << true << QString();
    // The server offers PLAIN, but the script holds no AUTH line: an empty user must log in
    // without sending credentials.
    QTest::newRow("no user, no AUTH") << greeting("PLAIN") << "" << int(SecurityMode::None) << true << QString();
    // The star at the end of a "C: " line leaves the rest of it open.
    QTest::newRow("bad password") << greeting("PLAIN") + QStringList{"C: AUTH PLAIN*", "S: 535 5.7.8 bad credentials"}
                                  << "joe" << int(SecurityMode::None) << false << "535 5.7.8 bad credentials";
    QTest::newRow("EHLO refused, HELO") << QStringList{"S: 220 old", "C: EHLO [127.0.0.1]", "S: 502 no",
                                                       "C: HELO [127.0.0.1]", "S: 250 hi"}
                                        << "" << int(SecurityMode::None) << true << QString();
    // The server has refused nothing here, so the failure and its text must come from the client
    // itself.
    QTest::newRow("STARTTLS not offered: no plain fall-back")
        << greeting("PLAIN") << "joe" << int(SecurityMode::StartTls) << false << "does not offer STARTTLS";
    QTest::newRow("STARTTLS refused") << QStringList{"S: 220 x", "C: EHLO [127.0.0.1]", "S: 250-x", "S: 250 STARTTLS",
                                                     "C: STARTTLS", "S: 454 TLS not available"}
                                      << "joe" << int(SecurityMode::StartTls) << false << "refused STARTTLS";
    QTest::newRow("service not available") << QStringList{"S: 554 go away"} << "" << int(SecurityMode::None) << false
                                           << "554 go away";
    QTest::newRow("garbage") << QStringList{"S: hello there"} << "" << int(SecurityMode::None) << false
                             << "Bad reply from SMTP server";
    QTest::newRow("stall") << QStringList{"S: 220 x", "C: EHLO*", "X: stall"} << "" << int(SecurityMode::None) << false
                           << "Connection timed out";
}

void tst_smtpclient::login()
{
    QFETCH(QStringList, script);
    QFETCH(QString, user);
    QFETCH(int, mode);
    QFETCH(bool, ok);
    QFETCH(QString, reply);
    ScriptedServer server(script);
    SmtpClient client(settingsFor(server, SecurityMode(mode)));
    QCOMPARE(client.login(user, QStringLiteral("secret")), ok);
    if (!ok)
        QVERIFY2(client.lastReply().contains(reply), qPrintable(client.lastReply()));
    // No login script contains a QUIT, so the connection is closed by hand before the server is
    // finished.
    client.connection().close();
    server.finish();
    // Script failures count only for a successful login; the other rows are judged by result and
    // reply text.
    if (ok)
        QVERIFY2(server.failures().isEmpty(), qPrintable(server.failures().join(';')));
}

void tst_smtpclient::sendsDotStuffedDataWithSize()
{
    ScriptedServer server(greeting(QString()) + QStringList{
        "C: MAIL FROM:<a@example.org> SIZE=33", "S: 250 ok", "C: RCPT TO:<b@example.org>", "S: 250 ok", "C: DATA",
        "S: 354 go", "C: Subject: x", "C: ", "C: ..dot", "C: last", "C: .", "S: 250 queued", "C: QUIT", "S: 221 bye"});
    SmtpClient client(settingsFor(server));
    QVERIFY(client.login(QString(), QString()));
    // The size is the caller's figure and reaches the MAIL line unchanged as SIZE=33; it is not
    // the length of the data sent below.
    QVERIFY(client.mailFrom("a@example.org", 33));
    QVERIFY(client.rcptTo("b@example.org"));
    QBuffer body;
    // The leading LF becomes the empty line after the header, ".dot" gains a second dot, the bare
    // CR ends that line, and "last" is given the line end it lacks before the closing dot.
    body.setData("\n.dot\rlast");
    body.open(QIODevice::ReadOnly);
    QVERIFY(client.data("Subject: x\r\n", &body));
    client.quit();
    QVERIFY2(server.finish(), qPrintable(server.failures().join(';')));
}

void tst_smtpclient::rejectedRecipient()
{
    ScriptedServer server(greeting(QString()) + QStringList{"C: MAIL FROM:<a@example.org>*", "S: 250 ok",
                                                            "C: RCPT TO:<nobody@example.org>",
                                                            "S: 550 5.1.1 no such user", "C: QUIT", "S: 221 bye"});
    SmtpClient client(settingsFor(server));
    QVERIFY(client.login(QString(), QString()));
    QVERIFY(client.mailFrom("a@example.org", 10));
    QVERIFY(!client.rcptTo("nobody@example.org"));
    QCOMPARE(client.lastReply(), QStringLiteral("550 5.1.1 no such user"));
    // The address carries a line break that would smuggle in a second command. The script goes
    // from the 550 straight to QUIT, so the client has to reject it without sending anything.
    QVERIFY(!client.rcptTo("evil@example.org>\r\nRCPT TO:<x@example.org"));
    client.quit();
    // Also shows that quit() leaves the last error in place instead of replacing it with "221
    // bye".
    QCOMPARE(client.lastReply(), QStringLiteral("Invalid recipient address: evil@example.org>\r\nRCPT TO:<x@example.org"));
    QVERIFY2(server.finish(), qPrintable(server.failures().join(';')));
}

void tst_smtpclient::encoder_data()
{
    QTest::addColumn<QList<QByteArray>>("blocks");
    QTest::addColumn<QByteArray>("wire");

    QTest::newRow("CR LF kept") << QList<QByteArray>{"a\r\nb\r\n"} << QByteArray("a\r\nb\r\n.\r\n");
    QTest::newRow("LF and CR become CR LF") << QList<QByteArray>{"a\nb\rc"} << QByteArray("a\r\nb\r\nc\r\n.\r\n");
    QTest::newRow("dots at line starts") << QList<QByteArray>{".a\r\n.\r\nb.c\r\n"}
                                         << QByteArray("..a\r\n..\r\nb.c\r\n.\r\n");
    // The encoder must remember the CR that ended a block: the LF opening the next one belongs to
    // it and adds no second line end, while the dot after it still starts a line.
    QTest::newRow("CR LF split over blocks") << QList<QByteArray>{"a\r", "\n.b"} << QByteArray("a\r\n..b\r\n.\r\n");
    QTest::newRow("dot at a block start mid-line") << QList<QByteArray>{"a", ".b\n"} << QByteArray("a.b\r\n.\r\n");
}

void tst_smtpclient::encoder()
{
    QFETCH(QList<QByteArray>, blocks);
    QFETCH(QByteArray, wire);
    SmtpDataEncoder encoder;
    QByteArray out;
    // One encoder takes all blocks of a row, as its line state has to carry over. finish() then
    // closes an open line, if there is one, and adds the final dot line.
    for (const QByteArray &block : blocks)
        out += encoder.encode(block);
    QCOMPARE(out + encoder.finish(), wire);
}

// A QCoreApplication is enough here, since no widgets are created.
QTEST_GUILESS_MAIN(tst_smtpclient)
#include "tst_smtpclient.moc"
