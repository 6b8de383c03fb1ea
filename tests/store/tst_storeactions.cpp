// The main window's database actions carried out on a real data module, offscreen.
#include "common/StoreFixture.h"

#include "shell/AppController.h"
#include "shell/SysVar.h"
#include "shell/ui/MainWindow.h"
#include "store/ui/StoreActions.h"

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

class TestStoreActions : public QObject
{
    Q_OBJECT

private slots:
    void actionsFollowInstallation();
    void optimizeCompactsAndKeepsRows_data();
    void optimizeCompactsAndKeepsRows();
    void rebuildBringsBackMessageFiles();
    void duplicatesFollowSettings_data();
    void duplicatesFollowSettings();

private:
    // The main window's confirmation is a modal box; this clicks its button once it shows.
    static void answerQuestion(QMessageBox::StandardButton answer)
    {
        auto *poll = new QTimer;
        poll->setInterval(20);
        QObject::connect(poll, &QTimer::timeout, poll, [poll, answer] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->button(answer))
                return;
            poll->deleteLater();
            box->button(answer)->click();
        });
        poll->start();
    }

    static QAction *action(TfrmMain &frmMain, const char *name)
    {
        return frmMain.findChild<QAction *>(QLatin1String(name), Qt::FindDirectChildrenOnly);
    }

    static int pragma(const QSqlDatabase &db, const char *name)
    {
        QSqlQuery q(db);
        return q.exec(QStringLiteral("PRAGMA ") + QLatin1String(name)) && q.next() ? q.value(0).toInt() : -1;
    }
};

void TestStoreActions::actionsFollowInstallation()
{
    StoreFixture s;
    Settings settings = settingsFor(s);
    TfrmMain frmMain(settings);
    QVERIFY(!action(frmMain, "acOptDb")->isEnabled());
    QVERIFY(!action(frmMain, "actRebuildDb")->isEnabled());
    installStoreActions(frmMain, *s.dm);
    QVERIFY(action(frmMain, "acOptDb")->isEnabled());
    QVERIFY(action(frmMain, "actRebuildDb")->isEnabled());
}

void TestStoreActions::optimizeCompactsAndKeepsRows_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<QStringList>("labels");
    QTest::newRow("both databases") << false
        << QStringList{"Optimizing table Settings.db", "Optimizing table Mail.db"};
    // Cancel pressed while the first database is announced: nothing is compacted.
    QTest::newRow("cancelled") << true << QStringList{"Optimizing table Settings.db"};
}

void TestStoreActions::optimizeCompactsAndKeepsRows()
{
    QFETCH(bool, cancel);
    QFETCH(QStringList, labels);
    StoreFixture s;
    Settings settings = settingsFor(s);
    TfrmMain frmMain(settings);
    frmMain.controller().setDataModule(s.dm.get());
    installStoreActions(frmMain, *s.dm);

    // Deleted rows leave free pages that only compaction gives back.
    QList<qint64> ids;
    for (int i = 0; i < 300; ++i)
        ids << s.dm->StoreMessage(StoreFixture::message("o" + QByteArray::number(i)), s.inbox(),
                                  MailStatus::Unread, 0);
    for (int i = 0; i < 250; ++i)
        s.dm->deleteMessage(ids.at(i));
    QVERIFY(pragma(s.dm->mailConnection(), "freelist_count") > 0);

    // The progress window lets events through while it is updated.
    QStringList seen;
    QTimer watch;
    watch.setInterval(0);
    connect(&watch, &QTimer::timeout, this, [&] {
        auto *progress = frmMain.findChild<QProgressDialog *>("frmOptimizeProgress");
        if (!progress || !progress->isVisible())
            return;
        if (seen.isEmpty() || seen.last() != progress->labelText())
            seen << progress->labelText();
        if (cancel)
            progress->cancel();
    });
    watch.start();

    frmMain.controller().mainTimer().start(60000);
    answerQuestion(QMessageBox::Yes);
    action(frmMain, "acOptDb")->trigger();
    watch.stop();

    QCOMPARE(seen, labels);
    QCOMPARE(pragma(s.dm->mailConnection(), "freelist_count") == 0, !cancel);
    QSqlQuery check(s.dm->mailConnection());
    QVERIFY(check.exec("PRAGMA integrity_check") && check.next());
    QCOMPARE(check.value(0).toString(), QString("ok"));
    QCOMPARE(s.dm->folderMessages(s.inbox()).size(), 50);
    QVERIFY(frmMain.controller().mainTimer().isActive());
    QVERIFY(!frmMain.findChild<QWidget *>("frmOptimizeProgress")
            || !frmMain.findChild<QWidget *>("frmOptimizeProgress")->isVisible());
    s.verifyStore();
}

void TestStoreActions::rebuildBringsBackMessageFiles()
{
    StoreFixture s;
    Settings settings = settingsFor(s);
    TfrmMain frmMain(settings);
    frmMain.controller().setDataModule(s.dm.get());
    installStoreActions(frmMain, *s.dm);

    // Files the table does not know of: the worker's downloads, and a folder made by hand.
    for (int i = 0; i < 20; ++i)
        QVERIFY(!s.download(s.inbox(), StoreFixture::message("r" + QByteArray::number(i))).isEmpty());
    QVERIFY(QDir().mkpath(s.mailPath() + "Kept"));
    QFile kept(s.mailPath() + "Kept/" + formatMailFileName(0, QDateTime::currentDateTime(), 0));
    QVERIFY(kept.open(QIODevice::WriteOnly));
    kept.write(StoreFixture::message("by hand"));
    kept.close();
    QCOMPARE(s.dm->folderMessages(s.inbox()).size(), 0);

    answerQuestion(QMessageBox::Yes);
    action(frmMain, "actRebuildDb")->trigger();

    QCOMPARE(s.dm->folderMessages(s.inbox()).size(), 20);
    QCOMPARE(s.dm->folderById(s.inbox())->UnreadMails, 20);
    const int keptFolder = s.dm->folderIdOfPath("Kept\\");
    QVERIFY(keptFolder > 0);
    QCOMPARE(s.dm->folderMessages(keptFolder).size(), 1);
    QCOMPARE(s.dm->folderMessages(keptFolder).first().subject, QString("by hand"));
    s.verifyStore();
}

void TestStoreActions::duplicatesFollowSettings_data()
{
    QTest::addColumn<bool>("doNotSave");
    QTest::addColumn<ReceiveOutcome::Result>("second");
    QTest::addColumn<int>("rows");
    QTest::newRow("dropped") << true << ReceiveOutcome::Result::Duplicate << 1;
    QTest::newRow("kept") << false << ReceiveOutcome::Result::Stored << 2;
}

void TestStoreActions::duplicatesFollowSettings()
{
    QFETCH(bool, doNotSave);
    QFETCH(ReceiveOutcome::Result, second);
    QFETCH(int, rows);
    StoreFixture s;
    Settings settings;
    settings.Receive.DoNotSaveDublicates = doNotSave;
    applyStoreSettings(*s.dm, settings);
    const QByteArray raw = StoreFixture::message("twice");
    QCOMPARE(s.dm->AddReceivedMessage(s.download(s.inbox(), raw), s.inbox()).result,
             ReceiveOutcome::Result::Stored);
    QCOMPARE(s.dm->AddReceivedMessage(s.download(s.inbox(), raw), s.inbox()).result, second);
    QCOMPARE(s.dm->folderMessages(s.inbox()).size(), rows);
    s.verifyStore();
}

QTEST_MAIN(TestStoreActions)
#include "tst_storeactions.moc"
