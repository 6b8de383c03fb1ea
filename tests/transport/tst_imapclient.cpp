/*
 * Checks the IMAP client by letting it hold whole conversations with a scripted server and
 * comparing what it sends, returns and reports as errors. A script is a list of lines: "C: " is
 * what the client must send, "S: " a line the server answers with, and "X: " an action such as
 * sending raw bytes without a line end, closing or stalling. Most tests join Login, Select and the
 * lines of one command, so the client has to log in and select INBOX first, and the tested command
 * then carries tag A0004. Data rows supply the server's answers, and the test body makes the same
 * calls for each row.
 */
#include "ScriptedConnection.h"

#include "transport/ImapClient.h"

#include <QBuffer>
#include <QtTest>

namespace {

// Uses up tags A0001 and A0002. It fits only a login as joe with the password sec"ret, whose quote
// the client must send as \" inside the quoted string.
const QStringList Login = {"S: * OK IMAP ready", "C: A0001 CAPABILITY", "S: * CAPABILITY IMAP4rev1 STARTTLS",
                           "S: A0001 OK done", "C: A0002 LOGIN \"joe\" \"sec\\\"ret\"", "S: A0002 OK logged in"};
// Must follow Login directly, because its tag is A0003. A script that goes on from here has to
// start with A0004.
const QStringList Select = {"C: A0003 SELECT \"INBOX\"", "S: * 2 EXISTS", "S: * OK [UIDVALIDITY 1700] ok",
                            "S: A0003 OK [READ-WRITE] done"};

} // namespace

class tst_imapclient : public QObject
{
    Q_OBJECT

private slots:
    void login_data();
    void login();
    void passwordWithLineBreakGoesAsLiteral();
    void selectAndList();
    void listSizes_data();
    void listSizes();
    void fetch_data();
    void fetch();
    void fetchTakesOnlyTheAskedMessage_data();
    void fetchTakesOnlyTheAskedMessage();
    void headersOfManyMessages_data();
    void headersOfManyMessages();
    void deleteMarksGroupsOfMessages_data();
    void deleteMarksGroupsOfMessages();
    void mailboxNames_data();
    void mailboxNames();
    void fetchAhead_data();
    void fetchAhead();
};

void tst_imapclient::login_data()
{
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("error");

    QTest::newRow("good, password quoted") << Login << int(SecurityMode::None) << true << QString();
    // mid(0, 5) keeps the first five lines, up to the client's LOGIN, and drops the OK, so that
    // the refusal takes its place.
    QTest::newRow("no") << Login.mid(0, 5) + QStringList{"S: A0002 NO [AUTHENTICATIONFAILED] failed"}
                        << int(SecurityMode::None) << false << "NO [AUTHENTICATIONFAILED] failed";
    QTest::newRow("bad greeting") << QStringList{"S: * BYE go away"} << int(SecurityMode::None) << false
                                  << "Bad greeting";
    // The server answers CAPABILITY with OK, yet login() has to fail because the list lacks
    // IMAP4rev1.
    QTest::newRow("not IMAP4rev1") << QStringList{"S: * OK hi", "C: A0001 CAPABILITY", "S: * CAPABILITY IMAP2",
                                                  "S: A0001 OK"}
                                   << int(SecurityMode::None) << false << "IMAP4rev1";
    // The account asks for StartTls and the server does not offer it. login() has to fail here;
    // going on would send the password unencrypted.
    QTest::newRow("no STARTTLS: no plain fall-back")
        << QStringList{"S: * OK hi", "C: A0001 CAPABILITY", "S: * CAPABILITY IMAP4rev1", "S: A0001 OK"}
        << int(SecurityMode::StartTls) << false << "refused STARTTLS";
    // The line starts with neither "*" nor the tag of the command, so it is no valid answer and
    // must end the login at once instead of being skipped.
    QTest::newRow("garbage") << QStringList{"S: * OK hi", "C: A0001 CAPABILITY", "S: hello?"}
                             << int(SecurityMode::None) << false << "Bad response from IMAP server";
    QTest::newRow("dropped") << QStringList{"S: * OK hi", "C: A0001 CAPABILITY", "X: close"}
                             << int(SecurityMode::None) << false << "Connection closed by the server";
}

// The server's own failures count only in the rows that succeed. In the others the client may
// leave in the middle of the conversation, so the error text is what gets checked.
void tst_imapclient::login()
{
    QFETCH(QStringList, script);
    QFETCH(int, mode);
    QFETCH(bool, ok);
    QFETCH(QString, error);
    ScriptedServer server(script);
    ImapClient client(settingsFor(server, SecurityMode(mode)));
    QCOMPARE(client.login(QStringLiteral("joe"), QStringLiteral("sec\"ret")), ok);
    if (!ok)
        QVERIFY2(client.errorText().contains(error), qPrintable(client.errorText()));
    client.close();
    server.finish();
    if (ok)
        QVERIFY2(server.failures().isEmpty(), qPrintable(server.failures().join(';')));
}

// A quoted string cannot hold a line break, so the password has to go as a literal. "a\r\nbc" is 5
// bytes long, hence {5}; the client waits for the "+" line before it sends them, and the server
// sees them as the two lines "a" and "bc".
void tst_imapclient::passwordWithLineBreakGoesAsLiteral()
{
    ScriptedServer server(QStringList{"S: * OK hi", "C: A0001 CAPABILITY", "S: * CAPABILITY IMAP4rev1",
                                      "S: A0001 OK", "C: A0002 LOGIN \"joe\" {5}", "S: + go", "C: a", "C: bc",
                                      "S: A0002 OK"});
    ImapClient client(settingsFor(server));
    QVERIFY(client.login(QStringLiteral("joe"), QStringLiteral("a\r\nbc")));
    client.close();
    QVERIFY2(server.finish(), qPrintable(server.failures().join(';')));
}

// The server sends message 2 before message 1 and swaps UID and size in the second line. The list
// must still come out by ascending UID, 7 before 9, with each size kept with its own UID.
void tst_imapclient::selectAndList()
{
    ScriptedServer server(Login + Select + QStringList{
        "C: A0004 UID FETCH 1:* (UID RFC822.SIZE)", "S: * 2 FETCH (UID 9 RFC822.SIZE 300)",
        "S: * 1 FETCH (RFC822.SIZE 120 UID 7)", "S: A0004 OK done"});
    ImapClient client(settingsFor(server));
    QVERIFY(client.login(QStringLiteral("joe"), QStringLiteral("sec\"ret")));
    ImapMailboxState state;
    QVERIFY(client.select(QStringLiteral("INBOX"), state));
    QCOMPARE(state.exists, 2);
    QCOMPARE(state.uidValidity, 1700u);
    QList<ImapMessageInfo> messages;
    QVERIFY(client.listMessages(messages));
    QCOMPARE(messages.size(), 2);
    QCOMPARE(messages.at(0).uid, 7u);
    QCOMPARE(messages.at(0).size, 120);
    QCOMPARE(messages.at(1).uid, 9u);
    client.close();
    QVERIFY2(server.finish(), qPrintable(server.failures().join(';')));
}

void tst_imapclient::listSizes_data()
{
    QTest::addColumn<QStringList>("responses");
    QTest::addColumn<bool>("ok");

    // 9223372036854775807 is 2^63 - 1, the largest signed 64-bit value. The row with a size one
    // higher must be refused rather than wrap to a negative number.
    QTest::newRow("largest size") << QStringList{"S: * 1 FETCH (UID 7 RFC822.SIZE 9223372036854775807)"} << true;
    // A FETCH response with neither UID nor size is legal at any time and must be passed over:
    // listSizes() still expects one message, not two and not an error.
    QTest::newRow("flag change of another session between")
        << QStringList{"S: * 1 FETCH (UID 7 RFC822.SIZE 120)", "S: * 2 FETCH (FLAGS (\\Seen))"} << true;
    QTest::newRow("size beyond 64 bits") << QStringList{"S: * 1 FETCH (UID 7 RFC822.SIZE 9223372036854775808)"}
                                         << false;
    QTest::newRow("negative size") << QStringList{"S: * 1 FETCH (UID 7 RFC822.SIZE -120)"} << false;
    QTest::newRow("size that is not a number") << QStringList{"S: * 1 FETCH (UID 7 RFC822.SIZE 12x)"} << false;
    // Unlike the flag change above, this response does carry a size, but nothing says which
    // message it belongs to, so the whole listing fails.
    QTest::newRow("size without UID") << QStringList{"S: * 1 FETCH (RFC822.SIZE 120)"} << false;
    QTest::newRow("two sizes") << QStringList{"S: * 1 FETCH (UID 7 RFC822.SIZE 120 RFC822.SIZE 9)"} << false;
}

// Puts the row's responses between the command and its OK. The tagged answer is thus a success in
// every row, and a failure can come only from the client's own check of the FETCH data.
void tst_imapclient::listSizes()
{
    QFETCH(QStringList, responses);
    QFETCH(bool, ok);
    ScriptedServer server(Login + Select + QStringList{"C: A0004 UID FETCH 1:* (UID RFC822.SIZE)"} + responses
                          + QStringList{"S: A0004 OK done"});
    ImapClient client(settingsFor(server));
    QVERIFY(client.login(QStringLiteral("joe"), QStringLiteral("sec\"ret")));
    ImapMailboxState state;
    QVERIFY(client.select(QStringLiteral("INBOX"), state));
    QList<ImapMessageInfo> messages;
    QCOMPARE(client.listMessages(messages), ok);
    if (ok) {
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.at(0).uid, 7u);
    } else {
        QVERIFY2(client.errorText().contains(QLatin1String("Bad FETCH response")), qPrintable(client.errorText()));
    }
    client.close();
    server.finish();
}

// The markSeen column has to agree with the command in the script: false means BODY.PEEK[], which
// leaves the \Seen flag alone, and true means BODY[], which sets it. The literal length counts the
// line end: "Subject: x" is 10 bytes, plus CRLF makes 12.
void tst_imapclient::fetch_data()
{
    QTest::addColumn<QStringList>("conversation");
    QTest::addColumn<bool>("markSeen");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("error");

    // A message about to be deleted is fetched without the server noting it as read.
    QTest::newRow("peek") << QStringList{"C: A0004 UID FETCH 7 (UID BODY.PEEK[])", "S: * 1 FETCH (UID 7 BODY[] {12}",
                                         "S: Subject: x", "S: )", "S: A0004 OK done"}
                          << false << true << QByteArray("Subject: x\r\n") << QString();
    QTest::newRow("good") << QStringList{"C: A0004 UID FETCH 7 (UID BODY[])", "S: * 1 FETCH (UID 7 BODY[] {12}",
                                         "S: Subject: x", "S: )", "S: A0004 OK done"}
                          << true << true << QByteArray("Subject: x\r\n") << QString();
    // The first response belongs to message 2 and has no body, so it is ignored. In the second the
    // UID follows the literal, so the client learns only afterwards that the 3 bytes are the ones
    // it asked for.
    QTest::newRow("flag update beside it")
        << QStringList{"C: A0004 UID FETCH 7 (UID BODY[])", "S: * 2 FETCH (FLAGS (\\Seen))",
                       "S: * 1 FETCH (BODY[] {3}", "X: raw abc", "S:  UID 7)", "S: A0004 OK done"}
        << true << true << QByteArray("abc") << QString();
    QTest::newRow("no") << QStringList{"C: A0004 UID FETCH 7 (UID BODY[])", "S: A0004 NO gone"} << true << false << QByteArray()
                        << "NO gone";
    // The command ends with OK, but the data is that of UID 8. An OK alone therefore must not
    // count as a fetched message.
    QTest::newRow("other message only") << QStringList{"C: A0004 UID FETCH 7 (UID BODY[])",
                                                       "S: * 1 FETCH (UID 8 BODY[] {3}", "X: raw abc", "S: )",
                                                       "S: A0004 OK done"}
                                        << true << false << QByteArray() << "did not send message 7";
    // With {4} the literal is just "Subj". The rest, "ect: x", then stands where the response
    // should go on or close, which shows that the length was wrong.
    QTest::newRow("literal shorter than its data")
        << QStringList{"C: A0004 UID FETCH 7 (UID BODY[])", "S: * 1 FETCH (UID 7 BODY[] {4}", "S: Subject: x", "S: )",
                       "S: A0004 OK done"}
        << true << false << QByteArray() << "literal length does not match";
    // The client still waits for the rest of 400 bytes, so the closing bracket and the tagged OK
    // are swallowed as message data. The stall keeps the connection open, which makes the timeout
    // the only way out.
    QTest::newRow("literal longer than its data")
        << QStringList{"C: A0004 UID FETCH 7 (UID BODY[])", "S: * 1 FETCH (UID 7 BODY[] {400}", "S: Subject: x",
                       "S: )", "S: A0004 OK done", "X: stall"}
        << true << false << QByteArray() << "Connection timed out";
    // Same short literal as above, but the connection ends, so the error must come from the close
    // and not from the timeout.
    QTest::newRow("dropped in the literal") << QStringList{"C: A0004 UID FETCH 7 (UID BODY[])",
                                                           "S: * 1 FETCH (UID 7 BODY[] {400}", "S: Subject: x",
                                                           "X: close"}
                                            << true << false << QByteArray() << "Connection closed by the server";
}

// The sink is compared only after a success. For a failed fetch this test checks the error text
// alone; fetchTakesOnlyTheAskedMessage() also looks at the sink.
void tst_imapclient::fetch()
{
    QFETCH(QStringList, conversation);
    QFETCH(bool, markSeen);
    QFETCH(bool, ok);
    QFETCH(QByteArray, stored);
    QFETCH(QString, error);
    ScriptedServer server(Login + Select + conversation);
    ImapClient client(settingsFor(server));
    QVERIFY(client.login(QStringLiteral("joe"), QStringLiteral("sec\"ret")));
    ImapMailboxState state;
    QVERIFY(client.select(QStringLiteral("INBOX"), state));
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    QCOMPARE(client.fetchMessage(7, &sink, markSeen), ok);
    if (ok)
        QCOMPARE(sink.data(), stored);
    else
        QVERIFY2(client.errorText().contains(error), qPrintable(client.errorText()));
    client.close();
    server.finish();
}

// A server may answer UID FETCH 7 with data of other messages; none of it may reach the sink as
// message 7, however the responses are laid out.
void tst_imapclient::fetchTakesOnlyTheAskedMessage_data()
{
    QTest::addColumn<bool>("header");
    QTest::addColumn<QStringList>("responses");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("error");

    QTest::newRow("header, UID after the literal")
        << true << QStringList{"S: * 1 FETCH (BODY[HEADER] {3}", "X: raw abc", "S:  UID 7)"} << QByteArray("abc")
        << QString();
    // The literal and the right UID come in two different responses. A client that remembered
    // "some literal arrived" and "UID 7 was seen" separately would wrongly take abc as message 7.
    QTest::newRow("another message's literal, then an empty body for ours")
        << false
        << QStringList{"S: * 1 FETCH (UID 8 BODY[] {3}", "X: raw abc", "S: )", "S: * 2 FETCH (UID 7 BODY[] \"\")"}
        << QByteArray() << "did not send message 7";
    QTest::newRow("header: another message's literal, then an empty header for ours")
        << true
        << QStringList{"S: * 1 FETCH (UID 8 BODY[HEADER] {3}", "X: raw abc", "S: )",
                       "S: * 2 FETCH (UID 7 BODY[HEADER] \"\")"}
        << QByteArray() << "did not send message 7";
    // When abc arrives its UID is not known yet. Once UID 8 turns up, those bytes have to be
    // dropped, so that the result is def and not abcdef.
    QTest::newRow("another message's literal before its UID, then ours")
        << false
        << QStringList{"S: * 1 FETCH (BODY[] {3}", "X: raw abc", "S:  UID 8)", "S: * 2 FETCH (UID 7 BODY[] {3}",
                       "X: raw def", "S: )"}
        << QByteArray("def") << QString();
    QTest::newRow("literal of a response without UID") << false
                                                       << QStringList{"S: * 1 FETCH (BODY[] {3}", "X: raw abc", "S: )"}
                                                       << QByteArray() << "did not send message 7";
    // NIL, an empty quoted string and a literal of length 0 are all treated alike: there is no
    // message, and the fetch fails instead of storing an empty one.
    QTest::newRow("NIL body") << false << QStringList{"S: * 1 FETCH (UID 7 BODY[] NIL)"} << QByteArray()
                              << "did not send message 7";
    QTest::newRow("empty literal") << false << QStringList{"S: * 1 FETCH (UID 7 BODY[] {0}", "S: )"} << QByteArray()
                                   << "did not send message 7";
    // The literal sits in the bracketed value of X-NOTE, while BODY[] itself is NIL. Only a
    // literal that is the direct value of BODY[] may count.
    QTest::newRow("literal inside another item") << false
                                                 << QStringList{"S: * 1 FETCH (UID 7 X-NOTE (\"a\" {3}", "X: raw abc",
                                                                "S: ) BODY[] NIL)"}
                                                 << QByteArray() << "did not send message 7";
    // One of the two UIDs is the right one, but the response contradicts itself, so it is refused
    // as malformed and nothing is stored.
    QTest::newRow("two UIDs") << false
                              << QStringList{"S: * 1 FETCH (BODY[] {3}", "X: raw abc", "S:  UID 7 UID 8)"}
                              << QByteArray() << "Bad FETCH response";
}

// One body serves both fetchHeader() and fetchMessage(); the header column picks the call and the
// command expected for it. An empty error column stands for a row that must succeed.
void tst_imapclient::fetchTakesOnlyTheAskedMessage()
{
    QFETCH(bool, header);
    QFETCH(QStringList, responses);
    QFETCH(QByteArray, stored);
    QFETCH(QString, error);
    const QString command = header ? QStringLiteral("C: A0004 UID FETCH 7 (UID BODY.PEEK[HEADER])")
                                   : QStringLiteral("C: A0004 UID FETCH 7 (UID BODY[])");
    ScriptedServer server(Login + Select + QStringList{command} + responses + QStringList{"S: A0004 OK done"});
    ImapClient client(settingsFor(server));
    QVERIFY(client.login(QStringLiteral("joe"), QStringLiteral("sec\"ret")));
    ImapMailboxState state;
    QVERIFY(client.select(QStringLiteral("INBOX"), state));
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    const bool ok = header ? client.fetchHeader(7, &sink, 1000) : client.fetchMessage(7, &sink, true);
    QCOMPARE(ok, error.isEmpty());
    if (!ok)
        QVERIFY2(client.errorText().contains(error), qPrintable(client.errorText()));
    // Compared in failing rows too, where stored is empty: bytes of another message must not be
    // left in the sink even when the call reports an error.
    QCOMPARE(sink.data(), stored);
    client.close();
    server.finish();
}

// The literals are 14 bytes long: "Subject: one" has 12, and CRLF adds 2. The test asks for UIDs 7
// and 9, so the headers column has one entry for each, in that order.
void tst_imapclient::headersOfManyMessages_data()
{
    QTest::addColumn<QStringList>("responses");
    QTest::addColumn<bool>("whole");
    QTest::addColumn<QStringList>("headers");   // "-" for one the server did not send
    const QString one = QStringLiteral("Subject: one\r\n");
    const QString two = QStringLiteral("Subject: two\r\n");
    QTest::newRow("in order") << QStringList{"S: * 1 FETCH (UID 7 BODY[HEADER] {14}", "S: Subject: one", "S: )",
                                             "S: * 2 FETCH (UID 9 BODY[HEADER] {14}", "S: Subject: two", "S: )"}
                              << true << QStringList{one, two};
    // The server answers 9 before 7, and for 9 gives the UID only after the literal. The callback
    // must still see 7 first, in the order asked for.
    QTest::newRow("out of order, UID after the literal")
        << QStringList{"S: * 2 FETCH (BODY[HEADER] {14}", "S: Subject: two", "S:  UID 9)",
                       "S: * 1 FETCH (UID 7 BODY[HEADER] {14}", "S: Subject: one", "S: )"}
        << true << QStringList{one, two};
    // A header that is missing does not make the call fail: whole stays true and the callback gets
    // a null pointer for UID 9. The header of UID 11 was not asked for and must not fill that gap.
    QTest::newRow("one missing, another UID's header dropped")
        << QStringList{"S: * 1 FETCH (UID 7 BODY[HEADER] {14}", "S: Subject: one", "S: )",
                       "S: * 3 FETCH (UID 11 BODY[HEADER] {14}", "S: Subject: two", "S: )"}
        << true << QStringList{one, "-"};
    QTest::newRow("an empty header is none") << QStringList{"S: * 1 FETCH (UID 7 BODY[HEADER] {14}",
                                                            "S: Subject: one", "S: )",
                                                            "S: * 2 FETCH (UID 9 BODY[HEADER] \"\")"}
                                             << true << QStringList{one, "-"};
    // Two different headers for UID 7 leave no way to tell which one is right. The call fails, and
    // the empty list means that the callback must not have run even once.
    QTest::newRow("the same UID twice") << QStringList{"S: * 1 FETCH (UID 7 BODY[HEADER] {14}", "S: Subject: one",
                                                       "S: )", "S: * 1 FETCH (UID 7 BODY[HEADER] {14}",
                                                       "S: Subject: two", "S: )"}
                                        << false << QStringList();
}

void tst_imapclient::headersOfManyMessages()
{
    QFETCH(QStringList, responses);
    QFETCH(bool, whole);
    QFETCH(QStringList, headers);
    ScriptedServer server(Login + Select + QStringList{"C: A0004 UID FETCH 7,9 (UID BODY.PEEK[HEADER])"} + responses
                          + QStringList{"S: A0004 OK done"});
    ImapClient client(settingsFor(server));
    QVERIFY(client.login(QStringLiteral("joe"), QStringLiteral("sec\"ret")));
    ImapMailboxState state;
    QVERIFY(client.select(QStringLiteral("INBOX"), state));
    QStringList got;
    // The index is the position in the list of UIDs, not the UID. Comparing it with got.size()
    // proves that the calls come as 0, 1 without gaps or repeats.
    const bool ok = client.fetchHeaders({7, 9}, 1000, [&](qsizetype index, const QByteArray *header) {
        QCOMPARE(index, got.size());
        got << (header ? QString::fromLatin1(*header) : QStringLiteral("-"));
    });
    QCOMPARE(ok, whole);
    QCOMPARE(got, headers);
    client.close();
    server.finish();
}

void tst_imapclient::deleteMarksGroupsOfMessages_data()
{
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QList<bool>>("marked");

    // 101 messages: a group of 100 UIDs in one command, then the last one alone.
    QTest::newRow("both groups marked") << QStringList{"S: A0004 OK", "S: A0005 OK"} << QList<bool>{true, true};
    // A refused group must not stop the next one: the command for the last message is still sent,
    // and its own answer decides its result.
    QTest::newRow("first group refused") << QStringList{"S: A0004 NO read-only", "S: A0005 OK"}
                                         << QList<bool>{false, true};
}

// The UIDs are the even numbers 2 to 202, so they differ from the positions 0 to 100 that the
// callback reports. Numbers 2 to 200 form the first command, and 202 is left for the second.
void tst_imapclient::deleteMarksGroupsOfMessages()
{
    QFETCH(QStringList, answers);
    QFETCH(QList<bool>, marked);
    QList<quint32> uids;
    QByteArray firstSet;
    for (quint32 uid = 1; uid <= 101; ++uid) {
        uids << uid * 2;
        if (uid <= 100)
            firstSet += (firstSet.isEmpty() ? "" : ",") + QByteArray::number(uid * 2);
    }
    ScriptedServer server(Login + Select
                          + QStringList{"C: A0004 UID STORE " + QString::fromLatin1(firstSet) + " +FLAGS.SILENT (\\Deleted)",
                                        answers.at(0), "C: A0005 UID STORE 202 +FLAGS.SILENT (\\Deleted)", answers.at(1)});
    ImapClient client(settingsFor(server));
    QVERIFY(client.login(QStringLiteral("joe"), QStringLiteral("sec\"ret")));
    ImapMailboxState state;
    QVERIFY(client.select(QStringLiteral("INBOX"), state));
    QList<bool> got;
    client.markDeleted(uids, [&](qsizetype index, bool ok) {
        QCOMPARE(index, got.size());
        got << ok;
    });
    QCOMPARE(got.size(), uids.size());
    // The server answers once per group, so that one answer has to be reported for each of its 100
    // messages.
    QCOMPARE(got.mid(0, 100), QList<bool>(100, marked.at(0)));
    QCOMPARE(got.last(), marked.at(1));
    client.close();
    server.finish();
}

void tst_imapclient::fetchAhead_data()
{
    QTest::addColumn<QStringList>("conversation");   // from the command sent ahead, for UID 7 then 9
    QTest::addColumn<quint32>("next");              // the UID then fetched; 0: a STORE instead
    QTest::addColumn<QString>("got");                // what that fetch wrote, "-" when it failed
    const QStringList seven = {"C: A0004 UID FETCH 7 (UID BODY.PEEK[])", "S: * 1 FETCH (UID 7 BODY[] {5}",
                               "S: one", "S: )", "S: A0004 OK done"};
    const QStringList nine = {"C: A0005 UID FETCH 9 (UID BODY.PEEK[])", "S: * 2 FETCH (UID 9 BODY[] {5}",
                              "S: two", "S: )", "S: A0005 OK done"};
    const QStringList logout = {"C: A0006 LOGOUT", "S: * BYE", "S: A0006 OK done"};
    // UID 9 is asked for once in this script, and the next tag belongs to LOGOUT. The later fetch
    // therefore has to take the response already under way; a second command would break the
    // script.
    QTest::newRow("taken") << seven + nine + logout << 9u << "two\r\n";
    // A refusal of the command sent ahead becomes the result of the later fetch. It is not tried
    // again, since A0006 is already the LOGOUT.
    QTest::newRow("refused, the session goes on")
        << seven + QStringList{"C: A0005 UID FETCH 9 (UID BODY.PEEK[])", "S: A0005 NO gone"} + logout << 9u << "-";
    QTest::newRow("another message's data only")
        << seven + QStringList{"C: A0005 UID FETCH 9 (UID BODY.PEEK[])", "S: * 1 FETCH (UID 8 BODY[] {3}",
                               "X: raw abc", "S: )", "S: A0005 OK done"} + logout
        << 9u << "-";
    // Nobody takes the message fetched ahead, but its data and the A0005 answer still come first
    // on the connection. They have to be read off before the answer to the STORE, or the client
    // would mix up the two. The extra command moves LOGOUT to A0007.
    QTest::newRow("a delete instead: the response is read to its end")
        << seven + nine
               + QStringList{"C: A0006 UID STORE 7 +FLAGS.SILENT (\\Deleted)", "S: A0006 OK done", "C: A0007 LOGOUT",
                             "S: * BYE", "S: A0007 OK done"}
        << 0u << QString();
}

// Sends the command for UID 9 ahead and then either fetches that message or, when next is 0, marks
// message 7 as deleted. A clean logout at the end shows that client and server are still in step,
// even after a failed fetch.
void tst_imapclient::fetchAhead()
{
    QFETCH(QStringList, conversation);
    QFETCH(quint32, next);
    QFETCH(QString, got);
    ScriptedServer server(Login + Select + conversation);
    ImapClient client(settingsFor(server));
    QVERIFY(client.login(QStringLiteral("joe"), QStringLiteral("sec\"ret")));
    ImapMailboxState state;
    QVERIFY(client.select(QStringLiteral("INBOX"), state));
    QBuffer first;
    first.open(QIODevice::WriteOnly);
    QVERIFY(client.fetchMessage(7, &first, false));
    client.fetchMessageAhead(9, false);
    // Asked for before anybody reads it.
    QTRY_VERIFY(server.received().contains(QStringLiteral("A0005 UID FETCH 9 (UID BODY.PEEK[])")));
    if (next) {
        QBuffer message;
        message.open(QIODevice::WriteOnly);
        const bool ok = client.fetchMessage(next, &message, false);
        QCOMPARE(ok ? QString::fromLatin1(message.data()) : QStringLiteral("-"), got);
    } else {
        QList<bool> marked;
        client.markDeleted({7}, [&](qsizetype, bool ok) { marked << ok; });
        QCOMPARE(marked, QList<bool>{true});
    }
    QVERIFY(client.logout());
    // Unlike in most other tests here, the whole script must be played to its end, which catches a
    // command too many or too few.
    QVERIFY2(server.finish(), qPrintable(server.failures().join('\n')));
}

void tst_imapclient::mailboxNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("encoded");

    // Examples of RFC 3501, 5.1.3.
    QTest::newRow("ASCII") << "INBOX" << QByteArray("INBOX");
    // "&" opens an encoded run, so a plain ampersand has to be written as "&-".
    QTest::newRow("ampersand") << "Tom & Jerry" << QByteArray("Tom &- Jerry");
    // "ü" is U+00FC, as 16 bits 00 FC. Cut into groups of six and filled with zeros, that is 0, 15
    // and 48, which are A, P and w in base64; "-" closes the run.
    QTest::newRow("umlauts") << QString::fromUtf8("Entwürfe") << QByteArray("Entw&APw-rfe");
    // This form of base64 writes value 63 as "," instead of "/", as in "U,BTFw", because "/" is
    // often the separator between mailbox levels.
    QTest::newRow("RFC example") << QString::fromUtf8("~peter/mail/台北/日本語")
                                 << QByteArray("~peter/mail/&U,BTFw-/&ZeVnLIqe-");
}

// Checks both directions with the same pair, so a name read from the server can be sent back
// unchanged.
void tst_imapclient::mailboxNames()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, encoded);
    QCOMPARE(encodeImapMailboxName(name), encoded);
    QCOMPARE(decodeImapMailboxName(encoded), name);
}

QTEST_GUILESS_MAIN(tst_imapclient)
#include "tst_imapclient.moc"
