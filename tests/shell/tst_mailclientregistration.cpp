/*
 * Checks the desktop entry text built for an executable path, the writing of that entry on
 * registration and the choice of default mail handlers. The slots share one temporary home, and
 * initTestCase points the XDG data and config folders into it before the other slots run, so the
 * user's own files stay untouched.
 */
#include "shell/MailClientRegistration.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

class TestMailClientRegistration : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void execQuoting_data();
    void execQuoting();
    void matchesShippedEntry();
    void registerWritesOnlyWhenChanged();
    void defaultHandlers();

private:
    QString entryPath() const { return m_home.filePath("data/applications/korvomail.desktop"); }
    QTemporaryDir m_home;
};

void TestMailClientRegistration::initTestCase()
{
    // Neither subfolder is created here, so the later checks on files below them pass only if the
    // code under test makes its own folders.
    qputenv("XDG_DATA_HOME", m_home.filePath("data").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", m_home.filePath("config").toLocal8Bit());
}

void TestMailClientRegistration::execQuoting_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("exec");
    QTest::newRow("plain") << "/opt/korvo/korvomail" << R"(Exec="/opt/korvo/korvomail" %u)";
    QTest::newRow("blank") << "/home/a b/korvomail" << R"(Exec="/home/a b/korvomail" %u)";
    // Two layers of escaping apply: a quote becomes \" inside the quoted argument, then the
    // entry's string rules double that backslash, giving \\".
    QTest::newRow("quote and dollar") << R"(/x/"$y/k)" << R"(Exec="/x/\\"\\$y/k" %u)";
    // Each layer doubles a backslash, so one in the path ends up as four.
    QTest::newRow("backslash") << R"(/x\y/k)" << R"(Exec="/x\\\\y/k" %u)";
    // A percent sign in the path is doubled, or a launcher would expand it; the closing %u stays
    // single because it is a real field code.
    QTest::newRow("field code in path") << "/x%u/k" << R"(Exec="/x%%u/k" %u)";
}

void TestMailClientRegistration::execQuoting()
{
    QFETCH(QString, path);
    QFETCH(QString, exec);
    const QStringList lines = desktopEntryText(path).split(u'\n');
    QVERIFY2(lines.contains(exec), qPrintable(lines.join(u'\n')));
}

void TestMailClientRegistration::matchesShippedEntry()
{
    // The entry written at start-up and the one shipped for installation differ only in
    // the executable they name.
    QFile shipped(QStringLiteral(KORVO_SOURCE_DIR "/src/app/korvomail.desktop"));
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    QString expected = QString::fromUtf8(shipped.readAll());
    expected.replace(QStringLiteral("Exec=korvomail %u"), QStringLiteral("Exec=\"/usr/bin/korvomail\" %u"));
    QCOMPARE(desktopEntryText("/usr/bin/korvomail"), expected);
}

void TestMailClientRegistration::registerWritesOnlyWhenChanged()
{
    QVERIFY(registerMailClient("/opt/a/korvomail"));
    QFile entry(entryPath());
    QVERIFY(entry.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(entry.readAll()), desktopEntryText("/opt/a/korvomail"));
    entry.close();
    const QDateTime written = QFileInfo(entryPath()).lastModified();

    // Without the pause, a rewrite could get the same time stamp and go unnoticed.
    QTest::qWait(20);
    QVERIFY(registerMailClient("/opt/a/korvomail"));
    QCOMPARE(QFileInfo(entryPath()).lastModified(), written);

    // A moved program is registered again.
    QVERIFY(registerMailClient("/opt/b/korvomail"));
    QVERIFY(entry.open(QIODevice::ReadOnly));
    QVERIFY(entry.readAll().contains("/opt/b/korvomail"));
}

void TestMailClientRegistration::defaultHandlers()
{
    QString error;
    QVERIFY2(setDefaultHandler(MailtoMimeTypes + MessageFileMimeTypes, &error), qPrintable(error));
    QSettings handlers(m_home.filePath("config/mimeapps.list"), QSettings::IniFormat);
    handlers.beginGroup("Default Applications");
    for (const QString &type : MailtoMimeTypes + MessageFileMimeTypes)
        QCOMPARE(handlers.value(type).toString(), desktopEntryFileName());
}

QTEST_GUILESS_MAIN(TestMailClientRegistration)
#include "tst_mailclientregistration.moc"
