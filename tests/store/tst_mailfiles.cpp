// Message file names, folder paths and what the store reads from a message.
#include "shell/KorvoError.h"
#include "store/DM.h"
#include "store/FolderPath.h"
#include "store/MailFileName.h"
#include "store/MessageHeaders.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

class TestMailFiles : public QObject
{
    Q_OBJECT

private slots:
    void isMailFileName_data();
    void isMailFileName();
    void statusOfFileName_data();
    void statusOfFileName();
    void formatCarriesStatusAndMoment();
    void collisionTakesNextCounter();
    void namesStayTwentyFiveCharacters();
    void twoThreadsNeverShareAName();
    void badStatusIsRefused();
    void fileMovesOrLinksUnderANewName_data();
    void fileMovesOrLinksUnderANewName();
    void folderPaths_data();
    void folderPaths();
    void readsHeaderValues();
    void dangerousAttachment_data();
    void dangerousAttachment();
};

void TestMailFiles::isMailFileName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("unread and virus") << "00000C2003070110523712300.kvf" << true;
    QTest::newRow("no extension") << "0000002003070110523712300" << true;
    QTest::newRow("lower-case hex") << "00000c2003070110523712300.kvf" << false;
    QTest::newRow("24 characters") << "000004200307011052371230.kvf" << false;
    QTest::newRow("26 characters") << "00000420030701105237123000.kvf" << false;
    QTest::newRow("hex in the date") << "0000042003A70110523712300.kvf" << false;
    QTest::newRow("link file") << "Inbox link.txt" << false;
}

void TestMailFiles::isMailFileName()
{
    QFETCH(QString, name);
    QFETCH(bool, accepted);
    QCOMPARE(IsMailFileName(name), accepted);
}

void TestMailFiles::statusOfFileName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("status");
    QTest::newRow("0C") << "00000C2003070110523712300.kvf" << 0x0C;
    QTest::newRow("FF") << "0000FF2003070110523712300.kvf" << 0xFF;
    QTest::newRow("lower case") << "00000c2003070110523712300.kvf" << -1;
    QTest::newRow("not hex") << "0000G12003070110523712300.kvf" << -1;
}

void TestMailFiles::statusOfFileName()
{
    QFETCH(QString, name);
    QFETCH(int, status);
    if (status < 0) {
        try {
            StatusOfFileName(name);
            QFAIL("accepted");
        } catch (const KorvoError &e) {
            QCOMPARE(e.message(), QString("Invalid value in HexStrToInt"));
        }
    } else {
        QCOMPARE(StatusOfFileName(name), status);
    }
}

void TestMailFiles::formatCarriesStatusAndMoment()
{
    const QDateTime moment(QDate(2003, 7, 1), QTime(10, 52, 37, 123));
    const QString name = formatMailFileName(0x0C, moment, 7);
    QCOMPARE(name, QString("00000C2003070110523712307.kvf"));
    QCOMPARE(timeOfFileName(name), moment);
    QCOMPARE(mailFileNameWithStatus(name, 0x08), QString("0000082003070110523712307.kvf"));
}

void TestMailFiles::collisionTakesNextCounter()
{
    // Every name of the next few milliseconds with counter 00 is taken; a new name gets 01.
    QTemporaryDir dir;
    const QDateTime now = QDateTime::currentDateTime();
    for (int ms = 0; ms < 2000; ++ms) {
        QFile f(dir.filePath(formatMailFileName(4, now.addMSecs(ms), 0)));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    const QString name = NewMailFileName(dir.path(), 4);
    QCOMPARE(name.mid(23, 2), QString("01"));
}

void TestMailFiles::namesStayTwentyFiveCharacters()
{
    QTemporaryDir dir;
    QSet<QString> names;
    for (int i = 0; i < 1500; ++i) {
        const QString name = NewMailFileName(dir.path(), 4);
        QCOMPARE(name.size(), 29);
        QVERIFY(IsMailFileName(name));
        names.insert(name);
    }
    QCOMPARE(names.size(), 1500);
}

void TestMailFiles::twoThreadsNeverShareAName()
{
    QTemporaryDir dir;
    QStringList a, b;
    auto take = [&dir](QStringList *out) {
        for (int i = 0; i < 500; ++i)
            *out << NewMailFileName(dir.path(), 4);
    };
    std::unique_ptr<QThread> ta(QThread::create(take, &a));
    std::unique_ptr<QThread> tb(QThread::create(take, &b));
    ta->start();
    tb->start();
    ta->wait();
    tb->wait();
    QSet<QString> all(a.begin(), a.end());
    all.unite(QSet<QString>(b.begin(), b.end()));
    QCOMPARE(all.size(), 1000);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 1000);
}

void TestMailFiles::fileMovesOrLinksUnderANewName_data()
{
    QTest::addColumn<bool>("link");
    QTest::newRow("move") << false;
    QTest::newRow("link") << true;
}

// A message takes a new name without a reservation file: a taken name is skipped, never
// replaced, and nothing but the message itself is left in the folder.
void TestMailFiles::fileMovesOrLinksUnderANewName()
{
    QFETCH(bool, link);
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Inbox/"));
    QVERIFY(QDir().mkpath(folder));
    const QDateTime now = QDateTime::currentDateTime();
    for (int ms = 0; ms < 2000; ++ms) {
        QFile taken(folder + formatMailFileName(4, now.addMSecs(ms), 0));
        QVERIFY(taken.open(QIODevice::WriteOnly));
        taken.write("taken");
    }
    const QString source = dir.filePath(QStringLiteral("Mail.~tmp"));
    QFile file(source);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("the message");
    file.close();
    const QString name = link ? linkToNewMailFile(source, folder, 4) : moveToNewMailFile(source, folder, 4);
    QCOMPARE(name.mid(23, 2), QString("01"));
    QFile placed(folder + name);
    QVERIFY(placed.open(QIODevice::ReadOnly));
    QCOMPARE(placed.readAll(), QByteArray("the message"));
    QCOMPARE(QFile::exists(source), link);
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 2001);
    for (const QString &other : QDir(folder).entryList(QDir::Files))
        if (other != name)
            QCOMPARE(QFileInfo(folder + other).size(), 5);
    // A file that is not there goes nowhere, and no name is taken for it.
    QVERIFY(moveToNewMailFile(dir.filePath(QStringLiteral("missing")), folder, 4).isEmpty());
    QVERIFY(linkToNewMailFile(dir.filePath(QStringLiteral("missing")), folder, 4).isEmpty());
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 2001);
}

void TestMailFiles::badStatusIsRefused()
{
    QTemporaryDir dir;
    QVERIFY_THROWS_EXCEPTION(KorvoError, NewMailFileName(dir.path(), 256));
    QVERIFY_THROWS_EXCEPTION(KorvoError, NewMailFileName(dir.path(), -1));
}

void TestMailFiles::folderPaths_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("directory");     // empty: refused
    QTest::newRow("required") << "Inbox\\" << "/m/Inbox/";
    QTest::newRow("sub folder") << "A\\B c\\" << "/m/A/B c/";
    QTest::newRow("no trailing backslash") << "Inbox" << "";
    QTest::newRow("dot dot") << "..\\" << "";
    QTest::newRow("dot dot inside") << "A\\..\\..\\" << "";
    QTest::newRow("dot") << ".\\" << "";
    QTest::newRow("slash") << "A/..\\" << "";
    QTest::newRow("empty level") << "A\\\\" << "";
    QTest::newRow("empty") << "\\" << "";
    QTest::newRow("control character") << "A\tB\\" << "";
    QTest::newRow("newline") << "A\nB\\" << "";
}

void TestMailFiles::folderPaths()
{
    QFETCH(QString, path);
    QFETCH(QString, directory);
    QCOMPARE(isValidFolderPath(path), !directory.isEmpty());
    if (directory.isEmpty())
        QVERIFY_THROWS_EXCEPTION(KorvoError, FolderDirectory("/m/", path));
    else
        QCOMPARE(FolderDirectory("/m/", path), directory);
}

static QByteArray fixture(const char *name)
{
    QFile f(QStringLiteral(KORVO_TEST_DATA_DIR "/messages/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void TestMailFiles::readsHeaderValues()
{
    const MimeHeaderSource reader;
    const ParsedMessage three = reader.parse(fixture("three-recipients-receipt.eml"));
    QCOMPARE(three.firstLine, QByteArray("Received: KorvoMailAccount Home"));
    QCOMPARE(three.fromAddress, QString("frank@example.com"));
    QCOMPARE(three.to.size(), 3);
    QCOMPARE(three.to.at(2).address, QString("jan@example.com"));
    QCOMPARE(three.subject, QString("team meeting"));
    QCOMPARE(three.priority, 1);
    QVERIFY(three.receiptRequested);
    QCOMPARE(three.date, QDateTime(QDate(2003, 7, 4), QTime(11, 0), Qt::OffsetFromUTC, 7200));

    const ParsedMessage cr = reader.parse(fixture("cr-only-no-account.eml"));
    QCOMPARE(cr.fromName, QString::fromUtf8("Grüße"));
    QCOMPARE(cr.subject, QString::fromUtf8("café plans"));
    QCOMPARE(cr.to.value(0).address, QString("bob@example.org"));
    QCOMPARE(cr.priority, 3);
    QVERIFY(!cr.receiptRequested);
}

void TestMailFiles::dangerousAttachment_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("dangerous");
    QTest::newRow("exe beside a document, inside a forwarded message") << QByteArray("nested-exe.eml") << true;
    QTest::newRow("pdf and a name without extension") << QByteArray("harmless-attachments.eml") << false;
}

void TestMailFiles::dangerousAttachment()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, dangerous);
    const ParsedMessage m = MimeHeaderSource().parse(fixture(file.constData()));
    QVERIFY(m.attachmentCount > 0);
    QCOMPARE(TDM1::HasDangerousAttachment(m), dangerous);
    ParsedMessage swapped = m;
    std::reverse(swapped.attachmentNames.begin(), swapped.attachmentNames.end());
    QCOMPARE(TDM1::HasDangerousAttachment(swapped), dangerous);
}

QTEST_GUILESS_MAIN(TestMailFiles)
#include "tst_mailfiles.moc"
