/*
 * Builds the main window on fresh settings and drives it from outside: actions and labels are
 * looked up by object name, actions are triggered, and the effects are read back from the
 * settings, the status labels, the hooks and the controller. Slots that need a window create their
 * own, so nothing carries over between them. The window works on the test's m_settings, so values
 * that shape its start are set before it is constructed, and hooks are followed by updateActions
 * before an action is triggered.
 */
#include "shell/AppController.h"
#include "shell/SysVar.h"
#include "shell/ui/MainWindow.h"
#include "shell/ui/TrayIcon.h"

#include <QAction>
#include <QLabel>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

class TestMainWindow : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void actionsUnderTheirNames_data();
    void actionsUnderTheirNames();
    void everyActionIsReachable();
    void placement();
    void workOfflineShowsInStatusBar();
    void actionsWaitForTheirWindows();
    void composerKinds_data();
    void composerKinds();
    void flashOffAppearsWithTheLamp();
    void trayTexts_data();
    void trayTexts();

private:
    QTemporaryDir m_profile;
    Settings m_settings;
};

// QtTest calls this before each test function and again before each data row, so a changed
// WorkOffLine or htmlEditorIsDefault cannot leak into the next one. The temporary folder itself is
// shared, as it lives as long as the test object.
void TestMainWindow::init()
{
    m_settings = Settings{};
    m_settings.profileFolder = m_profile.path() + u'/';
}

void TestMainWindow::actionsUnderTheirNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::newRow("acNewMail") << "acNewMail" << "New mail message";
    QTest::newRow("actNewMailHTML") << "actNewMailHTML" << "New HTML mail";
    // Has the same caption as acNewMail, so only the object name tells the two apart;
    // composerKinds shows how they differ in effect.
    QTest::newRow("TBXItem2") << "TBXItem2" << "New mail message";
    QTest::newRow("acFind") << "acFind" << "Find mail in folders";
    QTest::newRow("acImport") << "acImport" << "Import...";
    QTest::newRow("acBackup") << "acBackup" << "Backup...";
    QTest::newRow("acRestore") << "acRestore" << "Restore backup...";
    QTest::newRow("acShowFolders") << "acShowFolders" << "Show folders";
    QTest::newRow("acPreviewMail") << "acPreviewMail" << "Preview mail on server";
    QTest::newRow("acWorkOffline") << "acWorkOffline" << "Work offline";
    QTest::newRow("acExit") << "acExit" << "Exit";
    QTest::newRow("acSendReceive") << "acSendReceive" << "Send and Receive";
    QTest::newRow("acSend") << "acSend" << "Send";
    QTest::newRow("acReceive") << "acReceive" << "Receive";
    QTest::newRow("acAccounts") << "acAccounts" << "Accounts";
    QTest::newRow("acOptions") << "acOptions" << "Options";
    QTest::newRow("acAddressBook") << "acAddressBook" << "Address book";
    QTest::newRow("acRules") << "acRules" << "Rules";
    QTest::newRow("acOptDb") << "acOptDb" << "Optimize Database";
    QTest::newRow("actRebuildDb") << "actRebuildDb" << "Rebuild database";
    QTest::newRow("acBlacklistCheck") << "acBlacklistCheck" << "Blacklist check";
    QTest::newRow("acHelp") << "acHelp" << "Help";
    QTest::newRow("acAbout") << "acAbout" << "About Korvo Mail...";
    QTest::newRow("acFlashOff") << "acFlashOff" << "Flash off";
}

void TestMainWindow::actionsUnderTheirNames()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    TfrmMain window(m_settings);
    const QList<QAction *> found = window.findChildren<QAction *>(name);
    // Catches a missing action as well as a name used twice, and keeps first() from being called
    // on an empty list.
    QCOMPARE(found.size(), 1);
    QCOMPARE(found.first()->text(), caption);
}

void TestMainWindow::everyActionIsReachable()
{
    // Each action is on a menu or the toolbar, so a person can reach it.
    TfrmMain window(m_settings);
    QList<QAction *> reachable;
    // The search is recursive, so entries of submenus below the menu bar count as reachable too.
    for (QMenu *menu : window.menuBar()->findChildren<QMenu *>())
        reachable += menu->actions();
    for (QToolBar *toolbar : window.findChildren<QToolBar *>())
        reachable += toolbar->actions();
    QStringList menus;
    // An ampersand in a caption only marks the mnemonic letter, so "&File" and "File" count as the
    // same menu.
    for (QAction *menu : window.menuBar()->actions())
        menus << menu->text().remove(u'&');
    QCOMPARE(menus, QStringList({"File", "Tools", "Actions", "Help"}));
    // Looking at direct children only leaves out actions that menus and toolbars own themselves,
    // such as their separators.
    for (QAction *action : window.findChildren<QAction *>(Qt::FindDirectChildrenOnly)) {
        if (!action->objectName().isEmpty())
            QVERIFY2(reachable.contains(action), qPrintable(action->objectName()));
    }
    QVERIFY(window.findChild<QAction *>("tbxFlash"));
    QVERIFY(window.findChild<QLabel *>("stPanel1"));
    QVERIFY(window.findChild<QLabel *>("stPanel2"));
}

void TestMainWindow::placement()
{
    // The window is never shown here, so its size and position must already be set by the
    // constructor.
    TfrmMain window(m_settings);
    QCOMPARE(window.height(), TfrmMain::FixedHeight);
    QCOMPARE(window.pos(), QPoint(2, 2));
    QCOMPARE(window.objectName(), QStringLiteral("frmMain"));
}

void TestMainWindow::workOfflineShowsInStatusBar()
{
    m_settings.General.WorkOffLine = true;
    TfrmMain window(m_settings);
    auto *action = window.findChild<QAction *>("acWorkOffline");
    auto *panel = window.findChild<QLabel *>("stPanel2");
    QVERIFY(action->isChecked());
    QCOMPARE(panel->text(), QStringLiteral("Offline"));
    // trigger() flips the check mark, and the change must arrive in the same m_settings object the
    // test holds: true at the start, false after the first trigger, true again after the second.
    action->trigger();
    QVERIFY(!m_settings.General.WorkOffLine);
    QCOMPARE(panel->text(), QString());
    action->trigger();
    QVERIFY(m_settings.General.WorkOffLine);
    QCOMPARE(panel->text(), QStringLiteral("Offline"));
}

void TestMainWindow::actionsWaitForTheirWindows()
{
    TfrmMain window(m_settings);
    const auto enabled = [&window](const char *name) {
        return window.findChild<QAction *>(QLatin1String(name))->isEnabled();
    };
    // No store and no windows of other parts yet: nothing pretends to work.
    for (const char *name : {"acSendReceive", "acPreviewMail", "acAccounts", "acShowFolders", "acNewMail"})
        QVERIFY2(!enabled(name), name);
    for (const char *name : {"acExit", "acAbout", "acWorkOffline"})
        QVERIFY2(enabled(name), name);

    int shown = 0;
    window.hooks().showFolders = [&shown] { ++shown; };
    // The new hook has to be taken into account before the action is used: trigger() does nothing
    // on a disabled action, and shown would stay 0.
    window.updateActions();
    QVERIFY(enabled("acShowFolders"));
    window.findChild<QAction *>("acShowFolders")->trigger();
    QCOMPARE(shown, 1);
}

void TestMainWindow::composerKinds_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("htmlDefault");
    QTest::addColumn<int>("kind");
    const int plain = int(IWindowFactory::Composer::Plain);
    const int html = int(IWindowFactory::Composer::Html);
    // In this row and the next, the default is the opposite of the expected kind, which proves
    // that these two actions ignore the setting. Only TBXItem2 follows it.
    QTest::newRow("acNewMail") << "acNewMail" << true << plain;
    QTest::newRow("actNewMailHTML") << "actNewMailHTML" << false << html;
    QTest::newRow("TBXItem2, plain default") << "TBXItem2" << false << plain;
    QTest::newRow("TBXItem2, html default") << "TBXItem2" << true << html;
}

void TestMainWindow::composerKinds()
{
    QFETCH(QString, action);
    QFETCH(bool, htmlDefault);
    QFETCH(int, kind);
    m_settings.htmlEditorIsDefault = htmlDefault;
    TfrmMain window(m_settings);
    QList<int> opened;
    window.hooks().openComposer = [&opened](IWindowFactory::Composer k, ComposeMode mode,
                                            const QString &text) {
        // A failed check in here returns from the lambda only, not from the test. The kind is then
        // not recorded, so the comparison at the end fails as well.
        QCOMPARE(int(mode), int(ComposeMode::NewMessage));
        QVERIFY(text.isEmpty());
        opened << int(k);
    };
    window.updateActions();
    window.findChild<QAction *>(action)->trigger();
    // Comparing the whole list also catches a hook that was called twice or not at all.
    QCOMPARE(opened, QList<int>{kind});
}

void TestMainWindow::flashOffAppearsWithTheLamp()
{
    TfrmMain window(m_settings);
    auto *flashOff = window.findChild<QAction *>("acFlashOff");
    QVERIFY(!flashOff->isVisible());
    window.showLampPhase(true, true);
    QVERIFY(flashOff->isVisible());
    flashOff->trigger();
    QVERIFY(!flashOff->isVisible());
    // Switching the flash off has to stop the timer as well as hide the action.
    QVERIFY(!window.controller().lampTimer().isActive());
}

void TestMainWindow::trayTexts_data()
{
    QTest::addColumn<int>("unread");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("hint");
    QTest::newRow("none") << 0 << "" << "Korvo Mail";
    QTest::newRow("one") << 1 << "1" << "Korvo Mail: You have 1 unread mails in the inbox.";
    // The number stops at 99 while the hint keeps the true count: 100 gives "99" on the icon and
    // "100 unread mails" in the hint. With 0 the number is empty and the hint is just the program
    // name.
    QTest::newRow("99") << 99 << "99" << "Korvo Mail: You have 99 unread mails in the inbox.";
    QTest::newRow("100 shows 99") << 100 << "99" << "Korvo Mail: You have 100 unread mails in the inbox.";
    QTest::newRow("5000 shows 99") << 5000 << "99" << "Korvo Mail: You have 5000 unread mails in the inbox.";
}

void TestMainWindow::trayTexts()
{
    QFETCH(int, unread);
    QFETCH(QString, number);
    QFETCH(QString, hint);
    // Both functions are static, so the texts can be checked without a tray icon or a system tray.
    QCOMPARE(KorvoTrayIcon::numberText(unread), number);
    QCOMPARE(KorvoTrayIcon::hintText(unread), hint);
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
