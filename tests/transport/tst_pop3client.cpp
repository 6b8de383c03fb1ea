/*
 * Plays scripted POP3 conversations against Pop3Client and checks what the client returns, stores
 * and reports. In a script, "S:" is a line the server sends, "C:" a command it expects, and "X:" a
 * special step such as closing, stalling or sending raw bytes. The ScriptedServer is set up first,
 * since settingsFor() derives the client's settings from it; the client then logs in, makes the
 * calls under test and ends the session. After that, failures() tells where the conversation left
 * the script. Much of the checking concerns staying in step: each reply must go to the command
 * that caused it, or the connection must go.
 */
#include "ScriptedConnection.h"

#include "transport/Pop3Client.h"

#include <QBuffer>
#include <QtTest>

namespace {

// Start of the script for tests that need a logged-in session; they append their own conversation
// to it. The name and password must match the "joe" and "secret" passed to open(), or the login
// itself leaves the script.
const QStringList Login = {QStringLiteral("S: +OK ready"), QStringLiteral("C: USER joe"), QStringLiteral("S: +OK"),
                           QStringLiteral("C: PASS secret"), QStringLiteral("S: +OK logged in")};

} // namespace

// Qt Test runs the private slots in order. A slot ending in _data fills a table, and the slot of
// the same name without the suffix then runs once for each row, reading the columns by name
// through QFETCH.
class tst_pop3client : public QObject
{
    Q_OBJECT

private slots:
    void open_data();
    void open();
    void retrieve_data();
    void retrieve();
    void listAndUidl();
    void brokenReply_data();
    void brokenReply();
    void uidlRefusedOrFailed_data();
    void uidlRefusedOrFailed();
    void topKeepsOnlyTheStartOfAHugeHeader();
    void headersOfManyMessages_data();
    void headersOfManyMessages();
    void deletesOfManyMessages_data();
    void deletesOfManyMessages();
    void retrieveAhead_data();
    void retrieveAhead();
};

void tst_pop3client::open_data()
{
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("ok");
    // Part of the expected error text, looked at only when ok is false, which is why the good row
    // leaves it empty.
    QTest::addColumn<QString>("error");

    QTest::newRow("good") << Login << int(SecurityMode::None) << true << QString();
    QTest::newRow("bad password") << QStringList{"S: +OK ready", "C: USER joe", "S: +OK", "C: PASS secret",
                                                 "S: -ERR [AUTH] Authentication failed."}
                                  << int(SecurityMode::None) << false << "-ERR [AUTH] Authentication failed.";
    QTest::newRow("no greeting, garbage") << QStringList{"S: HTTP/1.1 400 Bad Request"} << int(SecurityMode::None)
                                          << false << "Bad reply from POP3 server";
    // The mode is StartTls, so the client has to send STLS before any USER. After the -ERR, open()
    // must fail instead of sending the password over the unencrypted connection.
    QTest::newRow("STLS refused: no plain fall-back")
        << QStringList{"S: +OK ready", "C: STLS", "S: -ERR not supported"} << int(SecurityMode::StartTls) << false
        << "refused STARTTLS";
    QTest::newRow("dropped") << QStringList{"S: +OK ready", "C: USER joe", "X: close"} << int(SecurityMode::None)
                             << false << "Connection closed by the server";
    QTest::newRow("stall") << QStringList{"S: +OK ready", "C: USER joe", "X: stall"} << int(SecurityMode::None)
                           << false << "Connection timed out";
    // The line comes in place of the greeting and is 10 * 1024 * 1024 = 10485760 long. The client
    // has to give up because of the length, not collect the whole line first and then judge it.
    QTest::newRow("10 MB reply line") << QStringList{"X: longline 10485760"} << int(SecurityMode::None) << false
                                      << "Server reply line too long";
}

void tst_pop3client::open()
{
    QFETCH(QStringList, script);
    QFETCH(int, mode);
    QFETCH(bool, ok);
    QFETCH(QString, error);
    ScriptedServer server(script);
    // The mode travels through the table as an int, so it is cast back to the enum here.
    Pop3Client client(settingsFor(server, SecurityMode(mode)));
    QCOMPARE(client.open(QStringLiteral("joe"), QStringLiteral("secret")), ok);
    if (!ok)
        QVERIFY2(client.errorText().contains(error), qPrintable(client.errorText()));
    // These scripts contain no QUIT exchange, so the session ends with close() and not with
    // quit().
    client.close();
    server.finish();
    // Only a "no connection" entry fails the row here. It guards against a false pass, where
    // open() fails as expected but the client never reached the server.
    QVERIFY2(!server.failures().contains(QStringLiteral("no connection")), qPrintable(server.failures().join(';')));
}

void tst_pop3client::retrieve_data()
{
    QTest::addColumn<QStringList>("conversation");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("error");

    // On the wire a line that begins with a dot carries one more dot: "..leading dot" is stored as
    // ".leading dot". The lone "." ends the message and is not stored, and every stored line ends
    // in CRLF, the empty one included.
    QTest::newRow("good, dot-unstuffed") << QStringList{"C: RETR 1", "S: +OK 40 octets", "S: Subject: hi", "S: ",
                                                        "S: ..leading dot", "S: .", "C: QUIT", "S: +OK bye"}
                                         << true << QByteArray("Subject: hi\r\n\r\n.leading dot\r\n") << QString();
    QTest::newRow("-ERR") << QStringList{"C: RETR 1", "S: -ERR no such message", "C: QUIT", "S: +OK bye"} << false
                          << QByteArray() << "-ERR no such message";
    // The +OK and one line have already arrived, yet without the closing dot line the message is
    // incomplete and retrieve() must report failure.
    QTest::newRow("dropped in the middle") << QStringList{"C: RETR 1", "S: +OK", "S: Subject: hi", "X: close"}
                                           << false << QByteArray() << "Connection closed by the server";
    QTest::newRow("stall in the middle") << QStringList{"C: RETR 1", "S: +OK", "S: Subject: hi", "X: stall"} << false
                                         << QByteArray() << "Connection timed out";
    // Each byte comes well within the read time-out; the message as a whole does not.
    QTest::newRow("a byte now and then") << QStringList{"C: RETR 1", "S: +OK",
                                                        "X: drip 300 Subject: every byte resets the read time-out"}
                                         << false << QByteArray() << "Connection timed out";
}

void tst_pop3client::retrieve()
{
    QFETCH(QStringList, conversation);
    QFETCH(bool, ok);
    QFETCH(QByteArray, stored);
    QFETCH(QString, error);
    ScriptedServer server(Login + conversation);
    Pop3Client client(settingsFor(server));
    QVERIFY(client.open(QStringLiteral("joe"), QStringLiteral("secret")));
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    QCOMPARE(client.retrieve(1, &sink), ok);
    // After a failure the sink is not compared, since part of the message may already have been
    // written to it; what counts then is the error text.
    if (ok)
        QCOMPARE(sink.data(), stored);
    else
        QVERIFY2(client.errorText().contains(error), qPrintable(client.errorText()));
    // The result is not checked, because in the dropped and stalled rows no usable session is left
    // to quit.
    client.quit();
    server.finish();
    // The conversation must match to its end only where the script runs through to the reply to
    // QUIT. Rows that end in an "X:" step break off earlier and are judged by the error text
    // alone.
    if (ok || conversation.last().startsWith(QLatin1String("S: +OK bye")))
        QVERIFY2(server.failures().isEmpty(), qPrintable(server.failures().join(';')));
}

// Uses one session for three listings: a good LIST, a good UIDL, and a second LIST whose size is
// the word "twelve". The last one shows that a bad line fails the call even after earlier listings
// went well.
void tst_pop3client::listAndUidl()
{
    ScriptedServer server(Login + QStringList{"C: LIST", "S: +OK 2 messages", "S: 1 120", "S: 2 4000", "S: .",
                                              "C: UIDL", "S: +OK", "S: 1 abc", "S: 2 def", "S: .", "C: LIST",
                                              "S: +OK", "S: 1 twelve", "S: ."});
    Pop3Client client(settingsFor(server));
    QVERIFY(client.open(QStringLiteral("joe"), QStringLiteral("secret")));
    QList<Pop3ListEntry> entries;
    QVERIFY(client.list(entries));
    QCOMPARE(entries.size(), 2);
    // Entries keep the order of the server's lines, so index 1 holds message 2 with its 4000
    // octets.
    QCOMPARE(entries.at(1).number, 2);
    QCOMPARE(entries.at(1).size, 4000);
    QHash<int, QByteArray> ids;
    QVERIFY(client.uidl(ids));
    QCOMPARE(ids.value(2), QByteArray("def"));
    QVERIFY(!client.list(entries));
    QVERIFY(client.errorText().contains(QLatin1String("Bad LIST line")));
    // The bad LIST line has cost the client its connection, so quit() fails. The script
    // accordingly has no QUIT line, and finish() still succeeds.
    QVERIFY(!client.quit());
    QVERIFY2(server.finish(), qPrintable(server.failures().join(';')));
}

// After a reply that breaks the protocol nothing the server sends can be matched to a command:
// the call fails, the connection goes, and no later call reads, stores or deletes anything.
void tst_pop3client::brokenReply_data()
{
    // Selects the client method that brokenReply() calls; the conversation must begin with the
    // matching command.
    QTest::addColumn<QString>("call");
    QTest::addColumn<QStringList>("conversation");
    QTest::addColumn<QString>("error");

    // The bare dot in the raw bytes ends message 1 early. What follows looks like a complete +OK
    // reply with its own message, and a later RETR 2 would take it as its answer if the connection
    // stayed open.
    QTest::newRow("RETR: bare dot line, then a forged message")
        << "RETR" << QStringList{"C: RETR 1", "S: +OK", "S: Subject: one", "S: ",
                                 "X: raw first part\r\n.\r\n+OK\r\nSubject: forged\r\n\r\nforged\r\n.\r\n"}
        << "data that no command asked for";
    // The status lacks the plus sign. A reply that is neither success nor refusal leaves it
    // unknown whether message lines follow, so it cannot be handled like an -ERR.
    QTest::newRow("RETR: status neither +OK nor -ERR") << "RETR" << QStringList{"C: RETR 1", "S: OK here it comes"}
                                                        << "Bad reply from POP3 server";
    // 9223372036854775808 is 2^63, one more than the largest value a qint64 can hold.
    QTest::newRow("STAT: size beyond 64 bits") << "STAT" << QStringList{"C: STAT", "S: +OK 1 9223372036854775808"}
                                               << "Bad reply from POP3 server";
    QTest::newRow("LIST: size that is not a number") << "LIST" << QStringList{"C: LIST", "S: +OK", "S: 1 twelve", "S: ."}
                                                     << "Bad LIST line";
    // The size of message 1 is 2^63 - 1 and still fits into 64 bits; that of message 2 is one more
    // and does not. This places the limit exactly.
    QTest::newRow("LIST: size beyond 64 bits")
        << "LIST" << QStringList{"C: LIST", "S: +OK", "S: 1 9223372036854775807", "S: 2 9223372036854775808", "S: ."}
        << "Bad LIST line";
    QTest::newRow("LIST: negative size") << "LIST" << QStringList{"C: LIST", "S: +OK", "S: 1 -120", "S: ."}
                                         << "Bad LIST line";
    // Number parsers commonly accept a leading sign and would read "+120" as 120. The row demands
    // that a size consist of digits only.
    QTest::newRow("LIST: signed size") << "LIST" << QStringList{"C: LIST", "S: +OK", "S: 1 +120", "S: ."}
                                       << "Bad LIST line";
    // With both 120 and 300 given for message 1, nothing tells which size holds, so the listing is
    // rejected as a whole.
    QTest::newRow("LIST: one message twice") << "LIST" << QStringList{"C: LIST", "S: +OK", "S: 1 120", "S: 1 300", "S: ."}
                                             << "Bad LIST line";
    // Ids serve to tell messages apart. If 1 and 2 were both "abc", a caller that looks messages
    // up by id would mix them up.
    QTest::newRow("UIDL: one id for two messages")
        << "UIDL" << QStringList{"C: UIDL", "S: +OK", "S: 1 abc", "S: 2 abc", "S: ."} << "Bad UIDL line";
    QTest::newRow("UIDL: one message twice") << "UIDL" << QStringList{"C: UIDL", "S: +OK", "S: 1 abc", "S: 1 def", "S: ."}
                                             << "Bad UIDL line";
}

void tst_pop3client::brokenReply()
{
    QFETCH(QString, call);
    QFETCH(QStringList, conversation);
    QFETCH(QString, error);
    // The stall makes any command the client still sends a failure of the conversation.
    ScriptedServer server(Login + conversation + QStringList{"X: stall"});
    Pop3Client client(settingsFor(server));
    QVERIFY(client.open(QStringLiteral("joe"), QStringLiteral("secret")));
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    QList<Pop3ListEntry> entries;
    QHash<int, QByteArray> ids;
    int count = 0;
    qint64 size = 0;
    // Starts as true, the result no row expects, so the check below can pass only if the call
    // really returned false.
    bool ok = true;
    if (call == QLatin1String("RETR"))
        ok = client.retrieve(1, &sink);
    else if (call == QLatin1String("STAT"))
        ok = client.stat(count, size);
    else if (call == QLatin1String("LIST"))
        ok = client.list(entries);
    else
        ok = client.uidl(ids);
    QVERIFY(!ok);
    QVERIFY2(client.errorText().contains(error), qPrintable(client.errorText()));
    QVERIFY(!client.connection().isOpen());

    // A fresh sink, because the first one may hold the beginning of the broken message. Anything
    // in this one could only come from the later call.
    QBuffer later;
    later.open(QIODevice::WriteOnly);
    QVERIFY(!client.retrieve(2, &later));
    QVERIFY(later.data().isEmpty());
    QList<bool> deleted;
    // The callback must not run at all: an entry of false would claim that the server had refused
    // the delete, when it was never asked.
    QVERIFY(!client.deleAll({1, 2}, [&](qsizetype, bool ok) { deleted << ok; }));
    QVERIFY(deleted.isEmpty());
    QVERIFY(!client.quit());
    QVERIFY2(server.finish(), qPrintable(server.failures().join(';')));
}

// A caller goes on without UIDL when the server has none, but not when the listing failed.
void tst_pop3client::uidlRefusedOrFailed_data()
{
    QTest::addColumn<QStringList>("conversation");
    // Tells the two kinds of failure apart. uidl() returns false for both, so a caller has to look
    // at connection().isOpen() to know whether it may go on without the ids.
    QTest::addColumn<bool>("stillOpen");
    QTest::addColumn<QString>("error");

    QTest::newRow("-ERR: refused, session goes on")
        << QStringList{"C: UIDL", "S: -ERR command not supported", "C: QUIT", "S: +OK bye"} << true
        << "-ERR command not supported";
    // The line has a message number but no id.
    QTest::newRow("line that does not parse") << QStringList{"C: UIDL", "S: +OK", "S: 1", "S: .", "X: stall"} << false
                                              << "Bad UIDL line";
    QTest::newRow("line over the line limit") << QStringList{"C: UIDL", "S: +OK", "X: longline 70000", "X: stall"}
                                              << false << "Server reply line too long";
}

void tst_pop3client::uidlRefusedOrFailed()
{
    QFETCH(QStringList, conversation);
    QFETCH(bool, stillOpen);
    QFETCH(QString, error);
    ScriptedServer server(Login + conversation);
    Pop3Client client(settingsFor(server));
    QVERIFY(client.open(QStringLiteral("joe"), QStringLiteral("secret")));
    QHash<int, QByteArray> ids;
    QVERIFY(!client.uidl(ids));
    // A failed call leaves no ids behind, so a caller cannot mistake part of a listing for the
    // whole.
    QVERIFY(ids.isEmpty());
    QVERIFY2(client.errorText().contains(error), qPrintable(client.errorText()));
    QCOMPARE(client.connection().isOpen(), stillOpen);
    // quit() succeeds exactly in the row where the connection survived, which is also the only
    // script with a QUIT exchange.
    QCOMPARE(client.quit(), stillOpen);
    QVERIFY2(server.finish(), qPrintable(server.failures().join(';')));
}

// A line of the length that makes open() fail must not make top() fail: the client keeps the first
// bytes up to the limit, then reads on to the closing dot and drops the rest. The QUIT that
// follows is answered properly only if the whole reply was consumed.
void tst_pop3client::topKeepsOnlyTheStartOfAHugeHeader()
{
    ScriptedServer server(Login + QStringList{"C: TOP 1 0", "S: +OK", "S: Subject: hi", "X: longline 10485760",
                                              "S: ", "S: .", "C: QUIT", "S: +OK"});
    Pop3Client client(settingsFor(server));
    QVERIFY(client.open(QStringLiteral("joe"), QStringLiteral("secret")));
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    QVERIFY(client.top(1, &sink, 1000));
    // The limit counts the stored bytes, line ends included: "Subject: hi" and its CRLF take 13,
    // which leaves 987 for the start of the long line.
    QCOMPARE(sink.data().size(), 1000);
    QVERIFY(sink.data().startsWith("Subject: hi\r\nxxx"));
    client.quit();
    QVERIFY(server.finish());
}

void tst_pop3client::headersOfManyMessages_data()
{
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<bool>("whole");
    QTest::addColumn<QStringList>("headers");   // "-" for a refused one
    // Replies to TOP 1, 2 and 3. The refusal of message 2 is a single line without a closing dot,
    // so a client that waited for one would swallow the reply to message 3.
    const QStringList replies = {"S: +OK", "S: Subject: one", "S: ", "S: .", "S: -ERR locked", "S: +OK",
                                 "S: Subject: three", "S: ", "S: ."};
    const QStringList all = {"Subject: one\r\n\r\n", "-", "Subject: three\r\n\r\n"};
    // The three commands arrive before the first reply goes out.
    QTest::newRow("pipelined") << QStringList{"C: CAPA", "S: +OK", "S: TOP", "S: PIPELINING", "S: UIDL", "S: .",
                                              "C: TOP 1 0", "C: TOP 2 0", "C: TOP 3 0"} + replies
                               << true << all;
    // A server that refuses CAPA counts as one without pipelining: each TOP goes out only after
    // the reply to the one before has been read.
    QTest::newRow("no CAPA: one after the other")
        << QStringList{"C: CAPA", "S: -ERR", "C: TOP 1 0", "S: +OK", "S: Subject: one", "S: ", "S: .", "C: TOP 2 0",
                       "S: -ERR locked", "C: TOP 3 0", "S: +OK", "S: Subject: three", "S: ", "S: ."}
        << true << all;
    QTest::newRow("no PIPELINING: one after the other")
        << QStringList{"C: CAPA", "S: +OK", "S: TOP", "S: .", "C: TOP 1 0", "S: +OK", "S: Subject: one", "S: ",
                       "S: .", "C: TOP 2 0", "S: -ERR locked", "C: TOP 3 0", "S: +OK", "S: Subject: three", "S: ",
                       "S: ."}
        << true << all;
    // All three commands are out when the connection drops, but only the first was answered.
    // Messages 2 and 3 must not be reported, not even as refused, and topAll() returns false.
    QTest::newRow("pipelined, dropped after the first")
        << QStringList{"C: CAPA", "S: +OK", "S: PIPELINING", "S: .", "C: TOP 1 0", "C: TOP 2 0", "C: TOP 3 0",
                       "S: +OK", "S: Subject: one", "S: ", "S: .", "X: close"}
        << false << QStringList{"Subject: one\r\n\r\n"};
}

void tst_pop3client::headersOfManyMessages()
{
    QFETCH(QStringList, script);
    QFETCH(bool, whole);
    QFETCH(QStringList, headers);
    ScriptedServer server(Login + script);
    Pop3Client client(settingsFor(server));
    QVERIFY(client.open(QStringLiteral("joe"), QStringLiteral("secret")));
    QStringList got;
    // The index is the position in the list passed in, not the message number: messages 1, 2 and 3
    // arrive as 0, 1 and 2. Comparing it with got.size() shows that the calls come in order and
    // without gaps. A null header stands for a refused message.
    const bool ok = client.topAll({1, 2, 3}, 1000, [&](qsizetype index, const QByteArray *header) {
        QCOMPARE(index, got.size());
        got << (header ? QString::fromLatin1(*header) : QStringLiteral("-"));
    });
    // A refusal does not count as failure: with message 2 locked, topAll() still returns true,
    // because every command got its answer.
    QCOMPARE(ok, whole);
    QCOMPARE(got, headers);
    if (!whole) {
        QVERIFY(!client.connection().isOpen());
        QVERIFY(!client.quit());
    }
}

void tst_pop3client::deletesOfManyMessages_data()
{
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<bool>("whole");
    QTest::addColumn<QList<bool>>("marked");
    // Replies to DELE are single lines, so only their order links them to the commands. The -ERR
    // in second place belongs to message 2 and must be reported as false without shifting the
    // third reply.
    QTest::newRow("pipelined") << QStringList{"C: CAPA", "S: +OK", "S: PIPELINING", "S: .", "C: DELE 1", "C: DELE 2",
                                              "C: DELE 3", "S: +OK", "S: -ERR locked", "S: +OK"}
                               << true << QList<bool>{true, false, true};
    QTest::newRow("one after the other") << QStringList{"C: CAPA", "S: -ERR", "C: DELE 1", "S: +OK", "C: DELE 2",
                                                        "S: -ERR locked", "C: DELE 3", "S: +OK"}
                                         << true << QList<bool>{true, false, true};
    // Only DELE 1 was answered, so the callback runs once. For the other two the outcome is
    // unknown, which is not the same as false.
    QTest::newRow("pipelined, dropped after the first")
        << QStringList{"C: CAPA", "S: +OK", "S: PIPELINING", "S: .", "C: DELE 1", "C: DELE 2", "C: DELE 3", "S: +OK",
                       "X: close"}
        << false << QList<bool>{true};
}

void tst_pop3client::deletesOfManyMessages()
{
    QFETCH(QStringList, script);
    QFETCH(bool, whole);
    QFETCH(QList<bool>, marked);
    ScriptedServer server(Login + script);
    Pop3Client client(settingsFor(server));
    QVERIFY(client.open(QStringLiteral("joe"), QStringLiteral("secret")));
    QList<bool> got;
    const bool ok = client.deleAll({1, 2, 3}, [&](qsizetype index, bool deleted) {
        QCOMPARE(index, got.size());
        got << deleted;
    });
    QCOMPARE(ok, whole);
    QCOMPARE(got, marked);
    if (!whole)
        QVERIFY(!client.quit());
}

void tst_pop3client::retrieveAhead_data()
{
    QTest::addColumn<QStringList>("script");   // from the RETR asked for ahead on
    QTest::addColumn<int>("next");             // the message then retrieved; 0: DELE 1 instead
    QTest::addColumn<QString>("got");          // what that retrieve() wrote, "-" when it failed
    const QStringList two = {"C: RETR 2", "S: +OK", "S: two", "S: ."};
    const QStringList quit = {"C: QUIT", "S: +OK"};
    // The script holds a single RETR 2. retrieve(2) must therefore take the reply already asked
    // for; sending the command again would break the conversation.
    QTest::newRow("taken") << two + quit << 2 << "two\r\n";
    // The refusal is reported by the retrieve() that takes the reply, and QUIT must still work
    // afterwards.
    QTest::newRow("refused, the session goes on") << QStringList{"C: RETR 2", "S: -ERR gone"} + quit << 2 << "-";
    // The client has to read message 2 up to its dot and discard it before the reply to RETR 3;
    // otherwise it would hand out "two" as message 3.
    QTest::newRow("another message asked for: the first reply is read to its end")
        << two + QStringList{"C: RETR 3", "S: +OK", "S: three", "S: ."} + quit << 3 << "three\r\n";
    QTest::newRow("a delete instead") << two + QStringList{"C: DELE 1", "S: +OK"} + quit << 0 << QString();
}

void tst_pop3client::retrieveAhead()
{
    QFETCH(QStringList, script);
    QFETCH(int, next);
    QFETCH(QString, got);
    // The headers pass tells the client that the server pipelines.
    const QStringList before = {"C: CAPA", "S: +OK", "S: PIPELINING", "S: .", "C: TOP 1 0", "C: TOP 2 0",
                                "S: +OK",  "S: .",   "S: +OK",        "S: .", "C: RETR 1",  "S: +OK",
                                "S: one",  "S: ."};
    // The two TOP commands stand before both replies, so this part of the script already relies on
    // pipelining. Each reply is just +OK and a dot, an empty header.
    ScriptedServer server(Login + before + script);
    Pop3Client client(settingsFor(server));
    QVERIFY(client.open(QStringLiteral("joe"), QStringLiteral("secret")));
    // The headers are ignored; the call is made for the CAPA exchange it triggers.
    QVERIFY(client.topAll({1, 2}, 1000, [](qsizetype, const QByteArray *) {}));
    QBuffer first;
    first.open(QIODevice::WriteOnly);
    QVERIFY(client.retrieve(1, &first));
    QCOMPARE(first.data(), QByteArray("one\r\n"));
    client.retrieveAhead(2);
    // Asked for before anybody reads it.
    QTRY_VERIFY(server.received().contains(QStringLiteral("RETR 2")));
    if (next > 0) {
        QBuffer message;
        message.open(QIODevice::WriteOnly);
        const bool ok = client.retrieve(next, &message);
        QCOMPARE(ok ? QString::fromLatin1(message.data()) : QStringLiteral("-"), got);
    } else {
        QList<bool> marked;
        // The unread reply to RETR 2 begins with +OK as well. Unless it is read to its end first,
        // the client would take it for the answer to DELE 1 and report a delete the server has not
        // confirmed.
        QVERIFY(client.deleAll({1}, [&](qsizetype, bool deleted) { marked << deleted; }));
        QCOMPARE(marked, QList<bool>{true});
    }
    // Succeeds in every row, which shows that no leftover of the reply asked for ahead is still
    // waiting in the connection.
    QVERIFY(client.quit());
    QVERIFY2(server.finish(), qPrintable(server.failures().join('\n')));
}

// Runs the tests with a QCoreApplication, so no display is needed. The .moc include below is
// required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tst_pop3client)
#include "tst_pop3client.moc"
