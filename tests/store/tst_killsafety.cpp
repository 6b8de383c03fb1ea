// A kill -9 at any moment of a batch of stores leaves a database that opens, passes the
// integrity check and has no row without its file; a rebuild brings back every message.
#include "common/StoreFixture.h"

#include "store/RebuildDb.h"
#include "store/StoreSchema.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QSqlQuery>

class TestKillSafety : public QObject
{
    Q_OBJECT

private slots:
    void killedWhileStoring_data();
    void killedWhileStoring();
};

void TestKillSafety::killedWhileStoring_data()
{
    QTest::addColumn<int>("delayMs");
    QRandomGenerator random(9);
    for (int i = 0; i < 6; ++i) {
        const int delay = 30 + random.bounded(400);
        QTest::newRow(qPrintable(QString("after %1 ms").arg(delay))) << delay;
    }
}

void TestKillSafety::killedWhileStoring()
{
    QFETCH(int, delayMs);
    FreshProfile profile;
    QProcess child;
    child.start(QStringLiteral(KORVO_STORE_INSERT_CHILD), {profile.path()});
    QVERIFY(child.waitForStarted());
    QVERIFY(child.waitForReadyRead(10000));
    QTest::qWait(delayMs);
    child.kill();
    QVERIFY(child.waitForFinished());

    TDM1 dm;
    startStore(dm, profile.path());
    QSqlQuery q(dm.mailConnection());
    QVERIFY(q.exec("PRAGMA integrity_check"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QString("ok"));
    int rows = 0;
    QVERIFY(q.exec("SELECT \"ID\" FROM \"Mails\""));
    while (q.next()) {
        const std::optional<MailRow> row = dm.LocateMessage(q.value(0).toLongLong());
        QVERIFY(QFile::exists(dm.messageFilePath(*row)));
        ++rows;
    }
    QVERIFY(rows > 0);

    int files = 0;
    for (const char *folder : {"Inbox", "Work"})
        for (const QFileInfo &info : QDir(profile.path() + "/Mails/" + folder).entryInfoList({"*.kvf"}, QDir::Files))
            files += info.size() > 0 ? 1 : 0;
    const RebuildResult result = MailDatabaseRebuild(dm).run();
    QCOMPARE(result.failures, 0);
    QCOMPARE(result.mails, files);
    QVERIFY(result.mails >= rows);
}

QTEST_GUILESS_MAIN(TestKillSafety)
#include "tst_killsafety.moc"
