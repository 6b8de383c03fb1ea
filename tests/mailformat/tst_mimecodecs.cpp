/*
 * Round trips through the mail codecs: each data table feeds a slot that encodes a value, decodes
 * the result and compares it with the input. Header text also passes through folding and the field
 * reader, so a mistake in any of these stages shows up as changed text. Because only limits such
 * as line length and allowed characters are checked on the encoded form, the encoder stays free to
 * choose its charset and split points.
 */
#include "mailformat/EncodedWords.h"
#include "mailformat/HeaderFields.h"
#include "mailformat/HeaderParameters.h"
#include "mailformat/MimeCodecs.h"

#include <QtTest>

// What the writing half of the codecs writes, the reading half reads back unchanged: header
// text through encoded words and folding, parameters, quoted-printable lines.
class tst_mimecodecs : public QObject
{
    Q_OBJECT

private slots:
    void headerText_data();
    void headerText();
    void parameters_data();
    void parameters();
    void quotedPrintable_data();
    void quotedPrintable();
};

void tst_mimecodecs::headerText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("preferredCharset");
    QTest::newRow("plain ASCII") << QStringLiteral("Meeting at noon") << QByteArray("ISO-8859-1");
    // Pure ASCII, yet it has to be encoded, or a reader would take the middle part for an encoded
    // word.
    QTest::newRow("looks like an encoded word") << QStringLiteral("a =?x?q?y?= b") << QByteArray("ISO-8859-1");
    // The œ is not in ISO-8859-1, so the preferred charset cannot carry the whole text.
    QTest::newRow("Latin-1") << QStringLiteral("Café crème à l'œil") << QByteArray("ISO-8859-1");
    QTest::newRow("Czech in ISO-8859-2") << QStringLiteral("Žluťoučký kůň") << QByteArray("ISO-8859-2");
    QTest::newRow("Cyrillic") << QStringLiteral("Привет, мир") << QByteArray("ISO-8859-1");
    // Each emoji is a surrogate pair in UTF-16 and four bytes in UTF-8; a split inside one would
    // not read back.
    QTest::newRow("characters outside the BMP") << QStringLiteral("😀 ok 🎉 ").repeated(8).trimmed() << QByteArray("UTF-8");
    QTest::newRow("underscores, question marks and equals")
        << QStringLiteral("ä_b?c=d _ ?= =?") << QByteArray("ISO-8859-1");
    // Decoders drop the blanks between adjacent encoded words, so the blanks of the text must
    // travel inside the words.
    QTest::newRow("long, in many words") << QStringLiteral("Überweisung für März ").repeated(12).trimmed() << QByteArray("ISO-8859-1");
}

void tst_mimecodecs::headerText()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, preferredCharset);
    const QByteArray name = "Subject: ";
    const QByteArray folded = MimeCodecs::foldHeader(name + MimeCodecs::encodeText(text, preferredCharset, int(name.size())));
    // Splitting at LF leaves the CR of a CRLF on the line, hence the one character beyond the
    // limit.
    for (const QByteArray &line : folded.split('\n'))
        QVERIFY2(line.size() <= MimeCodecs::MaxLineLength + 1, line.constData());
    const HeaderField field = readHeaderField(folded.constData(), 0, folded.size());
    // The fold lines must all start with a blank or tab, or the reader would stop before the end.
    QCOMPARE(field.next, folded.size());
    QCOMPARE(MimeCodecs::decodeHeaderText(field.value), text);

    // A display name keeps to the characters a phrase allows, and reads back the same.
    const QByteArray phrase = MimeCodecs::encodedWords(text, preferredCharset, 0, true);
    QVERIFY(!phrase.contains('"') && !phrase.contains(',') && !phrase.contains('<'));
    QCOMPARE(MimeCodecs::decodeHeaderText(phrase), text);
}

void tst_mimecodecs::parameters_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("short ASCII") << QStringLiteral("report.pdf");
    QTest::newRow("quotes and backslashes") << QStringLiteral("a \"quoted\" \\ name;x=y.txt");
    QTest::newRow("long ASCII, in continuations") << QStringLiteral("annual-report-").repeated(9) + QStringLiteral(".pdf");
    QTest::newRow("non-ASCII") << QStringLiteral("über €.pdf");
    // 54 characters of three UTF-8 bytes each make 162 bytes, so the value has to be split.
    QTest::newRow("long non-ASCII, no character split") << QStringLiteral("日本語のファイル名").repeated(6) + QStringLiteral(".txt");
    // In the extended parameter form of RFC 2231 both characters have a meaning of their own: %
    // starts an escape and apostrophes set off charset and language.
    QTest::newRow("percent signs and apostrophes") << QStringLiteral("100% of Ann's ü.txt");
}

void tst_mimecodecs::parameters()
{
    QFETCH(QString, value);
    const QByteArray written = "attachment; " + MimeCodecs::Parameter("filename", value);
    const MimeCodecs::HeaderParams params = MimeCodecs::parseParams(written);
    QCOMPARE(params.value, QByteArray("attachment"));
    QVERIFY(params.has("FILENAME"));
    QCOMPARE(params.text("FILENAME"), value);
}

void tst_mimecodecs::quotedPrintable_data()
{
    QTest::addColumn<QByteArray>("line");
    // An empty line still has to give at least one piece, since the loop must produce its CRLF.
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("plain") << QByteArray("Hello world");
    QTest::newRow("equals signs") << QByteArray("a=b ==3D= c=");
    QTest::newRow("trailing blanks and tab") << QByteArray("ends in blanks  \t ");
    QTest::newRow("8-bit and control bytes") << QByteArray("caf\xc3\xa9 \x01\x7f\xff tab\there");
    QTest::newRow("long, with soft breaks") << QByteArray("word ").repeated(70) + "\xe2\x82\xac=";
    QTest::newRow("long, no blanks") << QByteArray(300, 'x') + QByteArray("\xc3\xa9").repeated(40);
}

void tst_mimecodecs::quotedPrintable()
{
    QFETCH(QByteArray, line);
    const QByteArrayList encoded = MimeCodecs::quotedPrintableLine(line);
    QByteArray decoded;
    for (const QByteArray &piece : encoded) {
        QVERIFY2(piece.size() <= MimeCodecs::MaxLineLength, piece.constData());
        // The range leaves out tab (9), so tabs must be escaped wherever they stand.
        const bool printable = std::all_of(piece.begin(), piece.end(), [](char c) { return c >= 32 && c < 127; });
        QVERIFY2(printable, piece.constData());
        // Pieces ending in a soft break join the next one; only the last may add a CRLF.
        MimeCodecs::appendQuotedPrintableLine(piece, true, decoded);
    }
    QCOMPARE(decoded, line + "\r\n");
}

QTEST_GUILESS_MAIN(tst_mimecodecs)
#include "tst_mimecodecs.moc"
