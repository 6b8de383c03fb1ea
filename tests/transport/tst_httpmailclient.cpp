/*
 * Runs the mail client against a scripted server through login, folder list, message list and the
 * operations on a single message, and tests its date, message-list and cookie code directly.
 * Scripts are put together from small builders: a request the client must send, the reply to it,
 * and "X: accept" before the next exchange. Longer scripts extend shorter ones, so an operation
 * test first goes through a complete login and inbox listing. The paths in the sample XML turn up
 * again as targets of later requests, so the two must be changed together.
 */
#include "ScriptedServer.h"

#include "transport/HttpMailClient.h"

#include <QBuffer>
#include <QtTest>

#include <atomic>
#include <thread>

namespace {

// As long as the service's own namespace, so that the login body has its known length.
const QString Namespace = QStringLiteral("http://schemas.example.invalid/hm/ab/");
// Kept without the "C: " mark, which the builders put in front. It takes the place of the default
// User-Agent line.
const QString Agent = QStringLiteral("User-Agent: Outlook-Express/5.5 (MSIE 5.0; Windows 98; TmstmpExt)");

// The two paths steer the rest of a session: the folder list is requested from /folders/, and
// messages are posted to /send.
const QByteArray LoginXml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                            "<D:multistatus xmlns:D=\"DAV:\" xmlns:hm=\"urn:schemas:httpmail:\"><D:response>"
                            "<D:href>/cgi-bin/hmdata</D:href><D:propstat><D:prop>"
                            "<hm:msgfolderroot>/folders/</hm:msgfolderroot><hm:sendmsg>/send</hm:sendmsg>"
                            "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response></D:multistatus>";

// The inbox has no display name; the deleted-items folder has one.
const QByteArray FoldersXml =
    "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\" xmlns:hm=\"urn:schemas:httpmail:\">"
    "<D:response><D:href>/folders/inbox/</D:href><D:propstat><D:prop><D:isfolder>1</D:isfolder>"
    "<hm:special>inbox</hm:special><hm:unreadcount>1</hm:unreadcount><D:visiblecount>2</D:visiblecount>"
    "</D:prop></D:propstat></D:response>"
    "<D:response><D:href>/folders/trash/</D:href><D:propstat><D:prop><D:isfolder>1</D:isfolder>"
    "<D:displayname>Deleted Items</D:displayname><hm:special>deleteditems</hm:special></D:prop></D:propstat>"
    "</D:response></D:multistatus>";

// The first message has the full set of properties, the second only its read flag, so absent ones
// must not make parsing fail. The h prefix is bound to the same address as Namespace, which the
// settings pass to the client.
const QByteArray MessagesXml =
    "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\" xmlns:hm=\"urn:schemas:httpmail:\" "
    "xmlns:m=\"urn:schemas:mailheader:\" xmlns:h=\"http://schemas.example.invalid/hm/ab/\">"
    "<D:response><D:href>/folders/inbox/msg1.eml</D:href><D:propstat><D:prop><hm:read>0</hm:read>"
    "<m:from>=?UTF-8?Q?J=C3=B6rg?=</m:from><h:fromaddr>jorg@example.org</h:fromaddr>"
    "<m:subject>=?ISO-8859-2?Q?=BFlut=E1?=</m:subject><m:date>2003-05-20T10:30:00</m:date>"
    "<D:getcontentlength>120</D:getcontentlength></D:prop></D:propstat></D:response>"
    "<D:response><D:href>/folders/inbox/msg2.eml</D:href><D:propstat><D:prop><hm:read>1</hm:read>"
    "</D:prop></D:propstat></D:response></D:multistatus>";

// Builds the server's half of an exchange. Headers are given without the "S: " mark. The body must
// be valid UTF-8, because its size is taken in bytes before it is turned into a QString for the
// script.
QStringList reply(const QString &statusLine, const QStringList &headers, const QByteArray &body = {})
{
    QStringList lines{"S: " + statusLine};
    for (const QString &header : headers)
        lines << "S: " + header;
    // The length is written for an empty body too, as 0, so the client knows where the reply ends
    // without waiting for a close.
    lines << QStringLiteral("S: Content-Length: %1").arg(body.size()) << "S: ";
    if (!body.isEmpty())
        lines << "X: raw " + QString::fromUtf8(body);
    return lines;
}

// A PROPFIND as the client writes it; extra lines (Cookie, Authorization) come before Host.
QStringList propfind(const QString &target, const QString &depth, qsizetype length, const QStringList &extra = {})
{
    // The length is used twice, in the Content-Length line and in the closing body entry, so the
    // script cannot announce one size and take in another.
    QStringList lines{"C: PROPFIND " + target + " HTTP/1.1",
                      "C: Depth: " + depth,
                      "C: Content-Type: text/xml",
                      "C: Brief: t",
                      "C: " + Agent,
                      QStringLiteral("C: Content-Length: %1").arg(length),
                      "C: Connection: Keep-Alive"};
    // Callers pass extra lines without the "C: " mark.
    for (const QString &line : extra)
        lines << "C: " + line;
    // The body entry makes the server take in that many bytes after the blank line. They are
    // recorded as one entry of received(), which lets tests compare a whole body with last().
    return lines << "C: Host: 127.0.0.1:*" << "C: " << QStringLiteral("X: body %1").arg(length);
}

// Must stay below Namespace: constants in one file are initialised from top to bottom, and this
// one reads it. The size is measured and not typed in, so the scripts follow a change of the body;
// requestBodies() holds the fixed numbers.
const qsizetype LoginLength = HttpMailClient::loginBody(Namespace).size();
const qsizetype FoldersLength = HttpMailClient::folderListBody().size();
const qsizetype MessagesLength = HttpMailClient::messageListBody().size();

// Login takes two exchanges, the login request and the folder list. The cookie lines go to the
// second one only, as the server has not set a cookie before its first reply.
QStringList loggedIn(const QStringList &cookie = {})
{
    return propfind("/cgi-bin/hmdata", "0", LoginLength) + reply("HTTP/1.1 207 Multi-Status", {}, LoginXml)
        + QStringList{"X: accept"} + propfind("/folders/", "1, noroot", FoldersLength, cookie)
        + reply("HTTP/1.1 207 Multi-Status", {}, FoldersXml);
}

// Adds the listing of the inbox; its target is the inbox href in FoldersXml.
QStringList listed()
{
    return loggedIn() + QStringList{"X: accept"} + propfind("/folders/inbox/", "1, noroot", MessagesLength)
        + reply("HTTP/1.1 207 Multi-Status", {}, MessagesXml);
}

// Plain text is allowed by default because the test server speaks only http, and a Digest login
// over http is otherwise refused.
HttpMailSettings settingsFor(const ScriptedServer &server, bool allowPlainText = true)
{
    HttpMailSettings settings;
    settings.endpoint = QStringLiteral("http://127.0.0.1:%1/cgi-bin/hmdata").arg(server.port());
    settings.serviceNamespace = Namespace;
    settings.allowPlainText = allowPlainText;
    settings.connection.timeoutMs = 1500;
    return settings;
}

// Takes the text between the quotes after name=. A parameter that is missing or stands without
// quotes, such as nc, gives an empty array.
QByteArray parameter(const QString &authorization, const QString &name)
{
    const QRegularExpression pattern(name + QStringLiteral("=\"([^\"]*)\""));
    return pattern.match(authorization).captured(1).toUtf8();
}

} // namespace

// Holds no data: each test builds its own server and client, so sessions, cookies and folder lists
// do not pass from one test to the next.
class tst_httpmailclient : public QObject
{
    Q_OBJECT

private slots:
    void requestBodies();
    void loginRedirectedAndChallenged();
    void loginFails_data();
    void loginFails();
    void mailList();
    void operations_data();
    void operations();
    void hostileEnvelopeRefused();
    void abortEndsTheLogin();
    void dates_data();
    void dates();
    void messageListCutShort();
    void cookies_data();
    void cookies();
};

void tst_httpmailclient::requestBodies()
{
    // Fixed sizes, because the scripts mostly measure the bodies and would go along with an
    // accidental change. The 180 for the read flag is also written out in operations_data().
    QCOMPARE(HttpMailClient::loginBody(Namespace).size(), 341);
    QCOMPARE(HttpMailClient::folderListBody().size(), 248);
    QCOMPARE(HttpMailClient::messageListBody().size(), 363);
    QCOMPARE(HttpMailClient::readFlagBody(true).size(), 180);
    QVERIFY(HttpMailClient::readFlagBody(false).contains("<hm:read>0</hm:read>"));
}

void tst_httpmailclient::loginRedirectedAndChallenged()
{
    const QString challenge = QStringLiteral("WWW-Authenticate: Digest realm=\"hm\", nonce=\"n1\", qop=\"auth\", opaque=\"op\"");
    // Four requests are expected: the login at the configured address, again where the 302 points,
    // again there with the answer to the 401, and then the folder list. A cookie set by the 401
    // must already go with the repeated login, and the folder request carries both cookies in the
    // order they were set. The Authorization line belongs to the answered request and is not sent
    // with the folder list.
    ScriptedServer server(propfind("/cgi-bin/hmdata", "0", LoginLength)
                          + reply("HTTP/1.1 302 Found", {"Location: /login/hmdata"}) + QStringList{"X: accept"}
                          + propfind("/login/hmdata", "0", LoginLength)
                          + reply("HTTP/1.1 401 Unauthorized", {challenge, "Set-Cookie: sid=1; path=/"})
                          + QStringList{"X: accept"}
                          + propfind("/login/hmdata", "0", LoginLength,
                                     {"Cookie: sid=1", "Authorization: Digest username=\"joe\", realm=\"hm\", "
                                                       "qop=\"auth\", algorithm=\"MD5\", uri=\"/login/hmdata\", "
                                                       "nonce=\"n1\", nc=00000001, cnonce=*"})
                          + reply("HTTP/1.1 207 Multi-Status", {"Set-Cookie: auth=2; Path=/"}, LoginXml)
                          + QStringList{"X: accept"}
                          + propfind("/folders/", "1, noroot", FoldersLength, {"Cookie: sid=1; auth=2"})
                          + reply("HTTP/1.1 207 Multi-Status", {}, FoldersXml));
    HttpMailClient client(settingsFor(server));
    QList<HttpMailClient::Step> steps;
    // The hook is set before login() so that it sees the first step. The three login requests must
    // be reported as one step, not three.
    client.setStepHook([&](HttpMailClient::Step step) { steps << step; });
    QCOMPARE(client.login(QStringLiteral("joe"), QStringLiteral("pw")), HttpMailClient::LoginResult::LoggedIn);
    QVERIFY2(server.finish(), qPrintable(server.failures().join(';')));
    QCOMPARE(steps, (QList<HttpMailClient::Step>{HttpMailClient::Step::Login, HttpMailClient::Step::Folders}));

    const QStringList received = server.received();
    // The login body contains this element, so three hits mean that the body was sent in full
    // after the redirect and after the challenge.
    QCOMPARE(received.filter(QStringLiteral("<h:adbar/>")).size(), 3);
    // Entry 9 is the first body: propfind() without extra lines gives seven lines up to
    // Connection, entries 0 to 6, then Host as 7 and the blank line as 8.
    QCOMPARE(received.value(9).toUtf8(), HttpMailClient::loginBody(Namespace));
    const QString authorization = received.filter(QStringLiteral("Authorization:")).value(0);
    // The server's opaque value has to come back unchanged.
    QCOMPARE(parameter(authorization, QStringLiteral("opaque")), QByteArray("op"));
    // The client nonce differs from run to run, so the expected response cannot be written down.
    // It is worked out again from the nonce the client sent.
    DigestChallenge parsed;
    // The opaque value is left out because it does not enter into the response hash.
    QVERIFY(parsed.parse("Digest realm=\"hm\", nonce=\"n1\", qop=\"auth\""));
    // The address is the one after the redirect; hashing the configured /cgi-bin/hmdata would give
    // another response.
    const DigestCredentials credentials{"joe", "pw", "PROPFIND", "/login/hmdata",
                                        parameter(authorization, QStringLiteral("cnonce")), 1};
    QCOMPARE(parameter(authorization, QStringLiteral("response")), digestResponse(parsed, credentials));
    // One Host line for each of the four requests, so none was sent twice.
    QCOMPARE(received.filter(QRegularExpression(QStringLiteral("^Host:"))).size(), 4);

    // The inbox is found under its special name, the deleted items under their display name.
    QVERIFY(client.findFolder(QStringLiteral("inbox")));
    QCOMPARE(client.findFolder(QStringLiteral("inbox"))->unreadCount, 1);
    QVERIFY(client.findFolder(QStringLiteral("Deleted Items")));
    // The special name is compared with its case, so "Inbox" does not find "inbox".
    QVERIFY(!client.findFolder(QStringLiteral("Inbox")));
}

// The error column is a part of the expected message. Each script ends where the client has to
// give up; a further request would find no exchange to match it.
void tst_httpmailclient::loginFails_data()
{
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<bool>("allowPlainText");
    QTest::addColumn<QString>("error");

    const QString challenge = QStringLiteral("WWW-Authenticate: Digest realm=\"hm\", nonce=\"n1\", qop=\"auth\"");
    const QStringList unauthorized = reply("HTTP/1.1 401 Unauthorized", {challenge});
    // The star leaves the rest of the line open, since client nonce and response cannot be known
    // beforehand.
    const QString auth = QStringLiteral("Authorization: Digest username=\"joe\"*");
    // The first request goes out without credentials, the next two with them. The third 401 ends
    // the login, so a wrong password cannot make the client ask for ever.
    QTest::newRow("three 401 in a row")
        << propfind("/cgi-bin/hmdata", "0", LoginLength) + unauthorized + QStringList{"X: accept"}
               + propfind("/cgi-bin/hmdata", "0", LoginLength, {auth}) + unauthorized + QStringList{"X: accept"}
               + propfind("/cgi-bin/hmdata", "0", LoginLength, {auth}) + unauthorized
        << true << "refused the user name or password";
    // The script stops after the challenge: the refusal must come before any line made from the
    // password is sent.
    QTest::newRow("digest over plain http not allowed")
        << propfind("/cgi-bin/hmdata", "0", LoginLength) + unauthorized << false << "plain text";
    QTest::newRow("no digest offered")
        << propfind("/cgi-bin/hmdata", "0", LoginLength)
               + reply("HTTP/1.1 401 Unauthorized", {"WWW-Authenticate: Basic realm=\"x\""})
        << true << "no Digest";
    // /cgi-bin/hmdata leads to /b/hmdata and from there back again. The loop is noticed when the
    // first address comes up a second time, without a third request.
    QTest::newRow("redirect loop")
        << propfind("/cgi-bin/hmdata", "0", LoginLength)
               + reply("HTTP/1.1 302 Found", {"Location: /b/hmdata"}) + QStringList{"X: accept"}
               + propfind("/b/hmdata", "0", LoginLength)
               + reply("HTTP/1.1 302 Found", {"Location: /cgi-bin/hmdata"})
        << true << "loop";
    // A location with a scheme such as file is refused and not followed.
    QTest::newRow("redirect to another scheme")
        << propfind("/cgi-bin/hmdata", "0", LoginLength)
               + reply("HTTP/1.1 302 Found", {"Location: file:///etc/passwd"})
        << true << "Bad redirect";
    // Status 207 and well-formed XML are not enough: without the folder root there is no address
    // to list folders from.
    QTest::newRow("no folder root")
        << propfind("/cgi-bin/hmdata", "0", LoginLength)
               + reply("HTTP/1.1 207 Multi-Status", {}, "<D:multistatus xmlns:D=\"DAV:\"/>")
        << true << "no folder root";
    // Eight bytes of the announced 500 arrive before the close. The missing rest is reported as a
    // connection error, before the XML is looked at.
    QTest::newRow("login answer cut short")
        << propfind("/cgi-bin/hmdata", "0", LoginLength)
               + QStringList{"S: HTTP/1.1 207 Multi-Status", "S: Content-Length: 500", "S: ", "X: raw <D:multi",
                             "X: close"}
        << true << "Connection closed";
    // The login request itself succeeds here. login() covers the folder list as well, so a broken
    // list still counts as a failed login.
    QTest::newRow("folder list not XML")
        << propfind("/cgi-bin/hmdata", "0", LoginLength) + reply("HTTP/1.1 207 Multi-Status", {}, LoginXml)
               + QStringList{"X: accept"} + propfind("/folders/", "1, noroot", FoldersLength)
               + reply("HTTP/1.1 207 Multi-Status", {}, "<D:multistatus xmlns:D=\"DAV:\"><D:resp")
        << true << "Bad XML";
}

void tst_httpmailclient::loginFails()
{
    QFETCH(QStringList, script);
    QFETCH(bool, allowPlainText);
    QFETCH(QString, error);
    ScriptedServer server(script);
    HttpMailClient client(settingsFor(server, allowPlainText));
    QCOMPARE(client.login(QStringLiteral("joe"), QStringLiteral("pw")), HttpMailClient::LoginResult::LoginFailed);
    // Checked before the server's result, so that a failing row shows the client's own message
    // first.
    QVERIFY2(client.errorText().contains(error), qPrintable(client.errorText()));
    // The script must be used up, which shows that the client made as many requests as the row
    // describes and did not give up early.
    QVERIFY2(server.finish(), qPrintable(server.failures().join(';')));
    QVERIFY(client.folders().isEmpty());
}

void tst_httpmailclient::mailList()
{
    ScriptedServer server(listed());
    HttpMailClient client(settingsFor(server));
    QCOMPARE(client.login(QStringLiteral("joe"), QStringLiteral("pw")), HttpMailClient::LoginResult::LoggedIn);
    QVERIFY2(client.getMailList(QStringLiteral("inbox")), qPrintable(client.errorText()));
    QVERIFY2(server.finish(), qPrintable(server.failures().join(';')));
    // The body is the last thing received in a PROPFIND, so this compares the listing request byte
    // by byte.
    QCOMPARE(server.received().last().toUtf8(), HttpMailClient::messageListBody());
    const QList<HttpMailMessage> messages = client.inbox()->messages;
    QCOMPARE(messages.size(), 2);
    // The sender joins two properties: the decoded name from m:from and, in brackets, the address
    // from h:fromaddr.
    QCOMPARE(messages[0].from, QStringLiteral("Jörg (jorg@example.org)"));
    // The charset named in the encoded word has to be used: in ISO-8859-2 the bytes BF and E1 are
    // ż and á, while ISO-8859-1 would turn BF into an inverted question mark.
    QCOMPARE(messages[0].subject, QStringLiteral("żlutá"));
    QCOMPARE(messages[0].date, QDateTime(QDate(2003, 5, 20), QTime(10, 30)));
    QCOMPARE(messages[0].size, 120);
    // The server sends a read flag and the message keeps the opposite: hm:read 0 becomes unread
    // true, 1 becomes false.
    QVERIFY(messages[0].unread);
    QVERIFY(!messages[1].unread);
    // The XML gives only a path; the stored href is completed with the scheme, address and port of
    // the server.
    QCOMPARE(messages[0].href, QStringLiteral("http://127.0.0.1:%1/folders/inbox/msg1.eml").arg(server.port()));
}

// The operation column names the call that operations() makes, and exchange is the part of the
// script after the inbox listing. The stored column depends on the call: for "get" it is what ends
// up in the sink, for "send" the body the server must receive, and for the others it is unused.
void tst_httpmailclient::operations_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QStringList>("exchange");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("stored");

    const QStringList get{"C: GET /folders/inbox/msg1.eml HTTP/1.1", "C: Accept: message/rfc822, */*",
                          "C: Translate: f", "C: " + Agent, "C: Connection: Keep-Alive", "C: Host: 127.0.0.1:*",
                          "C: "};
    QTest::newRow("get") << "get" << get + reply("HTTP/1.1 200 OK", {}, "Subject: x\r\n\r\nbody\r\n") << true
                         << QByteArray("Subject: x\r\n\r\nbody\r\n");
    // One chunk of four bytes and the closing chunk of size 0; the sink gets the data without the
    // chunk framing.
    QTest::newRow("get chunked") << "get"
                                 << get + QStringList{"S: HTTP/1.1 200 OK", "S: Transfer-Encoding: chunked", "S: ",
                                                      "S: 4", "S: Sub:", "S: 0", "S: "}
                                 << true << QByteArray("Sub:");
    // The body of an error reply must not reach the sink, or the caller would store the server's
    // error page as a message.
    QTest::newRow("get 404 stores nothing") << "get" << get + reply("HTTP/1.1 404 Not Found", {}, "<html>gone</html>")
                                            << false << QByteArray();
    // What a failed download wrote is the caller's to drop.
    QTest::newRow("get cut short") << "get"
                                   << get + QStringList{"S: HTTP/1.1 200 OK", "S: Content-Length: 100", "S: ",
                                                        "X: raw Subj", "X: close"}
                                   << false << QByteArray("Subj");

    // The 180 in both places is the size of readFlagBody(true), pinned in requestBodies(), and has
    // to change with it.
    const QStringList patch{"C: PROPPATCH /folders/inbox/msg1.eml HTTP/1.1", "C: Depth: 1, noroot",
                            "C: Content-Type: text/xml", "C: " + Agent, "C: Content-Length: 180",
                            "C: Connection: Keep-Alive", "C: Host: 127.0.0.1:*", "C: ", "X: body 180"};
    QTest::newRow("mark read") << "read" << patch + reply("HTTP/1.1 207 Multi-Status", {}, "<x/>") << true
                               << QByteArray();
    // The HTTP status decides the result: the login session is valid, and still the call returns
    // false.
    QTest::newRow("mark read refused") << "read" << patch + reply("HTTP/1.1 403 Forbidden", {}) << false
                                       << QByteArray();

    // The new address is only partly matched here because of the port; operations() checks it in
    // full. The request has no body but states a length of 0.
    const QStringList move{"C: MOVE /folders/inbox/msg1.eml HTTP/1.1",
                           "C: Destination: http://127.0.0.1:*",
                           "C: Allow-Rename: t",
                           "C: " + Agent,
                           "C: Content-Length: 0",
                           "C: Connection: Keep-Alive",
                           "C: Host: 127.0.0.1:*",
                           "C: "};
    QTest::newRow("move to deleted") << "move" << move + reply("HTTP/1.1 201 Created", {}) << true << QByteArray();
    QTest::newRow("move refused") << "move" << move + reply("HTTP/1.1 409 Conflict", {}) << false << QByteArray();

    // The posted body is an envelope followed by the message: the sender, one RCPT TO line for
    // each recipient, a blank line, then the text as given. Content-Length counts the two parts
    // together.
    const QByteArray envelope = "MAIL FROM:<joe@example.org>\r\nRCPT TO:<ann@example.org>\r\n"
                                "RCPT TO:<bob@example.org>\r\n\r\nSubject: hi\r\n\r\nhello\r\n";
    const QStringList post{"C: POST /send HTTP/1.1",
                           "C: Depth: 1, noroot",
                           "C: Content-Type: message/rfc821",
                           "C: Brief: t",
                           "C: " + Agent,
                           "C: Connection: Keep-Alive",
                           "C: Host: 127.0.0.1:*",
                           QStringLiteral("C: Content-Length: %1").arg(envelope.size()),
                           "C: ",
                           QStringLiteral("X: body %1").arg(envelope.size())};
    // The reply is read only after the body has gone out. No interim 100 is needed to start
    // sending, so a server that answers with the final status straight away works too.
    QTest::newRow("send answered 200 at once") << "send" << post + reply("HTTP/1.1 200 OK", {}) << true << envelope;
    QTest::newRow("send answered 100, then 200")
        << "send" << post + QStringList{"S: HTTP/1.1 100 Continue", "S: "} + reply("HTTP/1.1 200 OK", {}) << true
        << envelope;
    // 100 only means that the server goes on reading. If the connection closes after it, the
    // message may not have been accepted, so the call has to report failure.
    QTest::newRow("send answered 100 only") << "send" << post + QStringList{"S: HTTP/1.1 100 Continue", "S: ", "X: close"}
                                            << false << envelope;
    QTest::newRow("send refused") << "send" << post + reply("HTTP/1.1 500 Server Error", {}) << false << envelope;
}

void tst_httpmailclient::operations()
{
    QFETCH(QString, operation);
    QFETCH(QStringList, exchange);
    QFETCH(bool, ok);
    QFETCH(QByteArray, stored);
    // Each row repeats the login and the listing before its own exchange, as the operations need
    // the folders and addresses learned there.
    ScriptedServer server(listed() + QStringList{"X: accept"} + exchange);
    HttpMailClient client(settingsFor(server));
    QCOMPARE(client.login(QStringLiteral("joe"), QStringLiteral("pw")), HttpMailClient::LoginResult::LoggedIn);
    QVERIFY(client.getMailList(QStringLiteral("inbox")));
    // A copy, so the test does not hold a reference into the client's folder list while further
    // calls run.
    const HttpMailMessage message = client.inbox()->messages.first();
    QByteArray file;
    // The buffer writes into file, which is compared after the call; it has to be open before
    // getMessage() gets it.
    QBuffer sink(&file);
    sink.open(QIODevice::WriteOnly);
    bool done = false;
    if (operation == QLatin1String("get"))
        done = client.getMessage(message, &sink);
    else if (operation == QLatin1String("read"))
        done = client.setReadFlag(message, true);
    else if (operation == QLatin1String("move"))
        done = client.moveToDeleted(message);
    else
        done = client.sendMessage("Subject: hi\r\n\r\nhello\r\n", "joe@example.org",
                                  {"ann@example.org", "bob@example.org"});
    QCOMPARE(done, ok);
    // First the script is run to its end, then the recorded requests are looked at.
    QVERIFY2(server.finish(), qPrintable(server.failures().join(';')));
    if (operation == QLatin1String("get")) {
        QCOMPARE(file, stored);
    } else if (operation == QLatin1String("read")) {
        QCOMPARE(server.received().last().toUtf8(), HttpMailClient::readFlagBody(true));
    } else if (operation == QLatin1String("move")) {
        // The target is the href of the folder marked deleteditems, /folders/trash/, followed by
        // the last part of the message's own address.
        QCOMPARE(server.received().filter(QStringLiteral("Destination:")).value(0),
                 QStringLiteral("Destination: http://127.0.0.1:%1/folders/trash/msg1.eml").arg(server.port()));
    } else if (operation == QLatin1String("send")) {
        QCOMPARE(server.received().last().toUtf8(), stored);
        // An Expect header would ask the server for an interim reply before the body. The client
        // must not send one.
        QVERIFY(server.received().filter(QStringLiteral("Expect:")).isEmpty());
    }
}

void tst_httpmailclient::hostileEnvelopeRefused()
{
    ScriptedServer server(loggedIn());
    HttpMailClient client(settingsFor(server));
    QCOMPARE(client.login(QStringLiteral("joe"), QStringLiteral("pw")), HttpMailClient::LoginResult::LoggedIn);
    // The script is over before sendMessage() is called, so the refusal below cannot come from a
    // server's answer.
    QVERIFY(server.finish());
    // The line break in this single recipient would add another RCPT TO line to the envelope. The
    // bad recipient makes the call fail as a whole.
    QVERIFY(!client.sendMessage("x", "joe@example.org", {"ann@example.org>\r\nRCPT TO:<eve@example.org"}));
    QVERIFY(client.errorText().contains(QLatin1String("Bad recipient")));
}

void tst_httpmailclient::abortEndsTheLogin()
{
    // The server takes in the login request and then stays silent, so the client is waiting for a
    // reply when the flag changes.
    ScriptedServer server(propfind("/cgi-bin/hmdata", "0", LoginLength) + QStringList{"X: stall"});
    HttpMailSettings settings = settingsFor(server);
    // Far beyond the test's own time limit: only the abort can end the wait.
    settings.connection.timeoutMs = 3600 * 1000;
    HttpMailClient client(settings);
    // Atomic because one thread sets the flag while the other, inside login(), reads it.
    std::atomic<bool> abort{false};
    // The connection is given the address of the flag, not its value, and so notices a change that
    // comes after login() has begun.
    client.connection().setAbortFlag(&abort);
    std::thread aborter([&abort] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        abort = true;
    });
    QCOMPARE(client.login(QStringLiteral("joe"), QStringLiteral("pw")), HttpMailClient::LoginResult::LoginFailed);
    aborter.join();
    // The exact text tells an abort from a timeout or a closed connection.
    QCOMPARE(client.errorText(), QStringLiteral("Aborted"));
    QVERIFY(server.finish());
}

// Expected results are local times without a zone. The text supplies what it can, and the time of
// the listing fills in for a date that cannot be used.
void tst_httpmailclient::dates_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("date");
    // Must be the same moment that dates() passes as the fallback, or the last three rows fail.
    const QDateTime now(QDate(2026, 1, 2), QTime(3, 4, 5));

    QTest::newRow("day and time") << "2003-05-20T10:30:00" << QDateTime(QDate(2003, 5, 20), QTime(10, 30));
    QTest::newRow("no T: midnight") << "2003-05-20" << QDateTime(QDate(2003, 5, 20), QTime(0, 0));
    // An hour out of range does not spoil the date and does not roll over to the next day: the
    // result is midnight on the 20th.
    QTest::newRow("hour 24 passed over") << "2003-05-20T24:00:00" << QDateTime(QDate(2003, 5, 20), QTime(0, 0));
    // One bad part drops the time as a whole: the result is 00:00 and not 10:00.
    QTest::newRow("minute 60 passed over") << "2003-05-20T10:60:00" << QDateTime(QDate(2003, 5, 20), QTime(0, 0));
    // The fraction is cut off, not rounded, and the Z does not lead to a conversion between time
    // zones.
    QTest::newRow("fraction and zone") << "2003-05-20T10:30:07.250Z" << QDateTime(QDate(2003, 5, 20), QTime(10, 30, 7));
    QTest::newRow("no date: the listing's time") << "" << now;
    // 30 February is replaced by the listing's time, but the valid time in the text is still added
    // to it: 03:04:05 plus ten hours gives 13:04:05 on 2 January 2026.
    QTest::newRow("impossible day") << "2003-02-30T10:00:00" << now.addSecs(10 * 3600);
    QTest::newRow("garbage") << "soon" << now;
}

void tst_httpmailclient::dates()
{
    QFETCH(QString, text);
    QTEST(parseHttpMailDate(text, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5))), "date");
}

void tst_httpmailclient::messageListCutShort()
{
    // Starts with one entry, so that the test can tell an untouched list from an emptied or partly
    // filled one.
    QList<HttpMailMessage> messages{HttpMailMessage{}};
    QString error;
    // Half a document fails, and the list still has its one entry afterwards: messages read before
    // the break are not handed out.
    QVERIFY(!parseHttpMailMessages(MessagesXml.left(MessagesXml.size() / 2), QDateTime::currentDateTime(), messages,
                                   error));
    QVERIFY(error.contains(QLatin1String("Bad XML")));
    QCOMPARE(messages.size(), 1);
    // A successful parse replaces the old content. Appending would give three entries, not two.
    QVERIFY(parseHttpMailMessages(MessagesXml, QDateTime::currentDateTime(), messages, error));
    QCOMPARE(messages.size(), 2);
}

// A row stores one cookie as if it had come from setBy and names the Cookie value expected for a
// request to requestTo; an empty value means that it must not be sent.
void tst_httpmailclient::cookies_data()
{
    QTest::addColumn<QString>("setBy");
    QTest::addColumn<QByteArray>("setCookie");
    QTest::addColumn<QString>("requestTo");
    QTest::addColumn<QByteArray>("sent");

    // The first row's cookie has the default path, /a; every cookie of path / is deleted again.
    QTest::newRow("host only, same host") << "http://mail.example.com/a/b" << QByteArray("s=1")
                                          << "http://mail.example.com/a/c" << QByteArray("s=1");
    // Without a Domain attribute the cookie goes back to the very host that set it and not to
    // hosts below it.
    QTest::newRow("host only, other host") << "http://mail.example.com/a/b" << QByteArray("s=1")
                                           << "http://x.mail.example.com/a/c" << QByteArray();
    // The leading dot is allowed, and the cookie reaches a neighbouring host under example.com.
    QTest::newRow("domain, sub-host") << "http://mail.example.com/" << QByteArray("s=1; Domain=.example.com; Path=/")
                                      << "http://login.example.com/x" << QByteArray("s=1");
    // badexample.com ends in the same letters, but the match has to begin at a dot or cover the
    // full host name.
    QTest::newRow("domain, look-alike host") << "http://mail.example.com/" << QByteArray("s=1; domain=example.com")
                                             << "http://badexample.com/x" << QByteArray();
    QTest::newRow("domain the host is not in") << "http://mail.example.com/" << QByteArray("s=1; domain=other.org")
                                               << "http://other.org/" << QByteArray();
    // The host does lie in "com", yet a domain of a single label is refused, and the cookie is not
    // kept for the host alone either.
    QTest::newRow("top-level domain") << "http://mail.example.com/" << QByteArray("s=1; domain=com")
                                      << "http://mail.example.com/" << QByteArray();
    QTest::newRow("domain on an address") << "http://127.0.0.1/" << QByteArray("s=1; domain=0.0.1")
                                          << "http://127.0.0.1/" << QByteArray();
    // No Path is given, so the directory of /x/y, which is /x, becomes the cookie's path and also
    // covers /x/z.
    QTest::newRow("secure, sent over https") << "https://h.example/x/y" << QByteArray("s=1; Secure")
                                             << "https://h.example/x/z" << QByteArray("s=1");
    QTest::newRow("secure, not over http") << "https://h.example/" << QByteArray("s=1; Secure") << "http://h.example/"
                                           << QByteArray();
    // A cookie marked Secure is not accepted from a plain http reply, so a later https request
    // does not carry it.
    QTest::newRow("secure set over http") << "http://h.example/" << QByteArray("s=1; Secure") << "https://h.example/"
                                          << QByteArray();
    // A path matches in whole segments: /mail would cover /mail/a but not /mailx.
    QTest::newRow("other path") << "http://h.example/" << QByteArray("s=1; Path=/mail") << "http://h.example/mailx"
                                << QByteArray();
    QTest::newRow("deleted by max-age") << "http://h.example/" << QByteArray("s=1; Path=/; Max-Age=0")
                                        << "http://h.example/" << QByteArray();
}

void tst_httpmailclient::cookies()
{
    QFETCH(QString, setBy);
    QFETCH(QByteArray, setCookie);
    QFETCH(QString, requestTo);
    HttpCookieJar jar;
    // An older cookie of the same name comes first, so the row's cookie has to live beside it or
    // replace it.
    jar.store(parseHttpUrl(setBy), "s=0; Path=/");
    jar.store(parseHttpUrl(setBy), setCookie);
    // Deletes the cookie of path / that belongs to the host alone. A cookie is told apart by name,
    // domain and path together, so s=1 at path /a or for the domain example.com survives. In the
    // first row s=0 goes and s=1 is left.
    jar.store(parseHttpUrl(setBy), "s=0; Path=/; Max-Age=0");
    QTEST(jar.headerFor(parseHttpUrl(requestTo)), "sent");
}

QTEST_GUILESS_MAIN(tst_httpmailclient)
#include "tst_httpmailclient.moc"
