/*
 * Tests the HTTP layer at two levels. Digest, URL and request-writing code is called directly and
 * compared with fixed results, while whole exchanges run over a loopback socket against a scripted
 * server. A script is a list of strings: "C: " lines are what the client must send, "S: " lines
 * what the server answers, and "X: " entries tell the server to do something else, such as send
 * raw bytes, stall or close. The table tests come in pairs, where the slot ending in _data fills
 * rows and its partner runs once for each row.
 */
#include "ScriptedServer.h"

#include "transport/HttpClient.h"
#include "transport/HttpDigest.h"

#include <QtTest>

namespace {

// The row that waits for "timed out" really waits this long, so a larger value slows the whole
// run.
ConnectionSettings quickSettings()
{
    ConnectionSettings settings;
    settings.timeoutMs = 1500;
    return settings;
}

QString urlOf(const ScriptedServer &server, const QString &target = QStringLiteral("/folder/doc"))
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(server.port()).arg(target);
}

// The request of a GET /folder/doc as the client writes it; the Host line names the port,
// which is known only once the server listens, and is checked after the run.
QStringList getRequest()
{
    // The order of the lines counts as well as their text. The last, empty entry is the blank line
    // that ends the header; no body follows a GET.
    return {"C: GET /folder/doc HTTP/1.1", "C: Host: 127.0.0.1:*", "C: User-Agent: Agent007", "C: "};
}

} // namespace

// Qt Test runs the private slots as tests and takes a slot named x_data as the row source of x.
// The class has no data members, so no test depends on what another one left behind.
class tst_httpclient : public QObject
{
    Q_OBJECT

private slots:
    void md5KnownAnswers_data();
    void md5KnownAnswers();
    void digestKnownAnswer();
    void digestChallenge_data();
    void digestChallenge();
    void clientNoncesDiffer();
    void parseUrl_data();
    void parseUrl();
    void resolveLocation_data();
    void resolveLocation();
    void requestBytes();
    void methodsWithoutBodySendNone();
    void lineBreakInHeaderRefused();
    void replies_data();
    void replies();
    void bodyToSink();
};

void tst_httpclient::md5KnownAnswers_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("digest");
    // RFC 1321, appendix A.5.
    QTest::newRow("empty") << QByteArray("") << QByteArray("d41d8cd98f00b204e9800998ecf8427e");
    QTest::newRow("a") << QByteArray("a") << QByteArray("0cc175b9c0f1b6a831c399e269772661");
    QTest::newRow("abc") << QByteArray("abc") << QByteArray("900150983cd24fb0d6963f7d28e17f72");
    QTest::newRow("message digest") << QByteArray("message digest") << QByteArray("f96b697d7cb7938d525a2f31aaf161d0");
    QTest::newRow("alphabet") << QByteArray("abcdefghijklmnopqrstuvwxyz")
                              << QByteArray("c3fcd3d76192e4007dfb496cca67e13b");
    // The lengths matter here. These 62 bytes fit one 64-byte MD5 block, but the padding and
    // length field do not fit with them and need a second block; the eighty digits of the next row
    // fill more than one block by themselves.
    QTest::newRow("alphanumeric") << QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789")
                                  << QByteArray("d174ab98d277d9f5a5611c2c9f419d9f");
    QTest::newRow("eighty digits") << QByteArray("1234567890").repeated(8)
                                   << QByteArray("57edf4a22be3c955ac49da2e2107b67a");
}

void tst_httpclient::md5KnownAnswers()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, digest);
    QCOMPARE(md5Hex(input), digest);
}

void tst_httpclient::digestKnownAnswer()
{
    // RFC 2617, section 3.5.
    DigestChallenge challenge;
    // The header value goes in with its scheme word but without the header name. It offers two
    // kinds of qop, and the answer expected below picks auth.
    QVERIFY(challenge.parse("Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", "
                            "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\""));
    // A fixed client nonce makes the response repeatable; in a real login it comes from
    // newClientNonce(). The count of 1 must come out as the eight digits nc=00000001.
    DigestCredentials credentials{"Mufasa", "Circle Of Life", "GET", "/dir/index.html", "0a4f113b", 1};
    QCOMPARE(digestResponse(challenge, credentials), QByteArray("66e7128c4fbc588fcd16d09cde9d8482"));
    // The whole value is compared, so the order and the quoting of the fields are pinned too: nc
    // stands without quotes, and algorithm="MD5" is written although the challenge names no
    // algorithm.
    QCOMPARE(digestAuthorization(challenge, credentials),
             QByteArray("Digest username=\"Mufasa\", realm=\"testrealm@host.com\", qop=\"auth\", algorithm=\"MD5\", "
                        "uri=\"/dir/index.html\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", nc=00000001, "
                        "cnonce=\"0a4f113b\", response=\"66e7128c4fbc588fcd16d09cde9d8482\", "
                        "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\""));
}

// Realm and opaque are compared in the refused rows too: parse() returns false there, yet the
// fields it could read stay filled in.
void tst_httpclient::digestChallenge_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("realm");
    QTest::addColumn<QByteArray>("opaque");

    // The comma within the quotes belongs to the realm; splitting the header at each comma would
    // cut it to "a".
    QTest::newRow("comma inside quotes") << QByteArray("Digest realm=\"a, b\", nonce=\"n\", qop=\"auth\", opaque=\"o\"")
                                         << true << QByteArray("a, b") << QByteArray("o");
    // Accepted without quotes, without spaces after the commas and with a lower-case scheme word.
    // An opaque that was not sent reads as empty.
    QTest::newRow("token values") << QByteArray("digest realm=r,nonce=n,qop=auth") << true << QByteArray("r")
                                  << QByteArray();
    QTest::newRow("no qop") << QByteArray("Digest realm=\"r\", nonce=\"n\"") << false << QByteArray("r")
                            << QByteArray();
    // A qop list is usable only if it holds plain auth, so auth-int alone is refused just like a
    // missing qop.
    QTest::newRow("only auth-int") << QByteArray("Digest realm=\"r\", nonce=\"n\", qop=\"auth-int\"") << false
                                   << QByteArray("r") << QByteArray();
    QTest::newRow("other algorithm") << QByteArray("Digest realm=\"r\", nonce=\"n\", qop=auth, algorithm=SHA-256")
                                     << false << QByteArray("r") << QByteArray();
    // With another scheme nothing is read at all, so the realm stays empty, unlike in the refused
    // Digest rows.
    QTest::newRow("basic") << QByteArray("Basic realm=\"r\"") << false << QByteArray() << QByteArray();
    // On the wire the realm is a\"b. The backslash is taken off when it is read, giving a"b, but
    // the challenge is still refused.
    QTest::newRow("escaped quote in realm") << QByteArray("Digest realm=\"a\\\"b\", nonce=\"n\", qop=auth") << false
                                            << QByteArray("a\"b") << QByteArray();
}

void tst_httpclient::digestChallenge()
{
    QFETCH(QByteArray, header);
    QFETCH(bool, ok);
    QFETCH(QByteArray, realm);
    QFETCH(QByteArray, opaque);
    // A new object for each row, so that a realm or opaque from the row before cannot make this
    // one pass.
    DigestChallenge challenge;
    QCOMPARE(challenge.parse(header), ok);
    QCOMPARE(challenge.realm, realm);
    QCOMPARE(challenge.opaque, opaque);
}

void tst_httpclient::clientNoncesDiffer()
{
    // The length is fixed at 32 characters, and two calls in a row must not give the same value.
    const QByteArray first = newClientNonce();
    QCOMPARE(first.size(), 32);
    QVERIFY(first != newClientNonce());
}

void tst_httpclient::parseUrl_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("document");
    QTest::addColumn<QString>("fullUrl");

    QTest::newRow("host, path, document") << "http://mail.example/cgi-bin/hmdata" << "http" << "mail.example" << 0
                                          << "/cgi-bin/" << "hmdata" << "http://mail.example/cgi-bin/hmdata";
    QTest::newRow("trailing slash") << "http://h/a/b/" << "http" << "h" << 0 << "/a/b/" << "" << "http://h/a/b/";
    QTest::newRow("port") << "https://h:8443/x" << "https" << "h" << 8443 << "/" << "x" << "https://h/x";
    // A port that is no number does not make parsing fail; it counts as not given.
    QTest::newRow("port not a number") << "http://h:ab/x" << "http" << "h" << 0 << "/" << "x" << "http://h/x";
    QTest::newRow("host only") << "http://h" << "http" << "h" << 0 << "/" << "" << "http://h/";
    QTest::newRow("fragment cut") << "http://h/a/doc#part" << "http" << "h" << 0 << "/a/" << "doc" << "http://h/a/doc";
    // The last slash is looked for in the query too, so doc?x=1/2 is split inside its query.
    // Joined again, the text is unchanged.
    QTest::newRow("query kept") << "http://h/a/doc?x=1/2" << "http" << "h" << 0 << "/a/doc?x=1/" << "2"
                                << "http://h/a/doc?x=1/2";
    // After C++ escaping the text holds single backslashes, and they are read as slashes.
    QTest::newRow("backslashes") << "http://h\\a\\doc" << "http" << "h" << 0 << "/a/" << "doc" << "http://h/a/doc";
    // Without a scheme there is no host either, and the path gets a leading slash. The odd ":///"
    // shows that such a result is no use for a request until resolveHttpUrl() has joined it to a
    // base.
    QTest::newRow("relative") << "a/b/doc" << "" << "" << 0 << "/a/b/" << "doc" << ":///a/b/doc";
    QTest::newRow("absolute path") << "/a/doc" << "" << "" << 0 << "/a/" << "doc" << ":///a/doc";
}

void tst_httpclient::parseUrl()
{
    QFETCH(QString, text);
    const HttpUrl url = parseHttpUrl(text);
    // QTEST compares with the column of that name in the current row, which is why only the input
    // is fetched by hand.
    QTEST(url.protocol, "protocol");
    QTEST(url.host, "host");
    QTEST(url.port, "port");
    QTEST(url.path, "path");
    QTEST(url.document, "document");
    QTEST(url.fullUrl(), "fullUrl");
}

void tst_httpclient::resolveLocation_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("fullUrl");
    QTest::addColumn<int>("port");

    // An absolute location brings its own host and does not inherit the base's port 8080. The two
    // rows below stay on the base's host and keep the port; in the last one q takes the place of b
    // in /a/b.
    QTest::newRow("absolute") << "https://other/x/y" << "https://other/x/y" << 0;
    QTest::newRow("absolute path") << "/p/q" << "http://h/p/q" << 8080;
    QTest::newRow("relative") << "q" << "http://h/a/q" << 8080;
}

void tst_httpclient::resolveLocation()
{
    QFETCH(QString, location);
    const HttpUrl url = resolveHttpUrl(parseHttpUrl(QStringLiteral("http://h:8080/a/b")), location);
    QTEST(url.fullUrl(), "fullUrl");
    // Compared separately because fullUrl() leaves the port out and would not show a lost 8080.
    QTEST(url.port, "port");
}

void tst_httpclient::requestBytes()
{
    HttpClient client;
    QVERIFY(client.setUrl(QStringLiteral("http://mail.example/cgi-bin/hmdata")));
    // The method is set before the body, because setBody() refuses a body while the method is GET.
    client.setMethod(HttpMethod::Propfind);
    QVERIFY(client.setBody("<x/>"));
    client.addHeader("Depth", "0");
    // An empty value must not produce a second Host line. The caller's length of 341 below is
    // corrected to 4, the size of <x/>, and keeps its place among the caller's lines.
    client.addHeader("Host", "");
    client.addHeader("Content-Length", "341");
    client.addHeader("Connection", "Keep-Alive");
    client.setAuthorization("Digest x");
    // One Host line, after the caller's lines; the length is that of the body.
    QCOMPARE(client.requestBytes(), QByteArray("PROPFIND /cgi-bin/hmdata HTTP/1.1\r\nDepth: 0\r\nContent-Length: 4\r\n"
                                               "Connection: Keep-Alive\r\nAuthorization: Digest x\r\n"
                                               "Host: mail.example\r\nUser-Agent: Agent007\r\n\r\n<x/>"));

    // The client is used a second time: Depth, Connection and Authorization of the first request
    // must not turn up in this one. The port now appears in the Host line, the caller's User-Agent
    // replaces the default one, and Content-Length is added after Host as the caller gave none.
    QVERIFY(client.setUrl(QStringLiteral("https://mail.example:444/s")));
    client.setMethod(HttpMethod::Post);
    QVERIFY(client.setBody("abc"));
    client.addHeader("User-Agent", "Mine");
    QCOMPARE(client.requestBytes(), QByteArray("POST /s HTTP/1.1\r\nUser-Agent: Mine\r\nHost: mail.example:444\r\n"
                                               "Content-Length: 3\r\n\r\nabc"));
}

void tst_httpclient::methodsWithoutBodySendNone()
{
    HttpClient client;
    QVERIFY(client.setUrl(QStringLiteral("http://h/m")));
    client.setMethod(HttpMethod::Post);
    // Accepted under POST, this body has to be left out once the method becomes GET; otherwise the
    // request would carry bytes that a GET does not announce.
    QVERIFY(client.setBody("left over"));
    client.setMethod(HttpMethod::Get);
    QVERIFY(!client.setBody("x"));
    QCOMPARE(client.requestBytes(), QByteArray("GET /m HTTP/1.1\r\nHost: h\r\nUser-Agent: Agent007\r\n\r\n"));
}

void tst_httpclient::lineBreakInHeaderRefused()
{
    // Nothing listens there: the request is refused before any connection is tried.
    HttpClient client(quickSettings());
    QVERIFY(client.setUrl(QStringLiteral("http://127.0.0.1:9/m")));
    // Written out as it stands, this value would end its own line and add a second header line,
    // X-Evil: 1.
    client.addHeader("Destination", "http://h/x\r\nX-Evil: 1");
    QVERIFY(!client.execute());
    // The text is checked as well, since a failed connection would also make execute() return
    // false.
    QVERIFY2(client.errorText().contains(QLatin1String("line break")), qPrintable(client.errorText()));
}

// The reply column is the part of the script after the request; error is a piece of the expected
// message and is unused where ok is true. Failed rows expect status 0 and an empty body even if a
// good status line had arrived, so a partial reply is never presented as a result.
void tst_httpclient::replies_data()
{
    QTest::addColumn<QStringList>("reply");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");

    // Eleven bytes arrive but five are announced; " world" is not part of the body.
    QTest::newRow("content length, extra bytes dropped")
        << QStringList{"S: HTTP/1.1 207 Multi-Status", "S: Content-Length: 5", "S: ", "X: raw hello world"} << true
        << 207 << QByteArray("hello") << QString();
    // The extension after the semicolon is skipped. The second chunk is a single space, so the
    // body is six bytes long, and the trailer line after the zero chunk is read over.
    QTest::newRow("chunked, decoded") << QStringList{"S: HTTP/1.1 200 OK", "S: Transfer-Encoding: chunked", "S: ",
                                                     "S: 5;ext=1", "S: hello", "S: 1", "S:  ", "S: 0",
                                                     "S: Trailer: x", "S: "}
                                      << true << 200 << QByteArray("hello ") << QString();
    // With neither a length nor chunks, the close marks the end, and a line break in the body
    // stays as it is.
    QTest::newRow("to the close") << QStringList{"S: HTTP/1.0 200 OK", "S: ", "X: raw all\r\nof it", "X: close"}
                                  << true << 200 << QByteArray("all\r\nof it") << QString();
    QTest::newRow("interim 100 passed over") << QStringList{"S: HTTP/1.1 100 Continue", "S: ", "S: HTTP/1.1 200 OK",
                                                            "S: Content-Length: 2", "S: ", "X: raw ok"}
                                             << true << 200 << QByteArray("ok") << QString();
    // A 204 has no body by definition. The server stays silent afterwards, so a client that waited
    // for one would time out.
    QTest::newRow("no content") << QStringList{"S: HTTP/1.1 204 No Content", "S: ", "X: stall"} << true << 204
                                << QByteArray() << QString();
    // Chunk sizes are hexadecimal: 10 announces 16 bytes, of which three arrive.
    QTest::newRow("cut short mid-chunk")
        << QStringList{"S: HTTP/1.1 207 Multi-Status", "S: Transfer-Encoding: chunked", "S: ", "S: 10", "X: raw abc",
                       "X: close"}
        << false << 0 << QByteArray() << "cut short";
    // The chunk itself is complete, but only a chunk of size 0 ends the body, so a close before it
    // is an error.
    QTest::newRow("cut short before the last chunk")
        << QStringList{"S: HTTP/1.1 207 Multi-Status", "S: Transfer-Encoding: chunked", "S: ", "S: 3", "S: abc",
                       "X: close"}
        << false << 0 << QByteArray() << "cut short";
    QTest::newRow("cut short by length") << QStringList{"S: HTTP/1.1 200 OK", "S: Content-Length: 10", "S: ",
                                                        "X: raw abc", "X: close"}
                                         << false << 0 << QByteArray() << "Connection closed";
    QTest::newRow("cut short in the header")
        << QStringList{"S: HTTP/1.1 200 OK", "S: Content-Length: 10", "X: close"} << false << 0 << QByteArray()
        << "Connection closed";
    // The same bytes as in the row cut short by length, but the connection stays open, so only the
    // timeout ends the wait.
    QTest::newRow("stall") << QStringList{"S: HTTP/1.1 200 OK", "S: Content-Length: 10", "S: ", "X: raw abc",
                                          "X: stall"}
                           << false << 0 << QByteArray() << "timed out";
    QTest::newRow("10 MB header line") << QStringList{"S: HTTP/1.1 200 OK", "X: longline 10485760"} << false << 0
                                       << QByteArray() << "too long";
    // The stall here and in the rows below makes the client decide from what it already has:
    // waiting for more would give "timed out" and fail the row.
    QTest::newRow("bad chunk size") << QStringList{"S: HTTP/1.1 200 OK", "S: Transfer-Encoding: chunked", "S: ",
                                                   "S: zz", "X: stall"}
                                    << false << 0 << QByteArray() << "Bad chunk";
    // After the two announced bytes "ab" comes "c" where the line end has to be.
    QTest::newRow("chunk without its line end")
        << QStringList{"S: HTTP/1.1 200 OK", "S: Transfer-Encoding: chunked", "S: ", "S: 2", "S: abc", "X: stall"}
        << false << 0 << QByteArray() << "Bad chunk";
    QTest::newRow("two different lengths") << QStringList{"S: HTTP/1.1 200 OK", "S: Content-Length: 2",
                                                          "S: Content-Length: 3", "S: ", "X: raw abc"}
                                           << false << 0 << QByteArray() << "Content-Length";
    // 2000 is above the cap of 1024 set in replies(), so the header alone is enough to refuse it.
    QTest::newRow("length over the cap") << QStringList{"S: HTTP/1.1 200 OK", "S: Content-Length: 2000", "S: ",
                                                        "X: stall"}
                                         << false << 0 << QByteArray() << "too long";
    // 300 is hexadecimal for 768. The first chunk stays under 1024, and the second would bring the
    // total to 1536, so the cap holds for the sum and not for single chunks.
    QTest::newRow("chunks over the cap") << QStringList{"S: HTTP/1.1 200 OK", "S: Transfer-Encoding: chunked", "S: ",
                                                        "S: 300", "X: longline 767", "S: 300", "X: stall"}
                                         << false << 0 << QByteArray() << "too long";
    // No size is announced here, so the limit has to be applied while the bytes come in.
    QTest::newRow("to the close, over the cap") << QStringList{"S: HTTP/1.0 200 OK", "S: ", "X: longline 1100",
                                                               "X: stall"}
                                                << false << 0 << QByteArray() << "too long";
    QTest::newRow("not HTTP") << QStringList{"S: * OK IMAP ready"} << false << 0 << QByteArray() << "Bad reply";
}

void tst_httpclient::replies()
{
    QFETCH(QStringList, reply);
    QFETCH(bool, ok);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    // The server has to exist before urlOf() can ask for its port.
    ScriptedServer server(getRequest() + reply);
    HttpClient client(quickSettings());
    // Larger than the accepted bodies in the table and smaller than the oversized ones of 2000,
    // 1536 and 1100 bytes.
    client.setMaxBodySize(1024);
    QVERIFY(client.setUrl(urlOf(server)));
    QCOMPARE(client.execute(), ok);
    QCOMPARE(client.statusCode(), status);
    QCOMPARE(client.response().body, body);
    if (!ok)
        QVERIFY2(client.errorText().contains(error), qPrintable(client.errorText()));
    // Holds for good and failed replies alike: execute() leaves no open connection behind.
    QVERIFY(!client.connection().isOpen());
    // The result is not tested here, because the client may break off before the script is
    // through, as with the 10 MB line.
    server.finish(3000);
    // Entry 0 is the request line, entry 1 the Host line. value() gives an empty string if nothing
    // arrived, where an index out of range would stop the test program.
    QCOMPARE(server.received().value(1), QStringLiteral("Host: 127.0.0.1:%1").arg(server.port()));
}

void tst_httpclient::bodyToSink()
{
    ScriptedServer server(getRequest() + QStringList{"S: HTTP/1.1 200 OK", "S: Content-Length: 4", "S: ", "X: raw body"});
    HttpClient client(quickSettings());
    QVERIFY(client.setUrl(urlOf(server)));
    QByteArray stored = "prefix ";
    QBuffer sink(&stored);
    // Append mode keeps the prefix, so the comparison below shows that the body is added at the
    // end of the device. With a sink, response().body stays empty.
    sink.open(QIODevice::WriteOnly | QIODevice::Append);
    QVERIFY2(client.execute(&sink), qPrintable(client.errorText()));
    QCOMPARE(stored, QByteArray("prefix body"));
    QVERIFY(client.response().body.isEmpty());
    QVERIFY(server.finish());
}

// Runs the tests without a display. The moc file is included below because the Q_OBJECT class is
// defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_httpclient)
#include "tst_httpclient.moc"
