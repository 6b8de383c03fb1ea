/*
 * Checks how raw header blocks are split into fields. HeaderFieldValues collects the values of one
 * named field, and values() runs it over a table of header blocks. readHeaderField parses a single
 * field and reports where the following one starts; fieldAndNext() feeds that offset back in to
 * walk the block.
 */
#include "mailformat/HeaderFields.h"

#include <QtTest>

class tst_headerfields : public QObject
{
    Q_OBJECT

private slots:
    void values_data();
    void values();
    void fieldAndNext();
};

void tst_headerfields::values_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QByteArrayList>("values");

    QTest::newRow("one field, any case") << QByteArray("Subject: s\r\nto: a@x.org\r\n\r\n") << QByteArrayList{"a@x.org"};
    QTest::newRow("every copy, in order") << QByteArray("To: a\r\nCc: c\r\nTO: b\r\n") << QByteArrayList{"a", "b"};
    // The line end goes and a leading tab turns into one blank, giving "a, b"; in the next row the
    // three leading blanks stay three.
    QTest::newRow("tab fold becomes a blank") << QByteArray("To: a,\r\n\tb\r\n") << QByteArrayList{"a, b"};
    QTest::newRow("blank fold kept as written") << QByteArray("To: a,\n   b\n") << QByteArrayList{"a,   b"};
    // A lone CR ends a line too, so the blank after the first CR makes "b" a continuation.
    QTest::newRow("CR line ends") << QByteArray("To: a\r b\rCc: c\r\r") << QByteArrayList{"a b"};
    QTest::newRow("body not read") << QByteArray("Cc: c\r\n\r\nTo: a\r\n") << QByteArrayList{};
    QTest::newRow("blanks around the name") << QByteArray("To : a \r\n") << QByteArrayList{"a"};
    QTest::newRow("similar name") << QByteArray("To-Do: a\r\nX-To: b\r\n") << QByteArrayList{};
    QTest::newRow("stray continuation first") << QByteArray(" To: a\r\nTo: b\r\n") << QByteArrayList{"b"};
    // " : a" continues the line without a colon and is dropped with it, although it has a colon
    // itself.
    QTest::newRow("line without colon") << QByteArray("To\r\n : a\r\nTo: b\r\n") << QByteArrayList{"b"};
    // A field without text gives one empty value, unlike the empty list of an absent field.
    QTest::newRow("empty value") << QByteArray("To:\r\n") << QByteArrayList{""};
    QTest::newRow("no line end") << QByteArray("To: a") << QByteArrayList{"a"};
}

void tst_headerfields::values()
{
    QFETCH(QByteArray, header);
    QFETCH(QByteArrayList, values);
    QCOMPARE(HeaderFieldValues(header, "To"), values);
}

void tst_headerfields::fieldAndNext()
{
    const QByteArray header("Subject: one\r\n two\r\n\tthree\r\nFrom: f\r\n");
    const HeaderField first = readHeaderField(header.constData(), 0, header.size());
    QCOMPARE(first.name, QByteArray("Subject"));
    QCOMPARE(first.value, QByteArray("one two three"));
    QCOMPARE(header.mid(first.next), QByteArray("From: f\r\n"));
    const HeaderField second = readHeaderField(header.constData(), first.next, header.size());
    QCOMPARE(second.name, QByteArray("From"));
    // After the last field the offset equals the size, which is where a loop over the fields ends.
    QCOMPARE(second.next, header.size());
}

QTEST_GUILESS_MAIN(tst_headerfields)
#include "tst_headerfields.moc"
