/*
 * Tests the crash report helpers: text preparation, the saved report file, the mail link text and
 * report building. A data table drives the preparation test, which passes a fixed login and host
 * name so that the expected text does not depend on the machine. The file test uses a temporary
 * profile folder and follows a report from saving to being taken once.
 */
#include "shell/CrashReport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestCrashReport : public QObject
{
    Q_OBJECT
private slots:
    void prepare_data();
    void prepare();
    void headOfPreparedReport();
    void saveAndTake();
    void mailtoText();
    void builtReportNamesNeitherUserNorHost();
};

static const QString Header = QStringLiteral(
    "Can you please describe what you where doing when this error occurred?\n\n\n\n");

void TestCrashReport::prepare_data()
{
    QTest::addColumn<QString>("report");
    QTest::addColumn<QString>("body");

    QTest::newRow("name lines in the head go")
        << "date: x\nComputer Name: box\nUSER NAME: ann\nerror: boom"
        << "date: x\nerror: boom";
    QTest::newRow("line 14 still scrubbed, line 15 kept")
        << QString("l\n").repeated(13) + "user name: a\nuser name: b"
        << QString("l\n").repeated(13) + "user name: b";
    QTest::newRow("only at the start of a line")
        << "the user name: is fine\nmy computer name" << "the user name: is fine\nmy computer name";
    // CRLF counts as one line end and a lone CR as another, so this input has three lines. The
    // output joins what remains with LF.
    QTest::newRow("CR and CRLF line ends") << "a\r\nuser name: z\rb" << "a\nb";
    QTest::newRow("login and host names blanked further down")
        << "path: /home/ann/x\nhost frodo unreachable" << "path: /home/<removed>/x\nhost <removed> unreachable";
}

void TestCrashReport::prepare()
{
    QFETCH(QString, report);
    QFETCH(QString, body);
    const QString prepared = prepareBugReport(report, QStringLiteral("ann"), QStringLiteral("frodo"));
    QCOMPARE(prepared, Header + QString(80, u'*') + u'\n' + body);
}

void TestCrashReport::headOfPreparedReport()
{
    // With empty login and host names there is nothing to blank out, and the header must come
    // through unchanged.
    const QStringList lines = prepareBugReport(QStringLiteral("x"), {}, {}).split(u'\n');
    QCOMPARE(lines.at(0), QStringLiteral("Can you please describe what you where doing when this error occurred?"));
    QCOMPARE(lines.mid(1, 3), QStringList({"", "", ""}));
    QCOMPARE(lines.at(4), QString(80, u'*'));
}

void TestCrashReport::saveAndTake()
{
    QTemporaryDir profile;
    // A null string means that no report is waiting. Taking a report deletes its file, so the take
    // at the end is null again.
    QVERIFY(takeBugReport(profile.path()).isNull());
    saveBugReport(profile.path(), QStringLiteral("report\nline two"));
    QVERIFY(QFile::exists(profile.filePath("BugReport.txt")));
    QCOMPARE(takeBugReport(profile.path()), QStringLiteral("report\nline two"));
    QVERIFY(!QFile::exists(profile.filePath("BugReport.txt")));
    QVERIFY(takeBugReport(profile.path()).isNull());
}

void TestCrashReport::mailtoText()
{
    // Placeholders in the report are text, not formats.
    QCOMPARE(bugReportMailtoText("bugs@x.invalid", "%1 failed"),
             QStringLiteral("bugs@x.invalid?subject=Korvo Mail error report&body=%1 failed"));
}

void TestCrashReport::builtReportNamesNeitherUserNorHost()
{
    const QString report = buildCrashReport(QStringLiteral("Can not find folder id"), QStringLiteral("TfrmMain"));
    QVERIFY(report.contains("Can not find folder id"));
    QVERIFY(!report.contains("computer name", Qt::CaseInsensitive));
    QVERIFY(!report.contains("user name", Qt::CaseInsensitive));
}

QTEST_GUILESS_MAIN(TestCrashReport)
#include "tst_crashreport.moc"
