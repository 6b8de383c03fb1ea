/*
 * Checks how an address text is split into name and address, joined again and judged valid. One
 * table drives the split test: before the tests run, its texts go in one batch through Python's
 * parser, and the answers are kept by text. Each row must first give its own expected name and
 * address; the difference column then decides whether Python has to agree or to differ. The
 * display and validity tests have their own rows and use no Python answers, but they are not run
 * either when that first step fails.
 */
#include "shell/Diverse.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QtTest>

// SplitAddress against Python's email.utils.parseaddr. Rows with a reason are deliberate
// differences: the test checks our result and that Python really does differ, so the list
// stays honest.
class tst_addresstext : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void splitAddress_data();
    void splitAddress();
    void joinAndDisplay_data();
    void joinAndDisplay();
    void isValidAddress_data();
    void isValidAddress();

private:
    // Python's answers, keyed by the exact input text. Filled once in initTestCase and only read
    // afterwards; looking up a text that was not sent gives a default value, not an error.
    QHash<QString, NameAndAddress> m_python;
};

namespace {

// The texts are read as UTF-8, both for the test rows and for the input sent to Python.
struct Case
{
    const char *text;
    const char *name;
    const char *address;
    const char *difference; // why we differ from parseaddr; nullptr when we agree
};

// initTestCase and splitAddress_data both walk this table, so a new case needs an entry here and
// nothing else. The text also serves as row name and as the key of Python's answer.
const Case kCases[] = {
    {"\"Bob Smith\" <bob@x.org>", "Bob Smith", "bob@x.org", nullptr},
    {"bob@x.org", "", "bob@x.org", nullptr},
    {"bob@x.org (Bob Smith)", "Bob Smith", "bob@x.org", nullptr},
    {"(Bob Smith) bob@x.org", "Bob Smith", "bob@x.org", nullptr},
    {"Bob Smith <bob@x.org>", "Bob Smith", "bob@x.org", nullptr},
    {"<bob@x.org>", "", "bob@x.org", nullptr},
    {"  Bob Smith\t<bob@x.org>  ", "Bob Smith", "bob@x.org", nullptr},
    {"", "", "", nullptr},
    // A comment never replaces the address in angle brackets.
    {"Support (Acme) <support@acme.com>", "Support (Acme)", "support@acme.com", nullptr},
    {"\"Bob\" <bob@x.org> (via list)", "Bob", "bob@x.org", nullptr},
    {"<bob@x.org> (Bob)", "", "bob@x.org", nullptr},
    // Quoted names that do not stand at the very start.
    {" \"Bob Smith\" <bob@x.org>", "Bob Smith", "bob@x.org", nullptr},
    {"Dr. \"Bob\" <b@x.org>", "Dr. Bob", "b@x.org", nullptr},
    {"\"Smith, Bob\" <bob@x.org>", "Smith, Bob", "bob@x.org", nullptr},
    {"\"Bob \\\"B\\\" Smith\" <b@x.org>", "Bob \"B\" Smith", "b@x.org", nullptr},
    {"\"bob@x.org\" <bob@x.org>", "bob@x.org", "bob@x.org", nullptr},
    {"\"\" <bob@x.org>", "", "bob@x.org", nullptr},
    {"Bob <bob@x.org", "Bob", "bob@x.org", nullptr},
    {"=?utf-8?q?B=C3=B6b?= <b@x.org>", "=?utf-8?q?B=C3=B6b?=", "b@x.org", nullptr},
    {"Bob@Example.ORG", "", "Bob@Example.ORG", nullptr},

    {"Bob Smith", "Bob Smith", "", "a text without \"@\" is a name only (the program's rule); parseaddr takes the first word as an address"},
    {"Bob <bob>", "bob Bob", "", "an address needs an \"@\"; without one the words become the name, address text first"},
    {"\"Bob\" b@x.org", "Bob", "b@x.org", "a quoted name before a bare address is taken; parseaddr keeps the whole text as the address"},
    {"<b@x.org> \"Bob\"", "Bob", "b@x.org", "a quoted name after the address is still the name; parseaddr gives up"},
    {"\"Bob <b@x.org>", "Bob", "b@x.org", "an unclosed quote is dropped; parseaddr keeps the rest as the address"},
    {"bob@x.org (Bob (work))", "Bob (work)", "bob@x.org", "a nested comment is kept as written; parseaddr drops the inner brackets"},
    {"a@b.org, c@d.org", "", "a@b.org, c@d.org", "one address per call: callers split lists at commas first"},
};

} // namespace

// Sends all texts as one JSON array to a single Python process, which prints an array of name and
// address pairs in the same order.
void tst_addresstext::initTestCase()
{
    QJsonArray inputs;
    for (const Case &c : kCases)
        inputs.append(QString::fromUtf8(c.text));
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import json, sys\n"
                                 "from email.utils import parseaddr\n"
                                 "print(json.dumps([parseaddr(t) for t in json.load(sys.stdin)]))\n")});
    QVERIFY2(python.waitForStarted(), "python3 is needed as the reference address parser");
    python.write(QJsonDocument(inputs).toJson());
    // json.load reads up to the end of its input. Without closing the channel Python would go on
    // waiting and waitForFinished would run into its 30 seconds.
    python.closeWriteChannel();
    QVERIFY(python.waitForFinished(30000));
    QCOMPARE(python.exitCode(), 0);
    const QJsonArray results = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    // The answers are matched to the texts by position. Output that is no JSON array arrives here
    // as an empty array and has to stop the test before the loop.
    QCOMPARE(results.size(), inputs.size());
    for (qsizetype i = 0; i < results.size(); ++i) {
        const QJsonArray pair = results.at(i).toArray();
        m_python.insert(inputs.at(i).toString(), {pair.at(0).toString(), pair.at(1).toString()});
    }
}

void tst_addresstext::splitAddress_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("difference");
    for (const Case &c : kCases) {
        // A nullptr difference becomes an empty text, which splitAddress reads as "Python must
        // agree".
        QTest::newRow(c.text) << QString::fromUtf8(c.text) << QString::fromUtf8(c.name) << QString::fromUtf8(c.address)
                              << QString::fromUtf8(c.difference ? c.difference : "");
    }
}

void tst_addresstext::splitAddress()
{
    QFETCH(QString, text);
    QFETCH(QString, name);
    QFETCH(QString, address);
    QFETCH(QString, difference);
    const NameAndAddress ours = SplitAddress(text);
    QCOMPARE(ours.name, name);
    QCOMPARE(ours.address, address);
    const NameAndAddress python = m_python.value(text);
    if (difference.isEmpty()) {
        QCOMPARE(python.name, ours.name);
        QCOMPARE(python.address, ours.address);
    } else {
        QVERIFY2(!(python == ours), qPrintable(QStringLiteral("listed as a difference but parseaddr agrees: ") + difference));
    }
}

void tst_addresstext::joinAndDisplay_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("display");
    QTest::newRow("name and address") << "\"Bob Smith\" <bob@x.org>" << "Bob Smith <bob@x.org>";
    // Two blanks follow "Smith": one replaces the comma, the other stood behind it already.
    QTest::newRow("commas in the name become blanks") << "\"Smith, Bob\" <bob@x.org>" << "Smith  Bob <bob@x.org>";
    QTest::newRow("bare address") << "bob@x.org" << "bob@x.org";
    QTest::newRow("name only") << "Bob" << "Bob";
    QTest::newRow("comment name") << "bob@x.org (Bob)" << "Bob <bob@x.org>";
    QTest::newRow("empty") << "" << "";
}

void tst_addresstext::joinAndDisplay()
{
    QFETCH(QString, text);
    QFETCH(QString, display);
    QCOMPARE(DisplayAddress(text), display);
    const NameAndAddress split = SplitAddress(display);
    QCOMPARE(JoinAddress(split.name, split.address), display);
}

// The rows describe a loose rule: there must be an "@", and it must not be the first character of
// the address. A dot in the domain is not asked for, as b@x passes, and an "@" inside a comment
// counts too.
void tst_addresstext::isValidAddress_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("bare") << "bob@x.org" << true;
    QTest::newRow("blanks around") << "  bob@x.org \t" << true;
    QTest::newRow("with name") << "\"Bob\" <b@x>" << true;
    QTest::newRow("@ first") << "@x.org" << false;
    QTest::newRow("@ first in brackets") << "Bob <@x.org>" << false;
    QTest::newRow("no @") << "Bob Smith" << false;
    QTest::newRow("@ only in the comment") << "bob (b@x)" << true;
    QTest::newRow("empty") << "" << false;
}

void tst_addresstext::isValidAddress()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(IsValidAddress(text), valid);
}

// Runs with a QCoreApplication, so no display is needed. The moc output is included below because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(tst_addresstext)
#include "tst_addresstext.moc"
