/*
 * Drives the application controller by hand and compares the calls it makes with an expected list.
 * One recorder plays both the windows and the store, so a single list shows the order across the
 * two. Before each test the profile folder, settings and recorder are made new; the test changes
 * what it needs and builds its controller on them. Where start-up matters, it calls Start and then
 * a first tick, which does the start-up work, while further ticks stand for the interval timer. No
 * test waits for a timer to fire: the ticks are direct calls.
 */
#include "shell/AppController.h"
#include "shell/DataModuleInterface.h"
#include "shell/SysVar.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Records what the controller asks of the windows and the store, in order.
struct Recorder : IWindowFactory, IDataModule
{
    // Window calls and store calls share this list so that their order can be compared. Plain
    // questions, such as whether the window is visible or how many accounts exist, leave no entry.
    QStringList calls;
    // The answers the controller gets to its questions; a test sets them before the call that
    // asks.
    bool visible = true;
    bool wizardResult = true;
    bool sendReport = false;
    int accounts = 0;
    int unread = 0;

    bool isMainWindowVisible() const override { return visible; }
    void applyMenuTheme(int index) override { calls << QStringLiteral("theme %1").arg(index); }
    void ShowFoldersWindow() override { calls << "folders"; }
    void OpenComposer(Composer kind, ComposeMode mode, const QString &text) override
    {
        // The mode numbers are written out in the expected texts, 3 for a mailto and 4 for an
        // opened file, so renumbering ComposeMode makes those tests fail. The text is filled in
        // last, so that a percent sign in it cannot be taken for a place marker.
        calls << QStringLiteral("composer %1 %2 %3").arg(int(kind)).arg(int(mode)).arg(text);
    }
    void restoreApplication() override { calls << "restore"; }
    bool showWelcomeWizard() override
    {
        calls << "wizard";
        return wizardResult;
    }
    void ShowTipOfDay() override { calls << "tip"; }
    bool askSendBugReport(bool lastRun) override
    {
        // 1 stands for a report left by an earlier run, 0 for a crash reported in this one.
        calls << QStringLiteral("ask report %1").arg(lastRun);
        return sendReport;
    }
    void showLampPhase(bool on, bool running) override
    {
        calls << QStringLiteral("lamp %1 %2").arg(on).arg(running);
    }

    void StartTransfer(bool send, bool receive, bool previewOnly, bool previewFirst, bool showStatus) override
    {
        // One digit for each flag, in the order of the parameters. "11010" sends and receives,
        // with preview first and without the status display.
        calls << QStringLiteral("transfer %1%2%3%4%5")
                     .arg(send).arg(receive).arg(previewOnly).arg(previewFirst).arg(showStatus);
    }
    bool transferRunning() override { return false; }
    void stopTransferAndWait() override { calls << "stop run"; }
    int accountCount() override { return accounts; }
    int inboxUnreadCount() override { return unread; }
    void emptyDeletedItems() override { calls << "empty deleted"; }
};

// Kept as int because the expected texts are built with arg(), as the recorder does with the kind
// it is given.
constexpr auto Plain = int(IWindowFactory::Composer::Plain);
constexpr auto Html = int(IWindowFactory::Composer::Html);

class TestAppController : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void tickWhileHiddenDoesNothing();
    void firstVisibleTickOrder();
    void intervalTimer_data();
    void intervalTimer();
    void laterTickStartsAutomaticRun();
    void handOverBeforeReadyIsKept();
    void handOverAfterReady();
    void composeToUsesDefaultEditor_data();
    void composeToUsesDefaultEditor();
    void welcomeWizard_data();
    void welcomeWizard();
    void savedBugReportOffered();
    void crashReportSavedThenOffered();
    void lampAfterAutomaticRun_data();
    void lampAfterAutomaticRun();
    void manualRunsUseTheSettings();
    void exitStopsRunBeforeEmptyingDeleted_data();
    void exitStopsRunBeforeEmptyingDeleted();
    void withoutStoreNothingStarts();

private:
    // init replaces this folder before each row; deleting the old object also removes the files in
    // it.
    QTemporaryDir *m_profile = nullptr;
    // The controller works on this object and sees later changes to it:
    // laterTickStartsAutomaticRun changes the interval after start-up and the next tick uses it.
    Settings m_settings;
    Recorder m_rec;
};

// QtTest calls this before each test function and, where there is a data table, before each row.
// No marker file, report or recorded call is carried over from one to the next.
void TestAppController::init()
{
    delete m_profile;
    m_profile = new QTemporaryDir;
    m_settings = Settings{};
    // path() ends without a slash, while this setting is given with one.
    m_settings.profileFolder = m_profile->path() + u'/';
    // Switched off here so that "tip" turns up only where a test asks for it.
    m_settings.General.ShowTipOfDay = false;
    m_rec = Recorder{};
}

void TestAppController::tickWhileHiddenDoesNothing()
{
    AppController controller(m_rec, m_settings);
    controller.setDataModule(&m_rec);
    controller.Start();
    m_rec.visible = false;
    controller.mainTimerTick();
    controller.mainTimerTick();
    QVERIFY(m_rec.calls.isEmpty());
    // Start-up is still to be done: the tag stays 0 and the timer goes on at 100 ms, so a later
    // tick can do the work once the window is visible.
    QCOMPARE(controller.mainTimerTag(), 0);
    QVERIFY(controller.mainTimer().isActive());
    QCOMPARE(controller.mainTimer().interval(), 100);
}

void TestAppController::firstVisibleTickOrder()
{
    m_settings.General.MenuTheme = 7;
    m_settings.General.ShowTipOfDay = true;
    // The empty file is the first-run marker. Together with the recorder's account count of 0 it
    // brings up the wizard.
    QFile(m_profile->filePath("Firstrun.a")).open(QIODevice::WriteOnly);
    AppController controller(m_rec, m_settings);
    controller.setDataModule(&m_rec);
    // The program's own \r causes the "restore" entry, which shows that its command line is
    // handled after the folders window and before the wizard.
    controller.setOwnCommandLine({"\\r"});
    controller.Start();
    controller.mainTimerTick();
    QCOMPARE(m_rec.calls, QStringList({"theme 7", "folders", "restore", "wizard", "tip"}));
    QCOMPARE(controller.mainTimerTag(), AppController::FirstTickDone);

    // Later ticks never repeat start-up.
    m_rec.calls.clear();
    controller.mainTimerTick();
    QVERIFY(!m_rec.calls.contains("folders"));
}

// The first visible tick turns the minutes into milliseconds after holding them within 1 to 999.
// 15 gives 900000; 100000 is cut to 999 and gives 59940000. In the "off" row the interval is set
// all the same, only the timer stands still.
void TestAppController::intervalTimer_data()
{
    QTest::addColumn<bool>("onInterval");
    QTest::addColumn<int>("minutes");
    QTest::addColumn<bool>("active");
    QTest::addColumn<int>("intervalMs");
    QTest::newRow("15 minutes") << true << 15 << true << 15 * 60000;
    QTest::newRow("off") << false << 15 << false << 15 * 60000;
    QTest::newRow("zero clamped to 1") << true << 0 << true << 60000;
    QTest::newRow("negative clamped to 1") << true << -5 << true << 60000;
    QTest::newRow("huge clamped to 999") << true << 100000 << true << 999 * 60000;
}

void TestAppController::intervalTimer()
{
    QFETCH(bool, onInterval);
    QFETCH(int, minutes);
    QFETCH(bool, active);
    QFETCH(int, intervalMs);
    m_settings.Receive.DownloadOnInterval = onInterval;
    m_settings.Receive.DownloadInterval = minutes;
    // No store is set: the timer is set up, and left running or stopped, without one.
    AppController controller(m_rec, m_settings);
    controller.Start();
    controller.mainTimerTick();
    QCOMPARE(controller.mainTimer().isActive(), active);
    QCOMPARE(controller.mainTimer().interval(), intervalMs);
}

void TestAppController::laterTickStartsAutomaticRun()
{
    m_settings.Receive.DownloadOnInterval = true;
    AppController controller(m_rec, m_settings);
    controller.setDataModule(&m_rec);
    controller.Start();
    controller.mainTimerTick();
    // Drops the start-up entries, so that the list below holds the work of the second tick alone.
    m_rec.calls.clear();

    // A changed interval counts from the next tick; switching the timer off does not.
    m_settings.Receive.DownloadInterval = 3;
    m_settings.Receive.DownloadOnInterval = false;
    controller.mainTimerTick();
    QCOMPARE(m_rec.calls, QStringList({"transfer 11000"}));
    // Marks the run as started by the timer. lampAfterAutomaticRun shows the use: only such a run
    // may start the lamp.
    QVERIFY(controller.automaticRunPending());
    QCOMPARE(controller.mainTimer().interval(), 3 * 60000);
    QVERIFY(controller.mainTimer().isActive());
}

void TestAppController::handOverBeforeReadyIsKept()
{
    AppController controller(m_rec, m_settings);
    controller.receiveHandOver({"\\m", "mailto:a@b"});
    controller.receiveHandOver({"\\D"});
    QVERIFY(m_rec.calls.isEmpty());
    QVERIFY(!controller.forceWizard());

    controller.setReady();
    // Both hand-overs are acted on in the order they came, each beginning with a restore. The
    // first then opens the composer with "mailto:" cut off; the second opens nothing and only sets
    // forceWizard.
    QCOMPARE(m_rec.calls, QStringList({"restore", QStringLiteral("composer %1 3 a@b").arg(Plain), "restore"}));
    QVERIFY(controller.forceWizard());

    // Kept hand-overs are acted on once only.
    m_rec.calls.clear();
    controller.setReady();
    QVERIFY(m_rec.calls.isEmpty());
}

// Once the controller is ready, a hand-over is acted on inside the call itself. A file goes to the
// Default composer, whereas a mailto gets Plain or Html according to the settings.
void TestAppController::handOverAfterReady()
{
    AppController controller(m_rec, m_settings);
    controller.setReady();
    controller.receiveHandOver({"\\o", "/tmp/m.eml"});
    QCOMPARE(m_rec.calls, QStringList({"restore", QStringLiteral("composer %1 4 /tmp/m.eml")
                                                      .arg(int(IWindowFactory::Composer::Default))}));
}

void TestAppController::composeToUsesDefaultEditor_data()
{
    QTest::addColumn<bool>("html");
    QTest::addColumn<int>("kind");
    QTest::newRow("plain") << false << Plain;
    QTest::newRow("html") << true << Html;
}

void TestAppController::composeToUsesDefaultEditor()
{
    QFETCH(bool, html);
    QFETCH(int, kind);
    m_settings.htmlEditorIsDefault = html;
    AppController controller(m_rec, m_settings);
    // Called directly, HandleCommandLine needs no setReady and adds no "restore", unlike
    // receiveHandOver. The composer is therefore the only entry.
    controller.HandleCommandLine({"\\m", "mailto:x@y"});
    QCOMPARE(m_rec.calls, QStringList({QStringLiteral("composer %1 3 x@y").arg(kind)}));
}

// The wizard is shown when the marker exists and there is either no account or a \D on the command
// line. The marker goes only when the wizard was shown and returned true; otherwise it stays, so
// the next start can offer the wizard again.
void TestAppController::welcomeWizard_data()
{
    QTest::addColumn<bool>("marker");
    QTest::addColumn<int>("accounts");
    QTest::addColumn<QStringList>("ownCommandLine");
    QTest::addColumn<bool>("wizardResult");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("markerLeft");

    QTest::newRow("first run, no account") << true << 0 << QStringList{} << true << true << false;
    QTest::newRow("wizard not done keeps marker") << true << 0 << QStringList{} << false << true << true;
    QTest::newRow("accounts exist") << true << 2 << QStringList{} << true << false << true;
    QTest::newRow("accounts exist, forced") << true << 2 << QStringList{"\\D"} << true << true << false;
    // markerLeft is false because the file was never there, not because it was removed.
    QTest::newRow("no marker, forced") << false << 0 << QStringList{"\\D"} << true << false << false;
}

void TestAppController::welcomeWizard()
{
    QFETCH(bool, marker);
    QFETCH(int, accounts);
    QFETCH(QStringList, ownCommandLine);
    QFETCH(bool, wizardResult);
    QFETCH(bool, shown);
    QFETCH(bool, markerLeft);
    const QString markerPath = m_profile->filePath("Firstrun.a");
    if (marker)
        QFile(markerPath).open(QIODevice::WriteOnly);
    m_rec.accounts = accounts;
    m_rec.wizardResult = wizardResult;
    AppController controller(m_rec, m_settings);
    controller.setDataModule(&m_rec);
    controller.setOwnCommandLine(ownCommandLine);
    controller.Start();
    controller.mainTimerTick();
    QCOMPARE(m_rec.calls.contains("wizard"), shown);
    QCOMPARE(QFile::exists(markerPath), markerLeft);
}

void TestAppController::savedBugReportOffered()
{
    QFile report(m_profile->filePath("BugReport.txt"));
    QVERIFY(report.open(QIODevice::WriteOnly));
    report.write("it broke");
    // Closing writes out the buffered text, so the controller finds the whole report on disk.
    report.close();
    m_rec.sendReport = true;
    AppController controller(m_rec, m_settings);
    controller.Start();
    controller.mainTimerTick();
    // The entries before the last two come from the rest of start-up and do not matter here. The
    // report opens like a mailto, in mode 3, with its text as the body.
    QCOMPARE(m_rec.calls.mid(m_rec.calls.size() - 2),
             QStringList({"ask report 1", QStringLiteral("composer %1 3 %2?subject=Korvo Mail error report&body=it broke")
                                              .arg(Plain).arg(AppController::errorReportAddress())}));
    // After the user agreed to send, the file is gone, so the same report is not offered again at
    // the next start.
    QVERIFY(!report.exists());
}

// sendReport stays false here, so no composer opens and the report remains on disk for the checks
// below. The line with the computer name is left out of the saved text, while the error message is
// kept.
void TestAppController::crashReportSavedThenOffered()
{
    AppController controller(m_rec, m_settings);
    controller.reportCrash(QStringLiteral("Computer name: box\nCan not find folder id"));
    QCOMPARE(m_rec.calls, QStringList({"ask report 0"}));
    QFile saved(m_profile->filePath("BugReport.txt"));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(saved.readAll());
    QVERIFY(text.contains("Can not find folder id"));
    QVERIFY(!text.contains("Computer name"));
}

// The lamp needs all three at once: a run started by the timer, the setting switched on and at
// least one unread message. Each "false" row takes away one of them.
void TestAppController::lampAfterAutomaticRun_data()
{
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<bool>("flashLed");
    QTest::addColumn<int>("unread");
    QTest::addColumn<bool>("lamp");
    QTest::newRow("automatic run brought mail") << true << true << 3 << true;
    QTest::newRow("no unread mail") << true << true << 0 << false;
    QTest::newRow("lamp not wanted") << true << false << 3 << false;
    QTest::newRow("run from the menu") << false << true << 3 << false;
}

void TestAppController::lampAfterAutomaticRun()
{
    QFETCH(bool, automatic);
    QFETCH(bool, flashLed);
    QFETCH(int, unread);
    QFETCH(bool, lamp);
    m_settings.Receive.FlashLed = flashLed;
    m_rec.unread = unread;
    AppController controller(m_rec, m_settings);
    controller.setDataModule(&m_rec);
    controller.Start();
    controller.mainTimerTick();
    // The first tick was spent on start-up, so this second one starts the automatic run.
    // SendReceive stands for the menu command.
    if (automatic)
        controller.mainTimerTick();
    else
        controller.SendReceive(true, true);
    controller.transferMessage(201, 0); // any other code changes nothing
    QVERIFY(!controller.lampTimer().isActive());
    controller.transferMessage(AppController::TransferFinishedCode, 0);
    QCOMPARE(controller.lampTimer().isActive(), lamp);
    // The end of a run clears the mark even when the lamp stays off, so it does not carry over to
    // the next run.
    QVERIFY(!controller.automaticRunPending());
    if (!lamp)
        return;

    m_rec.calls.clear();
    controller.lampTimerTick();
    controller.lampTimerTick();
    controller.lampTimerTick();
    // The second digit says the lamp is in use, the first whether it is lit. Each tick switches
    // the phase, beginning with dark.
    QCOMPARE(m_rec.calls, QStringList({"lamp 0 1", "lamp 1 1", "lamp 0 1"}));
    controller.FlashOff();
    QVERIFY(!controller.lampTimer().isActive());
    // FlashOff leaves the lamp dark and no longer in use.
    QCOMPARE(m_rec.calls.last(), QStringLiteral("lamp 0 0"));
}

void TestAppController::manualRunsUseTheSettings()
{
    m_settings.Receive.PreviewMail = true;
    m_settings.General.ShowDownloadStatus = false;
    AppController controller(m_rec, m_settings);
    controller.setDataModule(&m_rec);
    controller.SendReceive(true, true);
    controller.SendReceive(true, false);
    controller.SendReceive(false, true);
    controller.PreviewMail();
    // The three SendReceive calls take preview first and the hidden status from the settings.
    // PreviewMail only receives, sets preview only instead of preview first, and shows the status
    // although the setting is off.
    QCOMPARE(m_rec.calls, QStringList({"transfer 11010", "transfer 10010", "transfer 01010", "transfer 01101"}));
    QVERIFY(!controller.automaticRunPending());
}

void TestAppController::exitStopsRunBeforeEmptyingDeleted_data()
{
    QTest::addColumn<bool>("emptyDeleted");
    QTest::addColumn<QStringList>("calls");
    QTest::newRow("empty Deleted Items") << true << QStringList{"stop run", "empty deleted"};
    QTest::newRow("keep Deleted Items") << false << QStringList{"stop run"};
}

// The stop is requested even though the recorder's transferRunning answers false. It must come
// before the emptying, and the interval timer must be off afterwards so that no new run begins.
void TestAppController::exitStopsRunBeforeEmptyingDeleted()
{
    QFETCH(bool, emptyDeleted);
    QFETCH(QStringList, calls);
    m_settings.General.EmptyDeletedOnExit = emptyDeleted;
    m_settings.Receive.DownloadOnInterval = true;
    AppController controller(m_rec, m_settings);
    controller.setDataModule(&m_rec);
    controller.Start();
    controller.mainTimerTick();
    m_rec.calls.clear();
    controller.Exit();
    QCOMPARE(m_rec.calls, calls);
    QVERIFY(!controller.mainTimer().isActive());
}

// Without setDataModule, ticks, SendReceive and Exit must all come through without a store. The
// automatic mark has to stay clear as well, since no run was begun that could end and clear it.
void TestAppController::withoutStoreNothingStarts()
{
    m_settings.Receive.DownloadOnInterval = true;
    AppController controller(m_rec, m_settings);
    controller.Start();
    controller.mainTimerTick();
    controller.mainTimerTick();
    controller.SendReceive(true, true);
    controller.Exit();
    QVERIFY(!m_rec.calls.join(' ').contains("transfer"));
    QVERIFY(!controller.automaticRunPending());
}

QTEST_GUILESS_MAIN(TestAppController)
#include "tst_appcontroller.moc"
