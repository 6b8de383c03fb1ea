/*
 * Feeds hand-written and fixture mail messages to TMIMEMessage and checks what comes back: header
 * values, the tree of parts, decoded text and bytes, attachments and the error log. A usual test
 * loads raw bytes, then reads the tree from root() through child(), or asks the message for its
 * joined plain or HTML text. Table-driven tests take their rows from the slot of the same name
 * ending in _data. Tests of the time limit replace the tick source after loading, and tests of
 * background decoding rely on a running event loop. A few checks call the charset converter or the
 * address parser directly, without a message.
 */
#include "mailformat/MimeCharsets.h"
#include "reading/MIMEMessage.h"
#include "reading/MailDecodePartThread.h"
#include "shell/Charsets.h"

#include <QBuffer>
#include <QFile>
#include <QSignalSpy>
#include <QStringDecoder>
#include <QTest>

namespace {

// The directory macro has to expand to a string literal, because it is joined to "/fixtures/" at
// compile time. The name is read as Latin-1, so fixture names should stay ASCII.
QString fixture(const char *name)
{
    return QStringLiteral(KORVO_TEST_DATA_DIR "/fixtures/") + QLatin1String(name);
}

// Takes the text by value, so the caller's array stays unchanged. The text must use bare LF: an
// existing CR LF would become CR CR LF when the line end is "\r\n".
QByteArray withLineEnds(QByteArray text, const QByteArray &lineEnd)
{
    return text.replace("\n", lineEnd);
}

// Mixes characters of one, two and three UTF-8 bytes, so that a cut at an arbitrary byte is likely
// to fall inside one. It ends in a space, which is why comparisons trim both sides.
const QString kUtf8Sample = QStringLiteral("Žluťoučký kůň — €uro ünïcödé ");

// A tick counter that moves by `step` every time the decoder looks at it.
struct SteppingClock
{
    quint32 now;
    quint32 step;
    // Adds before returning, so the first reading is already now + step. The sum is unsigned and
    // wraps from 0xFFFFFFFF to 0, which the tick wrap test depends on.
    quint32 operator()() { return now += step; }
};

} // namespace

// Qt Test finds the private slots by name and calls a test once for each row its _data slot adds.
// The column names and types in addColumn must match the QFETCH lines, otherwise the test aborts
// at run time.
class TestMimeDecoder : public QObject
{
    Q_OBJECT

private slots:
    void lineEnds_data();
    void lineEnds();
    void accountLine_data();
    void accountLine();
    void headerValues();
    void encodedWordsInTheirOwnCharsets();
    void wholePartDecodedBeforeConversion_data();
    void wholePartDecodedBeforeConversion();
    void base64PartialGroup();
    void rfc2231Filenames();
    void charsetNames_data();
    void charsetNames();
    void charsetsReadAsTheirConverter_data();
    void charsetsReadAsTheirConverter();
    void byteOrderMarkBeforeTheHeader();
    void encodedEnclosedMessage_data();
    void encodedEnclosedMessage();
    void addressLists_data();
    void addressLists();
    void priority_data();
    void priority();
    void textSelection();
    void reportHasNoHtml();
    void enclosedMessage();
    void enclosedMessageBytes_data();
    void enclosedMessageBytes();
    void digestPartsAreMessages();
    void delimiters_data();
    void delimiters();
    void errorLog_data();
    void errorLog();
    void reloadResetsValues();
    void decodeTimedOutCoversEveryPart();
    void decodeTimeLimitAcrossTickWrap_data();
    void decodeTimeLimitAcrossTickWrap();
    void boundsOnShape_data();
    void boundsOnShape();
    void oneBadPartKeepsTheRest();
    void decodeToStream();
    void backgroundDecodeCompletes();
    void stoppedDecodeNeverCompletes();
    void receiptText();
    void headersOnly();
    void cp895();
};

void TestMimeDecoder::lineEnds_data()
{
    QTest::addColumn<QByteArray>("lineEnd");
    QTest::newRow("CR LF") << QByteArray("\r\n");
    QTest::newRow("LF") << QByteArray("\n");
    QTest::newRow("CR") << QByteArray("\r");
}

// Builds one message with LF and rewrites it for each row, so the expected values are the same for
// CR LF, LF and bare CR.
void TestMimeDecoder::lineEnds()
{
    QFETCH(QByteArray, lineEnd);
    const QByteArray text = "Received: KorvoMailAccount Home\n"
                            "Subject: folded\n\tsubject\n"
                            "Content-Type: multipart/alternative; boundary=\"b\"\n\n"
                            "--b\nContent-Type: text/plain; charset=utf-8\n\nline one\nline two\n"
                            "--b\nContent-Type: text/html\n\n<p>html</p>\n--b--\n";
    TMIMEMessage message;
    message.LoadFromData(withLineEnds(text, lineEnd));
    QCOMPARE(message.AccountName(), QStringLiteral("Home"));
    // The line end and the tab that folds the header come back as a single space.
    QCOMPARE(message.root().subject(), QStringLiteral("folded subject"));
    QCOMPARE(message.root().childCount(), 2);
    // Text comes back with LF whatever the input used. The line end just before a delimiter
    // belongs to the delimiter, so there is none after "line two".
    QCOMPARE(message.GetPlainText(), QStringLiteral("line one\nline two"));
    QCOMPARE(message.GetHtmlText(), QStringLiteral("<p>html</p>"));
}

void TestMimeDecoder::accountLine_data()
{
    QTest::addColumn<QByteArray>("firstLine");
    QTest::addColumn<QString>("account");
    // The blanks around the account name are dropped, while the one inside it stays.
    QTest::newRow("account line") << QByteArray("Received: KorvoMailAccount   My Account  ") << QStringLiteral("My Account");
    // The marker is matched with case. A first line that doesn't match is returned whole as the
    // account name, and it is still parsed as a header.
    QTest::newRow("other case is no account line")
        << QByteArray("received: korvomailaccount x") << QStringLiteral("received: korvomailaccount x");
    QTest::newRow("ordinary header") << QByteArray("From: a@example.org") << QStringLiteral("From: a@example.org");
}

void TestMimeDecoder::accountLine()
{
    QFETCH(QByteArray, firstLine);
    QFETCH(QString, account);
    TMIMEMessage message;
    message.LoadFromData(firstLine + "\r\nSubject: s\r\n\r\nbody\r\n");
    QCOMPARE(message.AccountName(), account);
    QCOMPARE(message.root().subject(), QStringLiteral("s"));
    // "Received: " is 10 characters long, so mid(10) leaves the header's value. The row with a
    // lower-case name skips this check.
    if (firstLine.startsWith("Received: "))
        QCOMPARE(message.root().receivedList().value(0), QString::fromUtf8(firstLine.mid(10)).trimmed());
}

void TestMimeDecoder::headerValues()
{
    TMIMEMessage message;
    message.LoadFromData("From: \"Ann\" <ann@example.org>\nTo: b@example.org\nCc: C <c@example.org>\n"
                         "Date: Tue, 3 Jan 2023 14:05:06 -0500\nX-Mailer: First\nUser-Agent: Last\n"
                         "Return-Receipt-To: =?utf-8?Q?R=C3=BCck?= <r@example.org>\n"
                         "Message-ID: <id@example.org>\n\nbody\n");
    const TMailPart &root = message.root();
    QCOMPARE(root.from(), QStringLiteral("\"Ann\" <ann@example.org>"));
    // Entries of To and Cc are rewritten as a quoted name and an address in angle brackets, with
    // empty quotes when there is no name. From keeps the form it had in the header.
    QCOMPARE(root.toList(), QStringList{QStringLiteral("\"\" <b@example.org>")});
    QCOMPARE(root.ccList(), QStringList{QStringLiteral("\"C\" <c@example.org>")});
    // 14:05:06 at five hours behind UTC is 19:05:06 UTC. Comparing in UTC keeps the result
    // independent of the zone the test runs in.
    QCOMPARE(root.date().toUTC(), QDateTime(QDate(2023, 1, 3), QTime(19, 5, 6), Qt::UTC));
    // X-Mailer and User-Agent feed the same value, and the later header wins.
    QCOMPARE(root.mailer(), QStringLiteral("Last"));
    QCOMPARE(root.returnReceiptAddress(), QStringLiteral("Rück <r@example.org>"));
    // Headers are looked up without regard to case. One that is absent gives a null string, not
    // merely an empty one.
    QCOMPARE(root.headerValue("message-id"), QStringLiteral("<id@example.org>"));
    QVERIFY(root.headerValue("In-Reply-To").isNull());
    // The message has no Content-Type and no transfer encoding, so these three checks pin the
    // defaults: text, 7bit and windows-1252.
    QCOMPARE(root.contentType(), TMailPart::ContentType::Text);
    QCOMPARE(root.transferEncoding(), TMailPart::TransferEncoding::SevenBit);
    QCOMPARE(root.charset(), int(Charsets::Cp1252));
    // No delimiter follows this body, so its last line end is part of the text.
    QCOMPARE(message.GetPlainText(), QStringLiteral("body\n"));
}

void TestMimeDecoder::encodedWordsInTheirOwnCharsets()
{
    // An earlier Content-Type names KOI8-R; each encoded word still uses its own charset, and
    // a euro sign split over two UTF-8 words survives.
    TMIMEMessage message;
    QVERIFY(message.LoadFromFile(fixture("encoded-words-own-charsets.eml")));
    QCOMPARE(message.root().subject(), QStringLiteral("žlutočký kůň €"));
    QCOMPARE(message.root().from(), QStringLiteral("Jiří <j@example.org>"));
    QCOMPARE(message.root().toList().value(0), QStringLiteral("\"Отец\" <father@example.org>"));
    QCOMPARE(message.GetPlainText(), QStringLiteral("Привет\n"));
}

void TestMimeDecoder::wholePartDecodedBeforeConversion_data()
{
    QTest::addColumn<QString>("file");
    // The soft break separates the bytes of one character, so converting line by line would damage
    // it.
    QTest::newRow("quoted-printable soft break inside a character") << fixture("qp-soft-break-in-utf8.eml");
    // Ten characters are two base64 groups of four and half of a third, so the decoder has to
    // carry two characters over to the next line.
    QTest::newRow("base64 lines of 10 characters") << fixture("base64-lines-of-10.eml");
}

void TestMimeDecoder::wholePartDecodedBeforeConversion()
{
    QFETCH(QString, file);
    TMIMEMessage message;
    QVERIFY(message.LoadFromFile(file));
    QCOMPARE(message.GetPlainText().trimmed(), kUtf8Sample.repeated(3).trimmed());
}

// The last group has no padding: QUJD gives ABC, REVG gives DEF, and the three characters R0g hold
// 18 bits, enough for the two bytes GH. Dropping an incomplete group would lose them.
void TestMimeDecoder::base64PartialGroup()
{
    TMIMEMessage message;
    message.LoadFromData("Content-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n\n"
                         "QUJD\nREVG\nR0g\n");
    QCOMPARE(message.root().decodeBytes(), QByteArray("ABCDEFGH"));
}

void TestMimeDecoder::rfc2231Filenames()
{
    TMIMEMessage message;
    QVERIFY(message.LoadFromFile(fixture("rfc2231-filenames.eml")));
    const QList<const TMailPart *> listed = message.attachments(false);
    QCOMPARE(listed.size(), 2);
    QCOMPARE(listed[0]->fileName(), QStringLiteral("über €.pdf"));
    QCOMPARE(listed[1]->fileName(), QStringLiteral("résumé-part two.bin"));
    QCOMPARE(message.attachments(true).size(), 2);
    // The length is passed explicitly because the data starts with a zero byte, at which a plain C
    // string would end.
    QCOMPARE(listed[1]->decodeBytes(), QByteArray("\x00\x01\x02", 3));
}

void TestMimeDecoder::charsetNames_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("text");
    QTest::newRow("quoted") << QByteArray("text/plain; charset=\"iso-8859-2\"") << 1 << QStringLiteral("ž");
    QTest::newRow("unquoted") << QByteArray("text/plain; charset=iso-8859-2") << 1 << QStringLiteral("ž");
    QTest::newRow("x-cp alias") << QByteArray("text/plain; charset=x-cp1250") << 13 << QStringLiteral("ž");
    // An unknown name gets id 0 and is read like windows-1252, where byte 0xBE is ¾. The same byte
    // in iso-8859-2 is ž, so the rows tell the two apart.
    QTest::newRow("unknown name") << QByteArray("text/plain; charset=x-nonsense") << 0 << QStringLiteral("¾");
    QTest::newRow("koi8-r") << QByteArray("text/plain; charset=KOI8-R") << 22 << QStringLiteral("ж");
}

// The ids are compared as plain numbers, so renumbering the charsets fails here even when the text
// still converts correctly.
void TestMimeDecoder::charsetNames()
{
    QFETCH(QByteArray, contentType);
    QFETCH(int, id);
    QFETCH(QString, text);
    TMIMEMessage message;
    // Picks the byte that stands for the expected letter in the row's charset: 0x9E for ž in
    // windows-1250, 0xD6 for ж in KOI8-R, and 0xBE for the others. The body has no line end, so
    // the text is exactly one character.
    const char byte = contentType.contains("1250") ? '\x9e' : contentType.contains("KOI8") ? '\xd6' : '\xbe';
    message.LoadFromData("Content-Type: " + contentType + "\nContent-Transfer-Encoding: 8bit\n\n" + byte);
    QCOMPARE(message.root().charset(), id);
    QCOMPARE(message.GetPlainText(), text);
}

void TestMimeDecoder::charsetsReadAsTheirConverter_data()
{
    QTest::addColumn<QByteArray>("name");
    // Covers single-byte sets, multi-byte ones and two that switch state through escape sequences,
    // iso-2022-jp and utf-7, with names in both upper and lower case.
    for (const char *name : {"us-ascii", "ISO-8859-1", "iso-8859-2", "ISO-8859-7", "iso-8859-8", "iso-8859-15",
                             "windows-1250", "windows-1251", "windows-1252", "windows-1255", "KOI8-R", "koi8-u",
                             "cp852", "utf-8", "shift_jis", "iso-2022-jp", "utf-7"})
        QTest::newRow(name) << QByteArray(name);
}

void TestMimeDecoder::charsetsReadAsTheirConverter()
{
    // Every byte value alone, and a text of them mixed with ASCII, as the platform's converter
    // of that name reads them.
    QFETCH(QByteArray, name);
    // The array starts uninitialized, and the loop after it sets all 256 bytes.
    QByteArray every(256, Qt::Uninitialized);
    for (int b = 0; b < 256; ++b)
        every[b] = static_cast<char>(b);
    // Takes every seventh byte value from 0 to 252, each after "ab " and followed by up to three
    // bytes from the far end of the table. For b = 7 that is 248, 249 and 250; for b = 0 only 255
    // is left. Byte pairs thus occur that the plain ascending run doesn't contain.
    QByteArray mixed;
    for (int b = 0; b < 256; b += 7)
        mixed += "ab " + QByteArray(1, static_cast<char>(b)) + every.mid(255 - b, 3);
    for (const QByteArray &bytes : {every, mixed, QByteArray("plain ascii\r\n")}) {
        // A new stateless converter for each input, so an unfinished sequence at the end of one
        // can't affect the next.
        QStringDecoder converter(name.constData(), QStringDecoder::Flag::Stateless);
        // The Qt build running the test has to know each listed name. One without a converter for
        // it fails here, before the comparison.
        QVERIFY(converter.isValid());
        QCOMPARE(MimeCharsets::toUnicode(bytes, name), converter.decode(bytes));
    }
    // Text of no charset: UTF-8 when it is that, else windows-1252.
    QStringDecoder windows1252("windows-1252", QStringDecoder::Flag::Stateless);
    // The full byte range isn't valid UTF-8, since 0x80 comes without a lead byte, so the fallback
    // applies.
    QCOMPARE(MimeCharsets::rawHeaderToUnicode(every), windows1252.decode(every));
    QCOMPARE(MimeCharsets::rawHeaderToUnicode(kUtf8Sample.toUtf8()), kUtf8Sample);
    // The choice is made for the whole value, not for each character. C3 A9 alone would be a valid
    // é, but the single E9 after it isn't UTF-8, so all of it is read as windows-1252 and the pair
    // becomes two characters.
    QCOMPARE(MimeCharsets::rawHeaderToUnicode("caf\xc3\xa9 \xe9"), QStringLiteral("caf\u00c3\u00a9 \u00e9"));
}

void TestMimeDecoder::byteOrderMarkBeforeTheHeader()
{
    TMIMEMessage message;
    // The literal is split after \xBF because the F of "From" is a hex digit and would otherwise
    // be taken into the escape. If the mark weren't skipped, it would become part of the first
    // header's name and from() would find nothing.
    message.LoadFromData("\xEF\xBB\xBF" "From: Ann <ann@example.org>\r\nSubject: marked\r\n\r\nHello\r\n");
    QCOMPARE(message.root().subject(), QStringLiteral("marked"));
    QCOMPARE(message.root().from(), QStringLiteral("Ann <ann@example.org>"));
    QCOMPARE(message.GetPlainText().trimmed(), QStringLiteral("Hello"));
}

void TestMimeDecoder::encodedEnclosedMessage_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<bool>("wholeMessage");
    const QByteArray inner = "Subject: inner\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
                             "Content-Type: text/plain\r\n\r\nHello inner\r\n--b--\r\n";
    // The boundary parameter is itself encoded, as =3D. The enclosed header has to be parsed from
    // the decoded bytes, or the boundary and the inner part wouldn't be found.
    QTest::newRow("quoted-printable, the whole message")
        << QByteArray("Subject: outer\r\nContent-Type: message/rfc822\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
                      "Subject: inner\r\nContent-Type: multipart/mixed; boundary=3D\"b\"\r\n\r\n--b\r\n"
                      "Content-Type: text/plain\r\n\r\nHello inner\r\n--b--\r\n")
        << true;
    // Here the whole enclosed message, header and delimiters included, is one line of base64, so
    // no inner structure is visible until it is decoded.
    QTest::newRow("base64, a part")
        << QByteArray("Subject: outer\r\nContent-Type: multipart/mixed; boundary=\"o\"\r\n\r\n--o\r\n"
                      "Content-Type: message/rfc822\r\nContent-Transfer-Encoding: base64\r\n\r\n")
               + inner.toBase64() + "\r\n--o--\r\n"
        << false;
}

void TestMimeDecoder::encodedEnclosedMessage()
{
    QFETCH(QByteArray, raw);
    QFETCH(bool, wholeMessage);
    TMIMEMessage message;
    message.LoadFromData(raw);
    QCOMPARE(message.GetPlainText().trimmed(), QStringLiteral("Hello inner"));
    // The part that enclosed it reads as the enclosed message: a multipart with one text/plain part.
    const TMailPart *enclosure = wholeMessage ? &message.root() : message.root().child(0);
    // Ends the test when the part is missing, since the checks below go through the pointer.
    QVERIFY(enclosure);
    QCOMPARE(enclosure->contentType(), TMailPart::ContentType::Multipart);
    QCOMPARE(enclosure->childCount(), 1);
    QCOMPARE(enclosure->child(0)->contentType(), TMailPart::ContentType::Text);
    // A message that is itself an enclosure keeps its own subject, encoded or not; an
    // enclosed part has the enclosed message's.
    QCOMPARE(message.root().subject(), QStringLiteral("outer"));
    if (!wholeMessage)
        QCOMPARE(enclosure->subject(), QStringLiteral("inner"));
}

void TestMimeDecoder::addressLists_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QStringList>("entries");
    // A comma inside quotes doesn't separate entries, and single quotes around a name are replaced
    // with double ones.
    QTest::newRow("quoted comma, single-quoted name")
        << QByteArray("\"Doe, John\" <j@example.org>, 'Ann' <a@example.org>")
        << QStringList{"\"Doe, John\" <j@example.org>", "\"Ann\" <a@example.org>"};
    // The apostrophe must not be taken as the start of a single-quoted name, which would run over
    // the commas and swallow the two addresses that follow.
    QTest::newRow("apostrophe in a quoted name")
        << QByteArray("\"Pat O'Brien\" <p@example.org>, b@example.org, c@example.org")
        << QStringList{"\"Pat O'Brien\" <p@example.org>", "\"\" <b@example.org>", "\"\" <c@example.org>"};
    QTest::newRow("unquoted display name is kept")
        << QByteArray("John Smith <js@example.org>") << QStringList{"\"John Smith\" <js@example.org>"};
    QTest::newRow("encoded display name")
        << QByteArray("=?utf-8?Q?J=C3=B6rg?= <jo@example.org>") << QStringList{"\"Jörg\" <jo@example.org>"};
    // With no display name in front, the comment in brackets after the address serves as the name.
    QTest::newRow("comment as name")
        << QByteArray("bp@example.org (Barney P.)") << QStringList{"\"Barney P.\" <bp@example.org>"};
    // The group's name and its closing semicolon are dropped, and its members are listed along
    // with the address outside it.
    QTest::newRow("group") << QByteArray("Team: a@example.org, b@example.org;, c@example.org")
                           << QStringList{"\"\" <a@example.org>", "\"\" <b@example.org>", "\"\" <c@example.org>"};
    QTest::newRow("empty group") << QByteArray("undisclosed-recipients:;") << QStringList{};
    // A comment is never an address, and a group with no members adds none.
    QTest::newRow("empty group with a comment") << QByteArray("undisclosed-recipients:; (none given)") << QStringList{};
    // Comments nest, so the first closing bracket doesn't end this one. Leaving it too early would
    // turn the rest into an entry.
    QTest::newRow("comment between addresses")
        << QByteArray("a@example.org, (nobody (really)), b@example.org")
        << QStringList{"\"\" <a@example.org>", "\"\" <b@example.org>"};
}

void TestMimeDecoder::addressLists()
{
    QFETCH(QByteArray, value);
    QFETCH(QStringList, entries);
    QCOMPARE(TMailPart::parseAddressList(value), entries);
}

void TestMimeDecoder::priority_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<int>("priority");
    QTest::newRow("digit") << QByteArray("X-Priority: 1\n") << 1;
    // A digit followed by a comment isn't taken as a number. The result is 3, the same as with no
    // header at all.
    QTest::newRow("digit with comment") << QByteArray("X-Priority: 2 (High)\n") << 3;
    QTest::newRow("absent") << QByteArray() << 3;
}

void TestMimeDecoder::priority()
{
    QFETCH(QByteArray, header);
    QFETCH(int, priority);
    TMIMEMessage message;
    message.LoadFromData(header + "Subject: x\n\nbody\n");
    QCOMPARE(message.root().priority(), priority);
}

// Joined text has nothing between the pieces. A plain text attachment is added to the plain text,
// while an HTML attachment stays out of the HTML; both are still listed as attachments.
void TestMimeDecoder::textSelection()
{
    TMIMEMessage message;
    message.LoadFromData("Content-Type: multipart/mixed; boundary=m\n\n"
                         "--m\nContent-Type: multipart/alternative; boundary=a\n\n"
                         "--a\nContent-Type: text/plain\n\nplain one\n"
                         "--a\nContent-Type: text/html; charset=iso-8859-2\n\n<p>one</p>\n--a--\n"
                         "--m\nContent-Type: text/html; charset=utf-8\n\n<p>two</p>\n"
                         "--m\nContent-Type: text/plain\nContent-Disposition: attachment; filename=a.txt\n\nattached\n"
                         "--m\nContent-Type: text/html\nContent-Disposition: attachment; filename=a.html\n\n<p>no</p>\n"
                         "--m--\n");
    QCOMPARE(message.GetPlainText(), QStringLiteral("plain oneattached"));
    QCOMPARE(message.GetHtmlText(), QStringLiteral("<p>one</p><p>two</p>"));
    // The two joined HTML parts name different charsets, and the one expected here is utf-8 from
    // the second, not iso-8859-2 from the first.
    QCOMPARE(message.HtmlCharset(), int(Charsets::Utf8));
    QCOMPARE(message.attachments(false).size(), 2);
}

void TestMimeDecoder::reportHasNoHtml()
{
    TMIMEMessage message;
    message.LoadFromData("Content-Type: multipart/report; report-type=\"delivery-status\"; boundary=r\n\n"
                         "--r\nContent-Type: text/html\n\n<p>bounce</p>\n--r--\n");
    QCOMPARE(message.root().reportType(), QStringLiteral("delivery-status"));
    // The HTML part of a multipart/report isn't offered as HTML text. QCOMPARE treats null and
    // empty strings as equal, so either result passes.
    QCOMPARE(message.GetHtmlText(), QString());
}

void TestMimeDecoder::enclosedMessage()
{
    TMIMEMessage message;
    QVERIFY(message.LoadFromFile(fixture("enclosed-rfc822.eml")));
    // The fixture must have at least two parts, as child(1) is dereferenced without a check.
    const TMailPart &enclosed = *message.root().child(1);
    QCOMPARE(enclosed.from(), QStringLiteral("Inner Sender <inner@example.org>"));
    QCOMPARE(enclosed.subject(), QStringLiteral("Inner méssage"));
    // An enclosing part reports the type, sender and children of the message in it, not its own
    // message/rfc822.
    QCOMPARE(enclosed.contentType(), TMailPart::ContentType::Multipart);
    QCOMPARE(enclosed.childCount(), 2);
    QVERIFY(message.GetPlainText().contains(QStringLiteral("Inner plain text ünïcödé")));

    // A message that is itself an enclosure keeps its own subject.
    TMIMEMessage root;
    root.LoadFromData("Subject: outer\nContent-Type: message/rfc822\n\nSubject: inner\nFrom: i@example.org\n\ntext\n");
    QCOMPARE(root.root().subject(), QStringLiteral("outer"));
    QCOMPARE(root.GetPlainText(), QStringLiteral("text\n"));
}

// The path column holds child indexes from the root down, and an empty path means the root itself.
// The expected bytes use CR LF in every row, whatever line ends the input has.
void TestMimeDecoder::enclosedMessageBytes_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QList<int>>("path");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("subject");
    QFile fixtureFile(fixture("enclosed-rfc822.eml"));
    // On failure QVERIFY returns from this slot, so none of the rows below are added.
    QVERIFY(fixtureFile.open(QIODevice::ReadOnly));
    const QByteArray forwarded = fixtureFile.readAll();
    const qsizetype innerStart = forwarded.indexOf("From: Inner");
    // Cuts from the inner From header to just before the line end that belongs to the closing
    // delimiter. The fixture has to be stored with bare LF, because withLineEnds would double the
    // CR of a CR LF file.
    const QByteArray inner = forwarded.mid(innerStart, forwarded.indexOf("\n--fwd--") - innerStart);
    const QString innerSubject = QStringLiteral("Inner méssage");
    QTest::newRow("enclosed multipart") << forwarded << QList<int>{1} << withLineEnds(inner, "\r\n") << innerSubject;
    QTest::newRow("enclosed multipart, CR line ends")
        << withLineEnds(forwarded, "\r") << QList<int>{1} << withLineEnds(inner, "\r\n") << innerSubject;

    const QByteArray message = "From: i@example.org\r\nSubject: inner\r\n\r\ntext\r\n";
    const QByteArray outer = "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n\nsee\n";
    QTest::newRow("base64 enclosure")
        << outer + "--b\nContent-Type: message/rfc822\nContent-Transfer-Encoding: base64\n\n" + message.toBase64()
               + "\n--b--\n"
        << QList<int>{1} << message << QStringLiteral("inner");
    // =3D becomes an equals sign, and the soft break joins "o" and "n" into "on". The body's last
    // line end belongs to the delimiter and so isn't in the expected bytes.
    QTest::newRow("quoted-printable enclosure")
        << outer + "--b\nContent-Type: message/rfc822\nContent-Transfer-Encoding: quoted-printable\n\n"
               "Subject: inner\nX-Note: a=3Db\n\nline one that goes o=\nn\n--b--\n"
        << QList<int>{1} << QByteArray("Subject: inner\r\nX-Note: a=b\r\n\r\nline one that goes on")
        << QStringLiteral("inner");
    // With no closing delimiter the part runs to the end of the data and keeps its last line end,
    // unlike the row above.
    QTest::newRow("enclosure that is the last part, no closing delimiter")
        << outer + "--b\nContent-Type: message/rfc822\n\nSubject: inner\n\ntext\n" << QList<int>{1}
        << QByteArray("Subject: inner\r\n\r\ntext\r\n") << QStringLiteral("inner");
    // Only the outer layer is removed. The result is again an enclosing message, so loading it
    // gives its own subject, "middle", and not "inner".
    QTest::newRow("enclosure in an enclosure")
        << QByteArray("Content-Type: message/rfc822\n\nContent-Type: message/rfc822\nSubject: middle\n\n"
                      "Subject: inner\n\nx\n")
        << QList<int>{}
        << QByteArray("Content-Type: message/rfc822\r\nSubject: middle\r\n\r\nSubject: inner\r\n\r\nx\r\n")
        << QStringLiteral("middle");
    // Parts of a digest are messages by default, without a Content-Type. The blank line after the
    // delimiter ends the part's empty header, and the enclosed message's header starts after it.
    QTest::newRow("digest part") << QByteArray("Content-Type: multipart/digest; boundary=d\n\n--d\n\nSubject: one\n\n"
                                               "first\n--d\n\nSubject: two\n\nsecond\n--d--\n")
                                 << QList<int>{1} << QByteArray("Subject: two\r\n\r\nsecond") << QStringLiteral("two");
}

void TestMimeDecoder::enclosedMessageBytes()
{
    QFETCH(QByteArray, data);
    QFETCH(QList<int>, path);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, subject);
    TMIMEMessage message;
    message.LoadFromData(data);
    const TMailPart *part = &message.root();
    for (const int index : path) {
        // The index is checked before child() is called, so a wrong tree fails the test and
        // doesn't lead to a bad pointer.
        QVERIFY(index < part->childCount());
        part = part->child(index);
    }
    QVERIFY(part->enclosesMessage());
    QCOMPARE(part->decodeBytes(), bytes);
    QBuffer stream;
    stream.open(QIODevice::ReadWrite);
    part->DecodeToStream(stream);
    // Reading without a seek works because DecodeToStream leaves the device at its start.
    QCOMPARE(stream.readAll(), bytes);

    // Saved to a file, the bytes are the enclosed message again.
    TMIMEMessage saved;
    saved.LoadFromData(bytes);
    QCOMPARE(saved.root().subject(), subject);
}

void TestMimeDecoder::digestPartsAreMessages()
{
    TMIMEMessage message;
    QVERIFY(message.LoadFromFile(fixture("digest.eml")));
    QCOMPARE(message.root().childCount(), 4);
    QCOMPARE(message.root().child(1)->subject(), QStringLiteral("Item 1"));
    // DecodeText on the enclosing part gives the text of the message inside, with no further step
    // down the tree.
    QCOMPARE(message.root().child(1)->DecodeText(), QStringLiteral("Digest item 1 text."));
}

// A delimiter may have blanks after it, but any other character makes the line ordinary text. What
// follows the closing delimiter is ignored.
void TestMimeDecoder::delimiters_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("parts");
    QTest::addColumn<QString>("plain");
    QTest::newRow("closing with trailing blanks")
        << QByteArray("--b\n\none\n--b--  \ntrailing\n") << 1 << QStringLiteral("one");
    QTest::newRow("longer line is no delimiter")
        << QByteArray("--b\n\none\n--bx\n--b--\n") << 1 << QStringLiteral("one\n--bx");
    QTest::newRow("part without headers") << QByteArray("--b\n\nfirst\n--b\n\nsecond\n--b--\n") << 2
                                          << QStringLiteral("firstsecond");
    // The last part reaches the end of the data and keeps its line end, while the first loses its
    // own to the delimiter; hence "onetwo" and then LF.
    QTest::newRow("missing closing") << QByteArray("--b\n\none\n--b\n\ntwo\n") << 2 << QStringLiteral("onetwo\n");
    // A multipart whose boundary isn't found has no children, and its body isn't offered as text
    // either.
    QTest::newRow("boundary never appears") << QByteArray("just text\n") << 0 << QString();
}

void TestMimeDecoder::delimiters()
{
    QFETCH(QByteArray, body);
    QFETCH(int, parts);
    QFETCH(QString, plain);
    TMIMEMessage message;
    message.LoadFromData("Content-Type: multipart/mixed; boundary=b\n\n" + body);
    QCOMPARE(message.root().childCount(), parts);
    QCOMPARE(message.GetPlainText(), plain);
}

// Unknown names are logged in upper case. An unknown transfer encoding or major type still lets
// the body through as text, whereas an unknown text or multipart subtype gives none.
void TestMimeDecoder::errorLog_data()
{
    QTest::addColumn<QByteArray>("headers");
    QTest::addColumn<QString>("logged");
    QTest::addColumn<QString>("text");
    QTest::newRow("transfer encoding") << QByteArray("Content-Transfer-Encoding: x-Weird\n")
                                       << QStringLiteral("Unknown Content-Transfer-Encoding: X-WEIRD")
                                       << QStringLiteral("line one\nline two\n");
    QTest::newRow("major type") << QByteArray("Content-Type: foo/bar\n") << QStringLiteral("Unknown Content-Type: FOO")
                                << QStringLiteral("line one\nline two\n");
    QTest::newRow("text subtype") << QByteArray("Content-Type: text/enriched\n")
                                  << QStringLiteral("Unknown Content-Type, Text: ENRICHED") << QString();
    QTest::newRow("multipart subtype") << QByteArray("Content-Type: multipart/weird; boundary=z\n")
                                       << QStringLiteral("Unknown Content-Type, Multipart: WEIRD") << QString();
}

void TestMimeDecoder::errorLog()
{
    QFETCH(QByteArray, headers);
    QFETCH(QString, logged);
    QFETCH(QString, text);
    TMIMEMessage message;
    message.LoadFromData(headers + "\nline one\nline two\n");
    QCOMPARE(message.ErrorLog(), QStringList{logged});
    QCOMPARE(message.GetPlainText(), text);
}

// The first load sets a date, a recipient and, through foo/bar, an error log entry. The second
// message has none of these, so anything left over from the first would show.
void TestMimeDecoder::reloadResetsValues()
{
    TMIMEMessage message;
    message.LoadFromData("Date: Tue, 3 Jan 2023 14:05:06 +0000\nContent-Type: foo/bar\nTo: a@example.org\n\nx\n");
    QVERIFY(message.root().date().isValid());
    message.LoadFromData("Subject: second\n\nx\n");
    QVERIFY(!message.root().date().isValid());
    QVERIFY(message.ErrorLog().isEmpty());
    QVERIFY(message.root().toList().isEmpty());
}

void TestMimeDecoder::decodeTimedOutCoversEveryPart()
{
    // The first part is long enough to run out of time; the last part is short and does not.
    QByteArray longPart;
    for (int i = 0; i < 200; ++i)
        longPart += "line " + QByteArray::number(i) + "\n";
    TMIMEMessage message;
    message.LoadFromData("Content-Type: multipart/mixed; boundary=b\n\n--b\n\n" + longPart + "--b\n\nshort\n--b--\n");
    // Each look at the clock costs 100 ms against a limit of 5000 ms, so with one look a line
    // about 50 of the 200 lines get through.
    message.setTickSource(SteppingClock{0, 100});
    const QString text = message.GetPlainText();
    QVERIFY(message.DecodeTimedOut());
    QVERIFY(text.startsWith(QStringLiteral("line 0\n")));
    QVERIFY(!text.contains(QStringLiteral("line 199")));
    // The time limit starts afresh for each part, so the short part is decoded in full even though
    // the one before it ran out of time.
    QVERIFY(text.endsWith(QStringLiteral("short")));

    // Decoding one part on its own sets the flag anew, so it no longer reflects the earlier
    // timeout.
    message.root().child(1)->DecodeText();
    QVERIFY(!message.DecodeTimedOut());
}

void TestMimeDecoder::decodeTimeLimitAcrossTickWrap_data()
{
    QTest::addColumn<quint32>("start");
    QTest::newRow("zero") << quint32(0);
    // From here on the counter would be negative if it were read as a signed number.
    QTest::newRow("middle") << quint32(0x80000000u);
    // The readings are 1500 and then 500 below the maximum, and the third wraps to 499. Elapsed
    // time stays right only as an unsigned 32-bit difference; comparing against a computed end
    // time would fail.
    QTest::newRow("wraps during the decode") << quint32(0xFFFFFFFFu - 2500);
}

void TestMimeDecoder::decodeTimeLimitAcrossTickWrap()
{
    QFETCH(quint32, start);
    QByteArray body;
    for (int i = 0; i < 100; ++i)
        body += "l" + QByteArray::number(i) + "\n";
    TMIMEMessage message;
    message.LoadFromData("Subject: s\n\n" + body);
    // 1000 ms a line: the limit of 5000 ms lets exactly the first five lines through, whatever
    // the counter's value.
    message.setTickSource(SteppingClock{start, 1000});
    QCOMPARE(message.GetPlainText(), QStringLiteral("l0\nl1\nl2\nl3\nl4\n"));
    QVERIFY(message.DecodeTimedOut());
}

// Inputs whose size or nesting would exhaust the stack or take far too long in a careless parser.
// An empty logged column means that no particular entry is expected, only that loading ends and
// the bounds hold.
void TestMimeDecoder::boundsOnShape_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("logged");
    // Each level's header directly follows the delimiter line of the level above, so every
    // multipart opens inside the previous one and none is closed.
    QByteArray deep;
    for (int i = 0; i < 5000; ++i)
        deep += "Content-Type: multipart/mixed; boundary=\"d" + QByteArray::number(i) + "\"\n\n--d"
                + QByteArray::number(i) + "\n";
    deep += "\ninnermost\n";
    QTest::newRow("5000 nested multiparts") << deep << QStringLiteral("Parts nested too deeply");
    QByteArray wide = "Content-Type: multipart/mixed; boundary=w\n\n";
    for (int i = 0; i < 30000; ++i)
        wide += "--w\n\np\n";
    QTest::newRow("30000 parts") << wide << QStringLiteral("Too many parts");
    QByteArray enclosures;
    for (int i = 0; i < 20000; ++i)
        enclosures += "Content-Type: message/rfc822\n\n";
    QTest::newRow("20000 enclosed messages") << enclosures + "\ntext\n" << QString();
    QTest::newRow("one header line of 8 MB") << "Subject: " + QByteArray(8 << 20, 'x') + "\n\nb\n" << QString();
    QTest::newRow("2 million lines ending in CR") << "Subject: x\r\r" + QByteArray("line\r").repeated(2000000)
                                                  << QString();
    // All the parameters carry the same name and the same continuation number, so collecting the
    // pieces of one name has to cope with 200000 duplicates.
    QTest::newRow("Content-Type of 200000 parameters")
        << "Content-Type: text/plain" + QByteArray("; name*1*=x").repeated(200000) + "\n\nb\n" << QString();
    // None of the openings has an end. Searching the rest of the 2.4 million characters anew from
    // each one would take quadratic time.
    QTest::newRow("200000 unclosed encoded words") << "Subject: " + QByteArray("=?utf-8?q?x ").repeated(200000) + "\n\nb\n"
                                                   << QString();
    QTest::newRow("folded header of 200000 lines") << "Subject: a\n" + QByteArray(" b\n").repeated(200000) + "\nb\n"
                                                   << QString();
}

void TestMimeDecoder::boundsOnShape()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, logged);
    TMIMEMessage message;
    message.LoadFromData(data);
    (void)message.GetPlainText();
    (void)message.GetHtmlText();
    // Checks that the entry is among those logged, so others may be there as well.
    if (!logged.isEmpty())
        QVERIFY2(message.ErrorLog().contains(logged), qPrintable(message.ErrorLog().join(u'|')));
    int parts = 0;
    // Counts the parts and returns the deepest level, with the root at 0. It is a std::function
    // because the lambda has to call itself by name.
    std::function<int(const TMailPart &, int)> walk = [&](const TMailPart &p, int depth) {
        ++parts;
        int deepest = depth;
        for (int i = 0; i < p.childCount(); ++i)
            deepest = qMax(deepest, walk(*p.child(i), depth + 1));
        return deepest;
    };
    // This call also fills the parts counter, so it has to come before the check of the count.
    QVERIFY(walk(message.root(), 0) <= TMIMEMessage::kMaxDepth);
    // The extra one is the root, which walk counts too.
    QVERIFY(parts <= TMIMEMessage::kMaxParts + 1);
}

// The first part has an unknown charset and broken base64, the second has stray bytes in its
// headers and body. Only the number of parts and the end of the text are checked; what the broken
// parts yield is left open.
void TestMimeDecoder::oneBadPartKeepsTheRest()
{
    TMIMEMessage message;
    message.LoadFromData("Content-Type: multipart/mixed; boundary=b\n\n"
                         "--b\nContent-Type: text/plain; charset=\"no-such\"\nContent-Transfer-Encoding: base64\n\n"
                         "!!!!====@@@@\n"
                         "--b\nContent-Type: \x01\xff/\nContent-Transfer-Encoding: \xff\n\n\xff\xfe\n"
                         "--b\nContent-Type: text/plain\n\nstill here\n--b--\n");
    QCOMPARE(message.root().childCount(), 3);
    QVERIFY(message.GetPlainText().endsWith(QStringLiteral("still here")));
}

void TestMimeDecoder::decodeToStream()
{
    TMIMEMessage message;
    // The three base64 lines hold 3, 3 and 2 bytes, which together are the eight bytes of the PNG
    // signature. They include CR LF and a lone LF, so any conversion of line ends would show.
    message.LoadFromData("Content-Type: image/png\nContent-Transfer-Encoding: base64\nContent-ID: <img@x>\n\n"
                         "iVBO\nRw0K\nGgo=\n");
    QBuffer stream;
    stream.open(QIODevice::ReadWrite);
    message.root().DecodeToStream(stream);
    // The device is back at its start after the decode, so a caller can read it at once.
    QCOMPARE(stream.pos(), 0);
    QCOMPARE(stream.readAll(), QByteArray("\x89PNG\r\n\x1a\n"));
    // The angle brackets are removed from the content id, and the image subtype is given in upper
    // case.
    QCOMPARE(message.root().contentId(), QStringLiteral("img@x"));
    QCOMPARE(message.root().imageSubtype(), QStringLiteral("PNG"));
}

void TestMimeDecoder::backgroundDecodeCompletes()
{
    TMIMEMessage message;
    message.LoadFromData("Content-Type: application/zip\nContent-Transfer-Encoding: base64\n\n"
                         + QByteArray(300000, 'A').toBase64() + "\n");
    QBuffer stream;
    stream.open(QIODevice::ReadWrite);
    QIODevice *received = nullptr;
    QObject window;
    message.root().StartDecodeThread(&window, [&](QIODevice *s) { received = s; }, &stream);
    // QTRY_VERIFY keeps the event loop running while it waits, which is what lets the completion
    // reach the callback. The callback gets the same device that was passed in.
    QTRY_VERIFY(received == &stream);
    QCOMPARE(stream.pos(), 0);
    QCOMPARE(stream.size(), 300000);
}

// Each round starts a decode and then loads another message into the same object, which has to
// stop the thread and cancel its completion. Even rounds do so at once, possibly in mid-decode.
void TestMimeDecoder::stoppedDecodeNeverCompletes()
{
    QByteArray body;
    for (int i = 0; i < 20000; ++i)
        body += QByteArray(57, char('a' + i % 26)).toBase64() + "\n";
    TMIMEMessage message;
    message.LoadFromData("Content-Type: application/zip\nContent-Transfer-Encoding: base64\n\n" + body);
    QObject window;
    int completions = 0;
    for (int round = 0; round < 20; ++round) {
        // The buffer lives for one round only, so the thread must have stopped using it by the
        // time the reload returns.
        QBuffer stream;
        stream.open(QIODevice::ReadWrite);
        TMailDecodePartThread *thread =
            message.root().StartDecodeThread(&window, [&](QIODevice *) { ++completions; }, &stream);
        // Some rounds finish before the stop, so their completion is already queued.
        if (round % 2)
            thread->wait();
        // The first load replaces the part being decoded, and the second puts the large one back
        // for the next round.
        message.LoadFromData("Subject: next\n\nnext\n");
        message.LoadFromData("Content-Type: application/zip\nContent-Transfer-Encoding: base64\n\n" + body);
    }
    // Runs the event loop after the last round, so that a completion still queued would be
    // delivered and counted before the check.
    QTest::qWait(50);
    QCoreApplication::processEvents();
    QCOMPARE(completions, 0);
}

void TestMimeDecoder::receiptText()
{
    TMIMEMessage message;
    message.LoadFromData("To: \"Ann\" <ann@example.org>, b@example.org\nDate: Tue, 3 Jan 2023 14:05:06 +0000\n\nx\n");
    const QString text = message.ExpandReceiptText(
        QStringLiteral("To %%TO_NAME_ADDRESS%% sent %%DATE_TIME%% read %%LOCAL_DATETIME%%."));
    // Only the first recipient is put in, although the message has two.
    QVERIFY(text.startsWith(QStringLiteral("To \"Ann\" <ann@example.org> sent ")));
    // The expected time is computed from the message's date with the current zone and locale, so
    // the check holds wherever the test runs.
    const QDateTime local = message.root().date().toLocalTime();
    QVERIFY(text.contains(QLocale().toString(local.time(), QLocale::LongFormat)));
    // No marker may remain, so all three placeholders must have been replaced.
    QVERIFY(!text.contains(QStringLiteral("%%")));
}

void TestMimeDecoder::headersOnly()
{
    TMIMEMessage message;
    QVERIFY(message.LoadFromFile(fixture("nested-alternative-related-attachments.eml"),
                                 TMIMEMessage::LoadScope::HeadersOnly));
    QCOMPARE(message.AccountName(), QStringLiteral("Test Account"));
    QCOMPARE(message.root().subject(), QStringLiteral("Nested parts"));
    QCOMPARE(message.root().from(), QStringLiteral("Jörg Müller <joerg@example.com>"));
    // With this scope the headers are decoded as usual, but the body isn't split into parts.
    QCOMPARE(message.root().childCount(), 0);
}

// This charset isn't in the comparison with the platform's converters above, so four of its bytes
// are checked against written-out characters. The body has no line end, so the text is those four
// characters alone.
void TestMimeDecoder::cp895()
{
    TMIMEMessage message;
    message.LoadFromData("Content-Type: text/plain; charset=cp895\nContent-Transfer-Encoding: 8bit\n\n"
                         "\x80\x9f\xa8\xb3");
    QCOMPARE(message.root().charset(), int(Charsets::Cp895));
    QCOMPARE(message.GetPlainText(), QStringLiteral("Čťš│"));
}

// Creates a QCoreApplication without a GUI, which supplies the event loop for the background
// decoding tests. The moc include after it is needed because the Q_OBJECT class is defined in a
// source file.
QTEST_GUILESS_MAIN(TestMimeDecoder)
#include "tst_mimedecoder.moc"
