// The find window driven as a person does: conditions typed, Find clicked, and what
// "Search result" holds afterwards.
#include "SearchFixture.h"

#include "search/MailIndexer.h"
#include "search/ui/FindWindow.h"
#include "search/ui/SearchActions.h"
#include "shell/ui/MainWindow.h"
#include "shell/SysVar.h"
#include "store/ui/FolderItems.h"
#include "store/ui/SelectFolders.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeView>

namespace {

// Answers the next message box with OK once it shows, and keeps its text.
void answerFindBox(QString *text)
{
    // A modal box runs its own event loop and holds up the click that opened it, so this has to be
    // called before that click. The timer then fires inside the box's loop. The string is written
    // later through the pointer and must outlive the box.
    auto *poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, text] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // Nothing modal yet, or something other than a message box: try again at the next tick.
        if (!box || !box->isVisible())
            return;
        // The lambda runs from the timer's own signal, so the timer may only be deleted later, by
        // the event loop.
        poll->deleteLater();
        *text = box->text();
        box->button(QMessageBox::Ok)->click();
    });
    poll->start();
}

// In the next folder chooser: presses Clear when asked, checks the given folders with the
// space key, keeps what was checked on opening, and presses OK.
void answerFolderChooser(QList<int> check, bool clear, QString *caption, QList<int> *checkedOnOpening)
{
    // Works like answerFindBox() and must also be called before the click that opens the chooser.
    // The lambda copies its captures because this function has returned by the time it runs; the
    // two output pointers must stay valid until then.
    auto *poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, poll, [=] {
        auto *chooser = qobject_cast<TfrmSelectFolders *>(QApplication::activeModalWidget());
        if (!chooser || !chooser->isVisible())
            return;
        poll->deleteLater();
        *caption = chooser->windowTitle();
        *checkedOnOpening = chooser->checkedFolders();
        // Clearing comes before the checking below, otherwise it would undo it.
        if (clear)
            QTest::mouseClick(chooser->findChild<QPushButton *>("btnClear"), Qt::LeftButton);
        auto *tree = chooser->findChild<QTreeView *>("vstFolders");
        const auto *model = static_cast<QStandardItemModel *>(tree->model());
        tree->setFocus();
        // Space toggles a box, so a folder that was already checked on opening would be unchecked
        // here.
        for (const int id : check) {
            tree->setCurrentIndex(FolderItems::Find(*model, id)->index());
            QTest::keyClick(tree, Qt::Key_Space);
        }
        QTest::mouseClick(chooser->findChild<QPushButton *>("btnOK"), Qt::LeftButton);
    });
    poll->start();
}

} // namespace

// Drives real widgets, found by object name, with key and mouse events. Searches end some time
// after the click, so the tests wait on the result label or on the folder opened before they look
// into "Search result".
class TestFindWindow : public QObject
{
    Q_OBJECT

private slots:
    void findFillsSearchResult_data();
    void findFillsSearchResult();
    void noConditionsAndBadPattern();
    void foldersChosenByCheckBoxes();
    void mainWindowFindAndSearchBox();
};

// Both rows share one set of expectations: the index may change how a search is done, not what it
// finds or reports.
void TestFindWindow::findFillsSearchResult_data()
{
    QTest::addColumn<bool>("withIndex");
    QTest::newRow("reading every file") << false;
    QTest::newRow("through the index") << true;
}

void TestFindWindow::findFillsSearchResult()
{
    QFETCH(bool, withIndex);
    SearchFixture store;
    Settings settings;
    std::unique_ptr<MailIndexer> indexer;
    if (withIndex) {
        indexer = std::make_unique<MailIndexer>(*store.dm);
        // The spy is connected before Start(), so the signal cannot slip by unseen.
        QSignalSpy ready(indexer.get(), &MailIndexer::ready);
        indexer->Start();
        QVERIFY(ready.wait(10000));
    }
    QList<int> opened;
    // The callback stands in for the main window and records which folders it is asked to open.
    auto *window = new TfrmFind(*store.dm, settings, indexer.get(), [&opened](int id) { opened << id; });
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));

    auto *message = window->findChild<QLineEdit *>("edMessage");
    QVERIFY(message);
    message->setFocus();
    QTest::keyClicks(message, "TWIN BODY");
    QTest::mouseClick(window->findChild<QPushButton *>("btnFind"), Qt::LeftButton);
    auto *result = window->findChild<QLabel *>("lblResult");
    // The label stays empty until the search is done; the macro keeps the event loop running
    // meanwhile.
    QTRY_VERIFY_WITH_TIMEOUT(!result->text().isEmpty(), 10000);
    // The time taken varies, so only the text around it is compared. All eight messages count as
    // searched with the index too.
    QVERIFY2(result->text().startsWith("Searched 8 mails in "), qPrintable(result->text()));
    QVERIFY(result->text().endsWith("Found 2"));

    const int searchResult = store.folder(RequiredFolderKind::SearchResult);
    // The folder is opened exactly once for one search.
    QCOMPARE(opened, QList<int>{searchResult});
    const QList<MailRow> links = store.dm->folderMessages(searchResult);
    QCOMPARE(links.size(), 2);
    QSet<QString> targets;
    for (const MailRow &link : links)
        targets << store.dm->ReadSearchResultLink(link.mailFile);
    QCOMPARE(targets.size(), 2);
    // Once finished, the window is back in its idle state: Find can be pressed again and Cancel is
    // hidden.
    QVERIFY(window->findChild<QPushButton *>("btnFind")->isEnabled());
    QVERIFY(!window->findChild<QPushButton *>("btnCancel")->isVisible());
    window->close();
}

// One window goes through three clicks on Find: no conditions, a good pattern, then a bad one. The
// two links left by the second click are what the third must not disturb.
void TestFindWindow::noConditionsAndBadPattern()
{
    SearchFixture store;
    Settings settings;
    auto *window = new TfrmFind(*store.dm, settings, nullptr, {});
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto *find = window->findChild<QPushButton *>("btnFind");

    QString said;
    // Set up before the click, because the click does not return until the box is answered.
    answerFindBox(&said);
    QTest::mouseClick(find, Qt::LeftButton);
    QTRY_COMPARE(said, QString("There are no search conditions."));

    auto *subject = window->findChild<QLineEdit *>("edSubject");
    QTest::keyClicks(subject, "re:");
    QTest::mouseClick(find, Qt::LeftButton);
    auto *result = window->findChild<QLabel *>("lblResult");
    QTRY_VERIFY_WITH_TIMEOUT(result->text().endsWith("Found 2"), 10000);
    const int searchResult = store.folder(RequiredFolderKind::SearchResult);
    QCOMPARE(store.dm->folderMessages(searchResult).size(), 2);

    // A pattern that does not compile leaves the last result where it was.
    QTest::keyClicks(subject, "(");
    // The field now reads "re:(", an unclosed group. Emptying the string makes sure that the text
    // checked next comes from the second box.
    said.clear();
    answerFindBox(&said);
    QTest::mouseClick(find, Qt::LeftButton);
    QTRY_VERIFY(said.startsWith("Invalid regular expression"));
    // Still the two links of the "re:" search: the pattern has to be rejected before the folder is
    // emptied.
    QCOMPARE(store.dm->folderMessages(searchResult).size(), 2);
    QVERIFY(find->isEnabled());
    window->close();
}

void TestFindWindow::foldersChosenByCheckBoxes()
{
    SearchFixture store;
    Settings settings;
    auto *window = new TfrmFind(*store.dm, settings, nullptr, {});
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto *folders = window->findChild<QLineEdit *>("edFolder");
    QCOMPARE(folders->text(), QString("<All folders>"));
    auto *browse = window->findChild<QPushButton *>("btnBrowse");
    const int quarantine = store.folder(RequiredFolderKind::Quarantine);

    QString caption;
    QList<int> checkedOnOpening;
    // Work is checked before Quarantine, the reverse of their order in the tree, so the text of
    // the field shows which order is used.
    answerFolderChooser({store.work, quarantine}, false, &caption, &checkedOnOpening);
    QTest::mouseClick(browse, Qt::LeftButton);
    QTRY_COMPARE(caption, QString("Select folders"));
    // While the field says all folders, the chooser opens with nothing checked.
    QCOMPARE(checkedOnOpening, QList<int>{});
    // In tree order, whatever order they were checked in.
    QTRY_COMPARE(folders->text(), QString("Quarantine; Work; "));

    QTest::keyClicks(window->findChild<QLineEdit *>("edMessage"), "twin body");
    QTest::mouseClick(window->findChild<QPushButton *>("btnFind"), Qt::LeftButton);
    auto *result = window->findChild<QLabel *>("lblResult");
    QTRY_VERIFY_WITH_TIMEOUT(!result->text().isEmpty(), 10000);
    // The three messages are those in Work; Quarantine adds none. The other "Twin" lies outside
    // both folders, which leaves one hit.
    QVERIFY2(result->text().startsWith("Searched 3 mails in "), qPrintable(result->text()));
    QVERIFY(result->text().endsWith("Found 1"));
    const QList<MailRow> links = store.dm->folderMessages(store.folder(RequiredFolderKind::SearchResult));
    QCOMPARE(links.size(), 1);
    QVERIFY(store.dm->ReadSearchResultLink(links[0].mailFile).startsWith(store.dm->folderDirectory(store.work)));

    // Opened again, the chooser shows the folders checked; Clear and OK mean every folder.
    answerFolderChooser({}, true, &caption, &checkedOnOpening);
    QTest::mouseClick(browse, Qt::LeftButton);
    QTRY_COMPARE(folders->text(), QString("<All folders>"));
    // The extra parentheses keep the comma in the braces from splitting the macro's arguments.
    QCOMPARE(checkedOnOpening, (QList<int>{quarantine, store.work}));
    window->close();
}

// Checks what installFind() adds to the main window: the menu action, the search box, and the
// indexer that answers the box.
void TestFindWindow::mainWindowFindAndSearchBox()
{
    SearchFixture store;
    FreshProfile profile;
    Settings settings = settingsFor(profile);
    TfrmMain frmMain(settings);
    QList<int> opened;
    MailIndexer *indexer = installFind(frmMain, *store.dm, settings, [&opened](int id) { opened << id; });
    frmMain.show();

    // Each "Find mail in folders" opens a window of its own.
    QAction *find = frmMain.findChild<QAction *>("acFind");
    QVERIFY(find->isEnabled());
    find->trigger();
    find->trigger();
    int windows = 0;
    // Only visible windows count, so one closed by an earlier test but not yet deleted does no
    // harm.
    for (QWidget *widget : QApplication::topLevelWidgets())
        windows += qobject_cast<TfrmFind *>(widget) && widget->isVisible() ? 1 : 0;
    QCOMPARE(windows, 2);

    // Typing starts only when the index is complete, so the search cannot miss a message that is
    // not indexed yet.
    QTRY_VERIFY_WITH_TIMEOUT(indexer->isReady(), 10000);
    auto *box = frmMain.findChild<QLineEdit *>("edQuickSearch");
    QVERIFY(box);
    box->setFocus();
    // No Return and no button: typing alone must start the search.
    QTest::keyClicks(box, "pineapple");
    const int searchResult = store.folder(RequiredFolderKind::SearchResult);
    QTRY_COMPARE_WITH_TIMEOUT(opened, QList<int>{searchResult}, 10000);
    const QList<MailRow> links = store.dm->folderMessages(searchResult);
    QCOMPARE(links.size(), 1);
    QCOMPARE(links[0].subject, QString("Photos"));
}

// Widgets need a QApplication, which this macro creates.
QTEST_MAIN(TestFindWindow)
#include "tst_findwindow.moc"
