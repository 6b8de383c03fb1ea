/*
 * Checks the small text helpers for searching, splitting, wrapping, sizes and paths, and the
 * character set table. The tests share no state and touch no files: each passes literals to a
 * helper and compares the result. Text positions count from 1 while list indexes count from 0, and
 * both use -1 for not found. Several helpers change their arguments in place, so those tests check
 * the variables after the call as well as the returned value.
 */
#include "shell/Charsets.h"
#include "shell/Diverse.h"
#include "shell/KorvoError.h"

#include <QStringDecoder>
#include <QtTest>

class tst_texthelpers : public QObject
{
    Q_OBJECT

private slots:
    void replaceAll_data();
    void replaceAll();
    void textPos_data();
    void textPos();
    void positions();
    void splitting();
    void splitName3_data();
    void splitName3();
    void extensionsAndPaths();
    void hexByteToInt_data();
    void hexByteToInt();
    void lists();
    void wrapText_data();
    void wrapText();
    void formatSize_data();
    void formatSize();
    void charsetTable();
};

void tst_texthelpers::replaceAll_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("find");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QString>("result");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("a by b in aaa") << "aaa" << "a" << "b" << "bbb" << true;
    // The two placeholders touch, giving four percent signs in the middle. The search goes on
    // right behind the first match, so both are found.
    QTest::newRow("placeholder twice in a row")
        << "%%TO%%%%TO%%" << "%%TO%%" << "Bob" << "BobBob" << true;
    // Inserted text is not searched again: "ab" becomes "aab". Otherwise each new "a" would match
    // once more and the loop would never end.
    QTest::newRow("replacement holding the pattern is not replaced again") << "ab" << "a" << "aa" << "aab" << true;
    QTest::newRow("nothing found") << "abc" << "x" << "y" << "abc" << false;
    // An empty pattern counts as not found and leaves the text alone; QString::replace would
    // insert the replacement between the characters.
    QTest::newRow("empty pattern") << "abc" << "" << "y" << "abc" << false;
}

void tst_texthelpers::replaceAll()
{
    QFETCH(QString, text);
    QFETCH(QString, find);
    QFETCH(QString, replacement);
    QFETCH(QString, result);
    QFETCH(bool, replaced);
    // Has to come before the comparison of text, because ReplaceAll edits that variable in place
    // and returns only whether it changed something.
    QCOMPARE(ReplaceAll(text, find, replacement), replaced);
    QCOMPARE(text, result);
}

void tst_texthelpers::textPos_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("position");
    // The first match wins: "b" is also at position 4, but 2 is expected.
    QTest::newRow("one character") << "b" << "abcb" << 2;
    QTest::newRow("whole text") << "abc" << "abc" << 1;
    QTest::newRow("longer pattern") << "abcd" << "abc" << -1;
    QTest::newRow("same length, different") << "abd" << "abc" << -1;
    QTest::newRow("case-sensitive") << "B" << "abc" << -1;
    QTest::newRow("empty pattern") << "" << "abc" << -1;
    // An exception to the row above: an empty pattern is found at 1 when the text is empty too, as
    // for any pattern equal to the whole text.
    QTest::newRow("both empty") << "" << "" << 1;
}

void tst_texthelpers::textPos()
{
    QFETCH(QString, pattern);
    QFETCH(QString, text);
    QFETCH(int, position);
    QCOMPARE(TextPos(pattern, text), position);
}

void tst_texthelpers::positions()
{
    QCOMPARE(CharPos(u'@', QStringLiteral("a@b@c")), 2);
    QCOMPARE(LastCharPos(u'@', QStringLiteral("a@b@c")), 4);
    QCOMPARE(CharPos(u'@', QStringLiteral("abc")), -1);
    // Takes everything between the first and the last delimiter, so the quote in the middle stays.
    // With a single delimiter, as in the next check, the result is empty.
    QCOMPARE(TextBetween(QStringLiteral("x\"a\"b\"y"), u'"'), QStringLiteral("a\"b"));
    QCOMPARE(TextBetween(QStringLiteral("x\"a"), u'"'), QString());
    QCOMPARE(StripAngleBrackets(QStringLiteral("<id@x>")), QStringLiteral("id@x"));
    // Brackets are removed only as a pair; a lone "<" or an unclosed one is kept as it is.
    QCOMPARE(StripAngleBrackets(QStringLiteral("<")), QStringLiteral("<"));
    QCOMPARE(StripAngleBrackets(QStringLiteral("<id@x")), QStringLiteral("<id@x"));
    // Both layers go: the double quotes outside and the single quotes inside them.
    QCOMPARE(StripQuotes(QStringLiteral("\"'file.txt'\"")), QStringLiteral("file.txt"));
    QCOMPARE(StripQuotes(QStringLiteral("\"\"")), QString());
    // The prefix is the first argument and case is ignored. The next check shows that a match
    // further into the text does not count.
    QVERIFY(StartsWithText(QStringLiteral("re:"), QStringLiteral("RE: hello")));
    QVERIFY(!StartsWithText(QStringLiteral("re:"), QStringLiteral("Fw: RE:")));
    // The divisor comes first: 1 / 4 gives 0.25, and a divisor of 0 gives 0.0 instead of a
    // division by zero.
    QCOMPARE(SafeRatio(0, 5), 0.0);
    QCOMPARE(SafeRatio(4, 1), 0.25);
}

void tst_texthelpers::splitting()
{
    // In and out argument: it holds the whole text before the call and what follows the first
    // separator after it. Later separators stay in it, as in "a@b:c".
    QString rest = QStringLiteral("To:a@b:c");
    QString head;
    SplitAtChar(u':', rest, head);
    QCOMPARE(head, QStringLiteral("To"));
    QCOMPARE(rest, QStringLiteral("a@b:c"));
    // Without a separator the whole text moves to head and rest becomes empty, so a loop that
    // splits until rest is empty comes to an end.
    rest = QStringLiteral("no colon");
    SplitAtChar(u':', rest, head);
    QCOMPARE(head, QStringLiteral("no colon"));
    QCOMPARE(rest, QString());
}

// A single word is the last name, two words are first and last, and three fill all parts. With
// more than three the last name is still the third word, so "a b c d" gives "c". Repeated blanks
// count as one separator.
void tst_texthelpers::splitName3_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("parts");
    QTest::newRow("three words") << "John Ronald Tolkien" << QStringList{"John", "Ronald", "Tolkien"};
    QTest::newRow("one word is the last name") << "Tolkien" << QStringList{"", "", "Tolkien"};
    QTest::newRow("two words") << "John Tolkien" << QStringList{"John", "", "Tolkien"};
    QTest::newRow("fourth word ignored") << "a b c d" << QStringList{"a", "b", "c"};
    QTest::newRow("double blanks") << "John  Tolkien" << QStringList{"John", "", "Tolkien"};
}

void tst_texthelpers::splitName3()
{
    QFETCH(QString, text);
    QFETCH(QStringList, parts);
    // The old values show that parts missing from the text are cleared and not left over from an
    // earlier call.
    QString first = QStringLiteral("old"), middle = QStringLiteral("old"), last = QStringLiteral("old");
    SplitName3(text, first, middle, last);
    QCOMPARE((QStringList{first, middle, last}), parts);
}

void tst_texthelpers::extensionsAndPaths()
{
    // Cuts at the first dot, so every extension goes and not just ".gz".
    QCOMPARE(StripExtensions(QStringLiteral("mail.tar.gz")), QStringLiteral("mail"));
    QCOMPARE(StripExtensions(QStringLiteral("mail")), QStringLiteral("mail"));
    QCOMPARE(AddExtension(QStringLiteral("zip"), QStringLiteral("files")), QStringLiteral("files.zip"));
    // A name that already has an extension is kept, even if it is a different one.
    QCOMPARE(AddExtension(QStringLiteral("zip"), QStringLiteral("files.tar")), QStringLiteral("files.tar"));
    QCOMPARE(WithTrailingBackslash(QStringLiteral("Inbox")), QStringLiteral("Inbox\\"));
    // The backslash is added only when missing, so repeated calls do not double it.
    QCOMPARE(WithTrailingBackslash(QStringLiteral("Inbox\\")), QStringLiteral("Inbox\\"));
    QCOMPARE(WithoutTrailingBackslash(QStringLiteral("A\\B\\")), QStringLiteral("A\\B"));
    QCOMPARE(withTrailingSeparator(QStringLiteral("/srv/mail")), QStringLiteral("/srv/mail/"));
    QCOMPARE(withoutTrailingSeparator(QStringLiteral("/srv/mail/")), QStringLiteral("/srv/mail"));
}

// Accepts exactly two digits, with letters in upper case: "1A" is 1 * 16 + 10 = 26. Lower case and
// other lengths raise an error.
void tst_texthelpers::hexByteToInt_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value"); // -1: raises
    QTest::newRow("00") << "00" << 0;
    QTest::newRow("FF") << "FF" << 255;
    QTest::newRow("1A") << "1A" << 26;
    QTest::newRow("lower case") << "ff" << -1;
    QTest::newRow("one digit") << "F" << -1;
    QTest::newRow("three digits") << "0FF" << -1;
    QTest::newRow("not hex") << "G0" << -1;
}

void tst_texthelpers::hexByteToInt()
{
    QFETCH(QString, text);
    QFETCH(int, value);
    if (value < 0) {
        try {
            // The call must throw; if it returns, QFAIL ends the test. The message is compared
            // too, so an error raised for another reason does not pass.
            HexByteToInt(text);
            QFAIL("no error raised");
        } catch (const KorvoError &error) {
            QCOMPARE(error.message(), QStringLiteral("Invalid value in HexStrToInt"));
        }
    } else {
        QCOMPARE(HexByteToInt(text), value);
    }
}

void tst_texthelpers::lists()
{
    QCOMPARE(JoinWithCommas({QStringLiteral("a@x"), QStringLiteral("b@y")}), QStringLiteral("a@x,b@y"));
    QCOMPARE(JoinWithCommas({}), QString());
    const QStringList names{QStringLiteral("Inbox"), QStringLiteral("Ärger"), QStringLiteral("inbox")};
    // Both "Inbox" and "inbox" match when case is ignored; the first index is returned.
    QCOMPARE(IndexOfText(names, QStringLiteral("INBOX")), 0);
    // Case is ignored for letters outside ASCII as well.
    QCOMPARE(IndexOfText(names, QStringLiteral("ärger")), 1);
    QCOMPARE(IndexOfText(names, QStringLiteral("Outbox")), -1);
    const TaggedLines tagged{{QStringLiteral("a"), 5}, {QStringLiteral("b"), NoObjectValue}, {QStringLiteral("c"), 5}};
    QCOMPARE(IndexOfObjectValue(tagged, 5), 0);
    QCOMPARE(IndexOfObjectValue(tagged, 6), -1);
    QCOMPARE(ObjectAt(tagged, 2), 5);
    // An entry without a value gives -1, the same as an index outside the list in the two checks
    // below, so callers cannot tell these cases apart.
    QCOMPARE(ObjectAt(tagged, 1), -1);
    QCOMPARE(ObjectAt(tagged, 3), -1);
    QCOMPARE(ObjectAt(tagged, -1), -1);
}

// The offset is added to a width of 78: -2 wraps at 76 and -77 at 1. Width is counted in UTF-16
// units, two for a character outside the BMP.
void tst_texthelpers::wrapText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QStringList>("lines");

    const QString word80(80, u'x');
    QTest::newRow("80-character word at 76") << word80 << -2 << QStringList{QString(76, u'x'), QString(4, u'x')};
    QTest::newRow("short lines kept, any line end")
        << "one\r\ntwo\nthree\rfour" << 0 << QStringList{"one", "two", "three", "four"};
    QTest::newRow("final line break adds no line") << "one\r\n" << 0 << QStringList{"one"};
    QTest::newRow("empty lines kept") << "a\n\nb" << 0 << QStringList{"a", "", "b"};
    QTest::newRow("empty text") << "" << 0 << QStringList{};
    const QString a70(70, u'a');
    // The text before the gap is 70 + 2 + 2 = 74 units long, and the gap fills 75 to 77. The last
    // blank within 78 is the cut; the blanks around it are dropped, but those inside the line
    // stay.
    QTest::newRow("cut at the last blank, blanks dropped")
        << a70 + "  bb   cccccccccc" << 0 << QStringList{a70 + "  bb", "cccccccccc"};
    QTest::newRow("exactly the width is kept") << QString(78, u'y') << 0 << QStringList{QString(78, u'y')};
    // The blank is unit 79, so the line is cut hard at 78; the blank then leads the rest and is
    // dropped.
    QTest::newRow("blank just after the width does not count")
        << QString(78, u'y') + " z" << 0 << QStringList{QString(78, u'y'), "z"};
    QTest::newRow("rest cut again")
        << QString(200, u'q') << 0 << QStringList{QString(78, u'q'), QString(78, u'q'), QString(44, u'q')};
    QTest::newRow("only blanks after the cut")
        << QString(78, u'y') + "     " << 0 << QStringList{QString(78, u'y')};
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    // The emoji takes units 78 and 79. A cut at 78 would split its surrogate pair, so the line
    // ends at 77.
    QTest::newRow("a hard cut keeps a character outside the BMP whole")
        << QString(77, u'e') + emoji + "eee" << 0 << QStringList{QString(77, u'e'), emoji + "eee"};
    // Each emoji is wider than the limit of 1, yet it is put out whole; otherwise the wrapping
    // could never move on.
    QTest::newRow("width of one, characters outside the BMP")
        << emoji + emoji << -77 << QStringList{emoji, emoji};
    // Cutting at the indent would give an empty first line. The cut is hard instead: 3 blanks and
    // 75 letters make 78, leaving 5.
    QTest::newRow("leading blanks are not a cut")
        << "   " + QString(80, u'w') << 0 << QStringList{"   " + QString(75, u'w'), QString(5, u'w')};
}

void tst_texthelpers::wrapText()
{
    QFETCH(QString, text);
    QFETCH(int, offset);
    QFETCH(QStringList, lines);
    QString expected;
    // Every line ends with a single \r, the last one included; no lines at all give an empty text.
    for (const QString &line : lines)
        expected += line + u'\r';
    QCOMPARE(WrapText(text, offset), expected);
}

void tst_texthelpers::formatSize_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("c");
    QTest::addColumn<QString>("german");
    QTest::newRow("0") << qint64(0) << "0 bytes" << "0 bytes";
    QTest::newRow("1023") << qint64(1023) << "1023 bytes" << "1023 bytes";
    QTest::newRow("1024") << qint64(1024) << "1.00 kb" << "1,00 kb";
    QTest::newRow("1536") << qint64(1536) << "1.50 kb" << "1,50 kb";
    // The unit is chosen before rounding: 1048575 / 1024 is just under 1024 and rounds to "1024.00
    // kb", not to "1.00 Mb".
    QTest::newRow("just below 1 Mb") << qint64(1048575) << "1024.00 kb" << "1024,00 kb";
    QTest::newRow("1048576") << qint64(1048576) << "1.00 Mb" << "1,00 Mb";
    QTest::newRow("1073741824") << qint64(1073741824) << "1.00 Gb" << "1,00 Gb";
    // Gb is the largest unit, so 5 Tb shows as 5120 Gb. Starting with a qint64 makes the whole
    // product 64-bit; 1024 * 1073741824 alone would overflow an int.
    QTest::newRow("5 Tb") << qint64(5) * 1024 * 1073741824 << "5120.00 Gb" << "5120,00 Gb";
}

void tst_texthelpers::formatSize()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, c);
    QFETCH(QString, german);
    // The locale is passed in, so the results do not depend on the machine. It changes the decimal
    // sign only; no thousands separator appears in "1024,00".
    QCOMPARE(FormatSize(bytes, QLocale::c()), c);
    QCOMPARE(FormatSize(bytes, QLocale(QLocale::German, QLocale::Germany)), german);
}

void tst_texthelpers::charsetTable()
{
    QCOMPARE(Charsets::Name(0), QStringLiteral("ISO_8859_1"));
    QCOMPARE(Charsets::Name(15), QStringLiteral("CP1252"));
    QCOMPARE(Charsets::Name(28), QStringLiteral("UTF_7"));
    QCOMPARE(Charsets::Name(29), QString());
    QCOMPARE(Charsets::idOfName(QStringLiteral("koi8_r")), 22);
    // Only the table's own names are known: the common alias latin1 is not found, although id 0 is
    // ISO_8859_1.
    QCOMPARE(Charsets::idOfName(QStringLiteral("latin1")), -1);
    QCOMPARE(Charsets::DefaultId(), 15);
    // Code pages 1250 to 1258 map to ids 13 to 21 in order, so 1258 gives 13 + 8 = 21. A page such
    // as 850 falls back to the default, 15.
    QCOMPARE(Charsets::idOfAnsiCodePage(1250), 13);
    QCOMPARE(Charsets::idOfAnsiCodePage(1251), 14);
    QCOMPARE(Charsets::idOfAnsiCodePage(1252), 15);
    QCOMPARE(Charsets::idOfAnsiCodePage(1258), 21);
    QCOMPARE(Charsets::idOfAnsiCodePage(850), 15);
    // Every codec name must be one the converter knows; CP895 alone has none.
    for (int id = 0; id < Charsets::Count; ++id) {
        // Going from id to name and back also proves the names unique, since a repeated name could
        // lead back to only one of its ids.
        QCOMPARE(Charsets::idOfName(Charsets::Name(id)), id);
        QVERIFY(!Charsets::mimeName(id).isEmpty());
        if (id == Charsets::Cp895) {
            QVERIFY(Charsets::codecName(id).isEmpty());
            // Skips the decoder check, which needs a codec name.
            continue;
        }
        QStringDecoder decoder(Charsets::codecName(id).toLatin1().constData());
        QVERIFY2(decoder.isValid(), qPrintable(Charsets::codecName(id)));
    }
    QStringDecoder koi8(Charsets::codecName(22).toLatin1().constData());
    // A valid decoder could still be the wrong one, so three bytes are decoded to prove that id 22
    // leads to the KOI8-R converter.
    QCOMPARE(koi8.decode(QByteArray("\xF0\xD2\xC9")), QStringLiteral("\u041F\u0440\u0438"));
}

QTEST_GUILESS_MAIN(tst_texthelpers)
#include "tst_texthelpers.moc"
