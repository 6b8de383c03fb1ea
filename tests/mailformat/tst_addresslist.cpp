#include "mailformat/AddressList.h"

#include <QtTest>

// One row per entry: name|address, with "<>" after the address when it stood in brackets.
using Entries = QStringList;

namespace {

Entries described(const QList<AddressEntry> &entries)
{
    Entries out;
    for (const AddressEntry &entry : entries)
        out << entry.name + u'|' + entry.address + (entry.bracketed ? QStringLiteral(" <>") : QString());
    return out;
}

} // namespace

class tst_addresslist : public QObject
{
    Q_OBJECT

private slots:
    void lists_data();
    void lists();
    void entryTextIsKept();
    void indexOutsideQuotes_data();
    void indexOutsideQuotes();
};

void tst_addresslist::lists_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<Entries>("entries");

    QTest::newRow("bare addresses") << "a@x.org, b@x.org" << Entries{"|a@x.org", "|b@x.org"};
    QTest::newRow("angle only") << "<a@x.org>" << Entries{"|a@x.org <>"};
    QTest::newRow("phrase and angle") << "John Smith <js@x.org>" << Entries{"John Smith|js@x.org <>"};
    QTest::newRow("quoted name with a comma") << "\"Smith, Jr.\" <js@x.org>, b@x.org"
                                              << Entries{"Smith, Jr.|js@x.org <>", "|b@x.org"};
    QTest::newRow("escaped quote in a quoted name") << "\"a \\\", b\" <a@x.org>" << Entries{"a \", b|a@x.org <>"};
    QTest::newRow("single-quoted name") << "'Ann' <a@x.org>" << Entries{"Ann|a@x.org <>"};
    QTest::newRow("apostrophe does not hold back a split")
        << "Pat O'Brien <p@x.org>, b@x.org" << Entries{"Pat O'Brien|p@x.org <>", "|b@x.org"};
    QTest::newRow("encoded-word name stays encoded") << "=?utf-8?Q?J=C3=B6rg?= <jo@x.org>"
                                                     << Entries{"=?utf-8?Q?J=C3=B6rg?=|jo@x.org <>"};
    QTest::newRow("quoted encoded-word name") << "\"=?iso-8859-1?q?Andr=E9?=\" <a@x.org>"
                                              << Entries{"=?iso-8859-1?q?Andr=E9?=|a@x.org <>"};
    QTest::newRow("comment is the name") << "bp@x.org (Barney P.)" << Entries{"Barney P.|bp@x.org"};
    QTest::newRow("comment before the address") << "(Barney P.) bp@x.org" << Entries{"Barney P.|bp@x.org"};
    QTest::newRow("angle brackets inside a comment") << "a@x.org (Ann <x@y>)" << Entries{"Ann <x@y>|a@x.org"};
    QTest::newRow("comma inside a comment") << "a@x.org (Doe, J), b@x.org" << Entries{"Doe, J|a@x.org", "|b@x.org"};
    QTest::newRow("colon inside a comment is no group") << "a@x.org (re: this), b@x.org"
                                                        << Entries{"re: this|a@x.org", "|b@x.org"};
    QTest::newRow("comma in angle brackets") << "Ann <a,b@x.org>" << Entries{"Ann|a,b@x.org <>"};
    QTest::newRow("group") << "Team: a@x.org, Bob <b@x.org>;, c@x.org"
                           << Entries{"|a@x.org", "Bob|b@x.org <>", "|c@x.org"};
    QTest::newRow("empty group") << "undisclosed-recipients:;" << Entries{};
    QTest::newRow("empty group with a comment") << "undisclosed-recipients:; (none given)" << Entries{};
    QTest::newRow("nested comment between addresses") << "a@x.org, (nobody (really)), b@x.org"
                                                      << Entries{"|a@x.org", "|b@x.org"};
    QTest::newRow("empty pieces") << " , a@x.org,," << Entries{"|a@x.org"};
    QTest::newRow("empty") << "" << Entries{};
    QTest::newRow("name alone") << "Just A Name" << Entries{"|Just A Name"};
    QTest::newRow("empty angle brackets") << "<>, a@x.org" << Entries{"|a@x.org"};
    QTest::newRow("missing closing bracket") << "Ann <a@x.org" << Entries{"Ann|<a@x.org"};
    QTest::newRow("unclosed quote") << "\"Ann <a@x.org>" << Entries{"Ann <a@x.org>|"};
    QTest::newRow("unclosed comment") << "a@x.org (Ann, b@x.org" << Entries{"|a@x.org"};
    QTest::newRow("stray closing bracket") << "a@x.org>, b@x.org" << Entries{"|a@x.org>", "|b@x.org"};
}

void tst_addresslist::lists()
{
    QFETCH(QString, list);
    QFETCH(Entries, entries);
    QCOMPARE(described(ParseAddressList(list)), entries);
}

void tst_addresslist::entryTextIsKept()
{
    const QList<AddressEntry> entries = ParseAddressList(u" \"Doe, J\" <j@x.org> ,Team: a@x.org (A) ;");
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries.at(0).text, QStringLiteral("\"Doe, J\" <j@x.org>"));
    QCOMPARE(entries.at(1).text, QStringLiteral("a@x.org (A)"));
}

void tst_addresslist::indexOutsideQuotes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("index");

    QTest::newRow("plain") << "Ann <a@x.org>" << 4;
    QTest::newRow("inside quotes") << "\"<x>\" <a@x.org>" << 6;
    QTest::newRow("inside a comment") << "(a <b) <a@x.org>" << 7;
    QTest::newRow("escaped quote") << "\"a\\\"<\" <a@x.org>" << 7;
    QTest::newRow("none") << "a@x.org" << -1;
}

void tst_addresslist::indexOutsideQuotes()
{
    QFETCH(QString, text);
    QFETCH(int, index);
    QCOMPARE(IndexOutsideQuotes(text, u'<'), qsizetype(index));
}

QTEST_GUILESS_MAIN(tst_addresslist)
#include "tst_addresslist.moc"
