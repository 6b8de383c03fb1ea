// Junksift through its C interface, loaded with dlopen by path as the mail client loads it.
#include "JunksiftLibrary.h"

#include <QFile>
#include <QProcess>
#include <QtTest>

#include <climits>
#include <cstring>
#include <memory>

namespace {

constexpr int kHitBufferSize = 1024;

QByteArray fixture(const QString& name)
{
    QFile file(QStringLiteral(KORVO_TEST_DATA_DIR "/messages/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return file.readAll();
}

// A multipart inside a multipart, levels deep, each with a boundary of its own, and an HTML
// part at the bottom.
QByteArray nestedMultiparts(int levels)
{
    QByteArray out;
    for (int i = 0; i < levels; ++i) {
        const QByteArray boundary = "b" + QByteArray::number(i);
        out += "Content-Type: multipart/mixed; boundary=" + boundary + "\r\n\r\n--" + boundary + "\r\n";
    }
    return out + "Content-Type: text/html\r\n\r\n<p>x</p>\r\n";
}

QByteArray repeated(const QByteArray& text, int times)
{
    QByteArray out;
    out.reserve(text.size() * times);
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

struct Verdict {
    int spam;
    QByteArray hits;
};

} // namespace

class TestJunksift : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void defaultTable_data();
    void defaultTable();
    void outOfRangeIndex_data();
    void outOfRangeIndex();
    void setSpamFilter();

    void check_data();
    void check();
    void rawMessage_data();
    void rawMessage();
    void charsetRule_data();
    void charsetRule();
    void pathologicalPattern_data();
    void pathologicalPattern();

    void wantHitsClear_data();
    void wantHitsClear();
    void hitBufferBounds();
    void unreadableInput();

    void reloadStartsFromDefaults();
    void exportsOnlyTheInterface();

private:
    Verdict exec(const QByteArray& message, const QByteArray& accepted = {});

    std::unique_ptr<JunksiftLibrary> m_lib;
};

void TestJunksift::init()
{
    m_lib = std::make_unique<JunksiftLibrary>(JUNKSIFT_LIBRARY);
    QVERIFY2(m_lib->isBound(), dlerror());
}

void TestJunksift::cleanup()
{
    m_lib.reset();
}

Verdict TestJunksift::exec(const QByteArray& message, const QByteArray& accepted)
{
    char hits[kHitBufferSize];
    std::memset(hits, '#', sizeof hits);
    const int32_t result = m_lib->ExecJunksift(message.constData(), accepted.constData(), hits, 1);
    const void* nul = std::memchr(hits, 0, sizeof hits);
    if (!nul)
        return {-1, "no NUL in the hit buffer"};
    return {result & 0xFF, QByteArray(hits)};
}

void TestJunksift::defaultTable_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("id");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("points");

    QTest::newRow("0") << 0 << 1 << QByteArray("Field \"To\" in mail header don't match delivery address") << QByteArray()
                       << 100;
    QTest::newRow("1") << 1 << 2 << QByteArray("Subject begins with any of these words") << QByteArray("Adv") << 100;
    QTest::newRow("2") << 2 << 3 << QByteArray("Subject contains more than 5 spaces") << QByteArray() << 100;
    QTest::newRow("3") << 3 << 4 << QByteArray("The mail has any of these headers") << QByteArray("X-AntiAbuse") << 100;
    QTest::newRow("4") << 4 << 5 << QByteArray("Any of these headers are missing") << QByteArray("X-Mailer") << 50;
    QTest::newRow("5") << 5 << 6 << QByteArray("Mail has only one hop (i.e. sent directly to your mail server)")
                       << QByteArray() << 50;
    QTest::newRow("6") << 6 << 7 << QByteArray("Mail text is coded with base64 and using latin alphabet") << QByteArray()
                       << 100;
    QTest::newRow("7") << 7 << 8 << QByteArray("All text is HTML formatted (there is no plain text part).")
                       << QByteArray() << 50;
    QTest::newRow("8") << 8 << 9 << QByteArray("Subject containes more than 75% 8-bit charaters") << QByteArray() << 50;
    QTest::newRow("9") << 9 << 10 << QByteArray("Mail is sent by a forged microsoft client") << QByteArray() << 50;
}

void TestJunksift::defaultTable()
{
    QFETCH(int, index);
    QFETCH(int, id);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, value);
    QFETCH(int, points);

    QCOMPARE(m_lib->SpamFilterCount(), 10);
    QCOMPARE(m_lib->SpamFilterId(index), id);
    QCOMPARE(QByteArray(m_lib->SpamFilterName(index)), name);
    QVERIFY(m_lib->SpamFilterValue(index) != nullptr);
    QCOMPARE(QByteArray(m_lib->SpamFilterValue(index)), value);
    QCOMPARE(m_lib->SpamFilterPoints(index), points);
}

void TestJunksift::outOfRangeIndex_data()
{
    QTest::addColumn<int>("index");
    QTest::newRow("-1") << -1;
    QTest::newRow("10") << 10;
    QTest::newRow("INT_MIN") << INT_MIN;
    QTest::newRow("INT_MAX") << INT_MAX;
}

void TestJunksift::outOfRangeIndex()
{
    QFETCH(int, index);
    QCOMPARE(m_lib->SpamFilterId(index), 0);
    QCOMPARE(m_lib->SpamFilterPoints(index), 0);
    QCOMPARE(m_lib->SpamFilterName(index), nullptr);
    QCOMPARE(m_lib->SpamFilterValue(index), nullptr);
}

void TestJunksift::setSpamFilter()
{
    const auto snapshot = [this] {
        QList<QByteArray> rows;
        for (int i = 0; i < m_lib->SpamFilterCount(); ++i)
            rows << QByteArray::number(m_lib->SpamFilterId(i)) + '|' + m_lib->SpamFilterValue(i) + '|'
                        + QByteArray::number(m_lib->SpamFilterPoints(i));
        return rows;
    };
    const QList<QByteArray> defaults = snapshot();
    for (int32_t unknownId : {0, -1, 11, 10000, INT_MAX})
        m_lib->SetSpamFilter(unknownId, "Free", 7);
    QCOMPARE(snapshot(), defaults);

    // The library keeps its own copy: the caller's buffer may change or go away.
    char value[] = "Free;Cheap";
    m_lib->SetSpamFilter(2, value, 70);
    std::strcpy(value, "xxxx");
    QCOMPARE(QByteArray(m_lib->SpamFilterValue(1)), QByteArray("Free;Cheap"));
    QCOMPARE(m_lib->SpamFilterPoints(1), 70);

    m_lib->SetSpamFilter(4, nullptr, 20);
    QVERIFY(m_lib->SpamFilterValue(3) != nullptr);
    QCOMPARE(QByteArray(m_lib->SpamFilterValue(3)), QByteArray());
    QCOMPARE(m_lib->SpamFilterPoints(3), 20);
}

void TestJunksift::check_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("filterId"); // 0: table at its defaults
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("points");
    QTest::addColumn<QByteArray>("accepted");
    QTest::addColumn<int>("spam");
    QTest::addColumn<QByteArray>("hits");

    const QByteArray none;
    QTest::newRow("nothing fires") << "plain.eml" << 0 << none << 0 << none << 0 << none;

    QTest::newRow("adv subject, lower case") << "subject-adv.eml" << 0 << none << 0 << none << 1 << QByteArray("2;");
    QTest::newRow("Adv is a prefix of Advice") << "subject-advice.eml" << 0 << none << 0 << none << 1 << QByteArray("2;");
    QTest::newRow("subject list, empty entries skipped")
        << "subject-advice.eml" << 2 << QByteArray(";;Free;adv") << 100 << none << 1 << QByteArray("2;");
    QTest::newRow("subject list without a match")
        << "subject-adv.eml" << 2 << QByteArray("Free;Cheap") << 100 << none << 0 << none;

    QTest::newRow("seven blanks in subject") << "subject-seven-blanks.eml" << 0 << none << 0 << none << 1 << QByteArray("3;");
    QTest::newRow("six blanks in subject") << "subject-six-blanks.eml" << 0 << none << 0 << none << 0 << none;

    QTest::newRow("X-AntiAbuse and base64 Latin-1 body")
        << "antiabuse-base64-latin1.eml" << 0 << none << 0 << none << 1 << QByteArray("4;7;");
    QTest::newRow("header list names another header")
        << "plain.eml" << 4 << QByteArray("X-Spam-Flag;message-id") << 100 << none << 1 << QByteArray("4;");
    QTest::newRow("header list never sees the reader's own fields")
        << "plain.eml" << 4 << QByteArray("X-Mailer;Subject;Content-Type") << 100 << none << 0 << none;
    QTest::newRow("empty header entry matches any other header")
        << "plain.eml" << 4 << QByteArray("X-Spam-Flag;;X-Other") << 100 << none << 1 << QByteArray("4;");

    QTest::newRow("no Received headers") << "no-received.eml" << 0 << none << 0 << none << 0 << none;
    QTest::newRow("one-line Received is no hop") << "received-one-line.eml" << 0 << none << 0 << none << 0 << none;
    QTest::newRow("folded Received is a hop and names the delivery address")
        << "received-folded.eml" << 0 << none << 0 << none << 1 << QByteArray("1;6;");
    QTest::newRow("delivery address not among To")
        << "delivery-mismatch.eml" << 0 << none << 0 << none << 1 << QByteArray("1;");
    QTest::newRow("delivery address in a To entry with a quoted comma")
        << "to-quoted-comma.eml" << 0 << none << 0 << none << 0 << none;

    QTest::newRow("subject 70 % 8-bit") << "subject-8bit-70.eml" << 0 << none << 0 << none << 0 << none;
    QTest::newRow("subject 80 % 8-bit") << "subject-8bit-80.eml" << 0 << none << 0 << none << 0 << QByteArray("9;");
    QTest::newRow("subject 80 % 8-bit in encoded words")
        << "subject-8bit-encoded.eml" << 0 << none << 0 << none << 0 << QByteArray("9;");

    QTest::newRow("Outlook without X-MimeOLE") << "outlook-no-mimeole.eml" << 0 << none << 0 << none << 0 << QByteArray("10;");
    QTest::newRow("Outlook with X-MimeOLE") << "outlook-mimeole.eml" << 0 << none << 0 << none << 0 << none;
    QTest::newRow("Outlook with an empty X-MimeOLE")
        << "outlook-empty-mimeole.eml" << 0 << none << 0 << none << 0 << QByteArray("10;");

    QTest::newRow("HTML only") << "html-only.eml" << 0 << none << 0 << none << 0 << QByteArray("8;");
    QTest::newRow("HTML with a plain alternative") << "alternative.eml" << 0 << none << 0 << none << 0 << none;
    QTest::newRow("HTML with a blank plain part") << "html-blank-plain.eml" << 0 << none << 0 << none << 0 << QByteArray("8;");
    QTest::newRow("base64 Latin-1 attachment") << "base64-latin-attachment.eml" << 0 << none << 0 << none << 0 << none;
    QTest::newRow("base64 Cyrillic text") << "base64-cyrillic.eml" << 0 << none << 0 << none << 0 << none;

    QTest::newRow("points 0 switch a filter off") << "subject-adv.eml" << 2 << QByteArray("Adv") << 0 << none << 0 << none;
    QTest::newRow("negative points switch a filter off")
        << "subject-adv.eml" << 2 << QByteArray("Adv") << -5 << none << 0 << none;
    QTest::newRow("raised points make spam")
        << "outlook-no-mimeole.eml" << 10 << none << 100 << none << 1 << QByteArray("10;");
    QTest::newRow("huge points do not wrap")
        << "every-filter.eml" << 10 << none << INT_MAX << none << 1 << QByteArray("1;2;3;4;6;7;8;9;10;");
    QTest::newRow("missing-header filter scores nothing")
        << "no-received.eml" << 5 << QByteArray("X-Mailer") << 1000 << none << 0 << none;

    QTest::newRow("accepted addresses miss, reported first")
        << "subject-adv.eml" << 0 << none << 0 << QByteArray("^boss@example\\.com$;") << 1 << QByteArray("10000;2;");
    QTest::newRow("accepted addresses match")
        << "plain.eml" << 0 << none << 0 << QByteArray("^boss@example\\.com$;^me@example\\.org$;") << 0 << none;
    QTest::newRow("accepted address searched anywhere")
        << "plain.eml" << 0 << none << 0 << QByteArray("example\\.org;") << 0 << none;
    QTest::newRow("accepted address lower-cased, quoted comma kept")
        << "to-quoted-comma.eml" << 0 << none << 0 << QByteArray("^john\\.doe@example\\.org$;") << 0 << none;
    QTest::newRow("accepted pattern matched case-insensitively")
        << "to-quoted-comma.eml" << 0 << none << 0 << QByteArray("^JOHN\\.DOE@;") << 0 << none;
    QTest::newRow("invalid pattern skipped")
        << "plain.eml" << 0 << none << 0 << QByteArray("[unclosed;(;^me@example\\.org$;") << 0 << none;
    QTest::newRow("only an invalid pattern") << "plain.eml" << 0 << none << 0 << QByteArray("[unclosed;") << 1
                                             << QByteArray("10000;");
    QTest::newRow("every test fires") << "every-filter.eml" << 0 << none << 0 << QByteArray("^boss@;") << 1
                                      << QByteArray("10000;1;2;3;4;6;7;8;9;10;");
}

void TestJunksift::check()
{
    QFETCH(QString, message);
    QFETCH(int, filterId);
    QFETCH(QByteArray, value);
    QFETCH(int, points);
    QFETCH(QByteArray, accepted);
    QFETCH(int, spam);
    QFETCH(QByteArray, hits);

    if (filterId != 0)
        m_lib->SetSpamFilter(filterId, value.constData(), points);
    const Verdict verdict = exec(fixture(message), accepted);
    QCOMPARE(verdict.hits, hits);
    QCOMPARE(verdict.spam, spam);
}

void TestJunksift::rawMessage_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<int>("spam");
    QTest::addColumn<QByteArray>("hits");

    QTest::newRow("empty") << QByteArray("") << 0 << QByteArray();
    QTest::newRow("one header, no line break") << QByteArray("Subject: adv") << 1 << QByteArray("2;");
    QTest::newRow("LF line ends") << QByteArray("Received: from a\n\tfor <x@example.net>; now\nTo: me@example.org\n\n")
                                  << 1 << QByteArray("1;6;");
    QTest::newRow("folded Received on the last line")
        << QByteArray("To: me@example.org\r\nReceived: from a\r\n\tfor <x@example.net>; now") << 0 << QByteArray();
    QTest::newRow("blank continuation only")
        << QByteArray("Received: from a\r\n \r\nTo: me@example.org\r\n\r\n") << 0 << QByteArray();
    QTest::newRow("lines without colon, bare CRs")
        << QByteArray("garbage\rmore: garbage\n\r\n\r\n\x01\x02\xff") << 0 << QByteArray();
    QTest::newRow("unterminated encoded words")
        << QByteArray("Subject: =?iso-8859-1?Q?=E9=E9=E9=E9 =?x?B?\r\n\r\n") << 0 << QByteArray();
    QTest::newRow("many unterminated encoded words")
        << "Subject: " + repeated("=?a?B?", 200000) + "\r\n\r\n" << 0 << QByteArray();
    QTest::newRow("multipart never closed")
        << QByteArray("Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/html\r\n\r\n<p>") << 0
        << QByteArray("8;");
    QTest::newRow("multipart without boundary")
        << QByteArray("Content-Type: multipart/mixed\r\n\r\n--\r\nContent-Type: text/html\r\n\r\n<p>") << 0 << QByteArray();
    QTest::newRow("long subject line") << "Subject: Adv" + QByteArray(4 << 20, 'x') + "\r\n\r\n" << 1 << QByteArray("2;");
    QTest::newRow("many To entries") << "To: " + repeated("\"a,\" <a@b>, ", 50000) + "\r\n\r\n" << 0 << QByteArray();
    // Nesting deeper than any mailer writes is not opened: the HTML at the bottom is not seen.
    QTest::newRow("deep multipart nesting")
        << nestedMultiparts(20000) << 0 << QByteArray();
    QTest::newRow("shallow multipart nesting")
        << nestedMultiparts(10) << 0 << QByteArray("8;");
}

void TestJunksift::rawMessage()
{
    QFETCH(QByteArray, message);
    QFETCH(int, spam);
    QFETCH(QByteArray, hits);

    const Verdict verdict = exec(message);
    QCOMPARE(verdict.hits, hits);
    QCOMPARE(verdict.spam, spam);
}

void TestJunksift::charsetRule_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<bool>("latin");

    QTest::newRow("no charset") << QByteArray("text/plain") << true;
    QTest::newRow("us-ascii") << QByteArray("text/plain; charset=us-ascii") << true;
    QTest::newRow("iso-8859-1 quoted") << QByteArray("text/plain; charset=\"iso-8859-1\"") << true;
    QTest::newRow("ISO-8859-10") << QByteArray("text/plain; charset=ISO-8859-10") << true;
    QTest::newRow("iso-8859-13") << QByteArray("text/plain; charset=iso-8859-13") << false;
    QTest::newRow("iso-8859-15") << QByteArray("text/plain; charset=iso-8859-15") << false;
    QTest::newRow("iso-8859-2") << QByteArray("text/plain; charset=iso-8859-2") << true;
    QTest::newRow("iso-8859-4") << QByteArray("text/plain; charset=iso-8859-4") << true;
    QTest::newRow("iso-8859-5") << QByteArray("text/plain; charset=iso-8859-5") << false;
    QTest::newRow("iso-8859-8-i") << QByteArray("text/plain; charset=iso-8859-8-i") << false;
    QTest::newRow("iso-8859-9") << QByteArray("text/plain; charset=iso-8859-9") << true;
    QTest::newRow("windows-1252") << QByteArray("text/plain; charset=windows-1252") << true;
    QTest::newRow("x-cp1252") << QByteArray("text/plain; charset=x-cp1252") << true;
    QTest::newRow("windows-1250") << QByteArray("text/plain; charset=windows-1250") << false;
    QTest::newRow("windows-1251") << QByteArray("text/plain; charset=windows-1251") << false;
    QTest::newRow("windows-1258") << QByteArray("text/plain; charset=windows-1258") << false;
    QTest::newRow("x-cp1253") << QByteArray("text/plain; charset=x-cp1253") << false;
    QTest::newRow("koi8-r") << QByteArray("text/plain; charset=koi8-r") << false;
    QTest::newRow("kamenicky") << QByteArray("text/plain; charset=x-kamenicky") << false;
    QTest::newRow("cp895") << QByteArray("text/plain; charset=cp895") << false;
    QTest::newRow("ibm852") << QByteArray("text/plain; charset=ibm852") << false;
    QTest::newRow("x-latin-2") << QByteArray("text/plain; charset=x-latin-2") << false;
    QTest::newRow("utf-7") << QByteArray("text/plain; charset=UTF-7") << false;
    QTest::newRow("x-utf-8") << QByteArray("text/plain; charset=x-utf-8") << false;
    QTest::newRow("ucs-2") << QByteArray("text/plain; charset=iso-10646-ucs-2") << false;
    QTest::newRow("unicode-1-1") << QByteArray("text/plain; charset=unicode-1-1") << false;
    QTest::newRow("gb2312 falls through") << QByteArray("text/plain; charset=gb2312") << true;
    QTest::newRow("html part") << QByteArray("TEXT/HTML; charset=iso-8859-1") << true;
    QTest::newRow("not a text part") << QByteArray("application/octet-stream; charset=iso-8859-1") << false;
}

void TestJunksift::charsetRule()
{
    QFETCH(QByteArray, contentType);
    QFETCH(bool, latin);

    m_lib->SetSpamFilter(8, "", 0); // an HTML part would also score the HTML-only filter
    const QByteArray message =
        "Subject: Hello\r\nContent-Type: " + contentType + "\r\nContent-Transfer-Encoding: Base64\r\n\r\nSGVsbG8=\r\n";
    const Verdict verdict = exec(message);
    QCOMPARE(verdict.hits, latin ? QByteArray("7;") : QByteArray());
}

void TestJunksift::pathologicalPattern_data()
{
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<QByteArray>("accepted");
    QTest::addColumn<int>("spam");

    const QByteArray longAddress = "<" + QByteArray(20000, 'a') + "!@example.org>";
    QTest::newRow("nested quantifier against a long address") << longAddress << QByteArray("^(a+)+$;") << 1;
    QTest::newRow("a sound pattern after the pathological ones")
        << longAddress << QByteArray("(a|aa)+b;^(a+)+$;@example\\.org$;") << 0;
    QTest::newRow("many recipients against a pathological pattern")
        << repeated(QByteArray(40, 'a') + "!@example.org, ", 2000) << QByteArray("^(a|a?)+$;") << 1;
}

void TestJunksift::pathologicalPattern()
{
    QFETCH(QByteArray, to);
    QFETCH(QByteArray, accepted);
    QFETCH(int, spam);

    // What counts is that the check returns; the engine's limits make a runaway pattern a miss.
    const Verdict verdict = exec("To: " + to + "\r\nSubject: hello\r\n\r\n", accepted);
    QCOMPARE(verdict.spam, spam);
    QCOMPARE(verdict.hits, spam ? QByteArray("10000;") : QByteArray());
}

void TestJunksift::wantHitsClear_data()
{
    QTest::addColumn<int>("wantHits");
    QTest::addColumn<bool>("written");

    QTest::newRow("0") << 0 << false;
    QTest::newRow("high bytes only") << 0x7FFFFF00 << false;
    QTest::newRow("1") << 1 << true;
    QTest::newRow("low byte among others") << 0x101 << true;
    QTest::newRow("all bits") << -1 << true;
}

void TestJunksift::wantHitsClear()
{
    QFETCH(int, wantHits);
    QFETCH(bool, written);

    char hits[kHitBufferSize];
    std::memset(hits, '#', sizeof hits);
    std::strcpy(hits, "previous;");
    const QByteArray message = fixture("subject-adv.eml");
    QCOMPARE(m_lib->ExecJunksift(message.constData(), "", hits, wantHits) & 0xFF, 1);
    QCOMPARE(QByteArray(hits), written ? QByteArray("2;") : QByteArray("previous;"));
    QCOMPARE(hits[sizeof hits - 1], '#');
}

void TestJunksift::hitBufferBounds()
{
    // The client's 1,024 bytes sit inside a larger guarded block: nothing may land past the
    // terminating NUL.
    QByteArray block(4 * kHitBufferSize, '#');
    char* hits = block.data() + kHitBufferSize;
    const QByteArray message = fixture("every-filter.eml");
    QCOMPARE(m_lib->ExecJunksift(message.constData(), "^boss@;", hits, 1) & 0xFF, 1);
    const qsizetype length = qstrlen(hits);
    QCOMPARE(QByteArray(hits, length), QByteArray("10000;1;2;3;4;6;7;8;9;10;"));
    QCOMPARE(block.count('#'), block.size() - length - 1);
}

void TestJunksift::unreadableInput()
{
    char hits[kHitBufferSize];
    std::strcpy(hits, "previous;");
    QCOMPARE(m_lib->ExecJunksift(nullptr, "", hits, 1), 0);
    QCOMPARE(QByteArray(hits), QByteArray("previous;"));

    const QByteArray message = fixture("subject-adv.eml");
    QCOMPARE(m_lib->ExecJunksift(message.constData(), nullptr, hits, 1) & 0xFF, 1);
    QCOMPARE(QByteArray(hits), QByteArray("2;"));
    QCOMPARE(m_lib->ExecJunksift(message.constData(), "", nullptr, 1) & 0xFF, 1);
}

void TestJunksift::reloadStartsFromDefaults()
{
    m_lib.reset();
    {
        JunksiftLibrary first(JUNKSIFT_LIBRARY);
        QVERIFY(first.isBound());
        first.SetSpamFilter(2, "Free", 7);
        QCOMPARE(QByteArray(first.SpamFilterValue(1)), QByteArray("Free"));
    }
    // Really gone from the process, not merely released.
    QCOMPARE(dlopen(JUNKSIFT_LIBRARY, RTLD_NOW | RTLD_NOLOAD), nullptr);

    JunksiftLibrary second(JUNKSIFT_LIBRARY);
    QVERIFY(second.isBound());
    QCOMPARE(QByteArray(second.SpamFilterValue(1)), QByteArray("Adv"));
    QCOMPARE(second.SpamFilterPoints(1), 100);
}

void TestJunksift::exportsOnlyTheInterface()
{
    QProcess nm;
    nm.start(QStringLiteral(JUNKSIFT_NM), {QStringLiteral("-D"), QStringLiteral(JUNKSIFT_LIBRARY)});
    QVERIFY(nm.waitForFinished());
    QCOMPARE(nm.exitCode(), 0);

    QStringList defined;
    for (const QByteArray& line : nm.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 2)
            continue;
        const QByteArray type = fields.at(fields.size() - 2);
        const QByteArray name = fields.last();
        // A GNU unique symbol would keep the library loaded after dlclose.
        QVERIFY2(type != "u", name.constData());
        if (type != "U" && type != "w" && type != "v")
            defined << QString::fromLatin1(type + ' ' + name);
    }
    defined.sort();
    const QStringList expected = {"T ExecJunksift",   "T SetSpamFilter",    "T SpamFilterCount", "T SpamFilterId",
                                  "T SpamFilterName", "T SpamFilterPoints", "T SpamFilterValue"};
    QCOMPARE(defined, expected);
}

QTEST_GUILESS_MAIN(TestJunksift)
#include "tst_junksift.moc"
