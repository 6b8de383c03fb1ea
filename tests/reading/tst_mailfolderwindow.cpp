// The folder window and the folder tree window driven as a person does: the keyboard moves
// through the list and the preview follows, Delete and drops move the messages in the store.
#include "store/StoreFixture.h"

#include "reading/ui/MailFolderWindow.h"
#include "shell/SysVar.h"
#include "store/MailListModel.h"
#include "store/ui/FolderItems.h"
#include "store/ui/FoldersWindow.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QTimer>
#include <QLabel>
#include <QApplication>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTreeView>

// Each test gets a new store from init() and builds its windows as locals, so they are gone before
// cleanup() drops the store they work on.
class TestMailFolderWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void keyboardPreviewAndDelete();
    void dropOnFolderTreeMoves();
    void filterShowsMatchingRows();
    void sortColumnIsKept();
    void emptyFolder();
    void answerKeys_data();
    void answerKeys();

private:
    // Five unread messages, the newest last: "Body of message 0" to "... 4".
    void fill()
    {
        // The dates run from 1 to 5 July, which makes m_ids[4] the newest. A single digit per
        // subject also matters: with ten or more messages the filter text "message 1" would match
        // "Message 10" too.
        for (int i = 0; i < 5; ++i) {
            const QByteArray n = QByteArray::number(i);
            const QByteArray raw = "From: Sender " + n + " <s" + n + "@example.org>\r\n"
                                   "To: Bob <bob@example.org>\r\n"
                                   "Subject: Message " + n + "\r\n"
                                   "Date: Tue, " + QByteArray::number(i + 1) + " Jul 2003 10:52:37 +0200\r\n"
                                   "\r\nBody of message " + n + "\r\n";
            // Ids are collected in storing order, so m_ids[i] belongs to "Message i" whatever
            // order the list shows.
            m_ids << m_store->dm->StoreMessage(raw, m_store->inbox(), MailStatus::Unread, 0);
        }
    }

    // Looks the view up by object name. The result is null if that name changes in the window, and
    // the tests use it unchecked.
    QTreeView *grid(TfrmMailFolder2 &window) { return window.findChild<QTreeView *>("gridMail"); }
    QString previewText(TfrmMailFolder2 &window)
    {
        return window.findChild<QPlainTextEdit *>("memoText")->toPlainText();
    }

    std::unique_ptr<StoreFixture> m_store;
    // One directory for the whole run: init() renews the store and the settings but points the
    // settings at this same folder.
    QTemporaryDir m_profile;
    Settings m_settings;
    QList<qint64> m_ids;
};

void TestMailFolderWindow::init()
{
    m_store = std::make_unique<StoreFixture>();
    // Starts again from default settings, so a value changed through one test's window does not
    // reach the next test by this object.
    m_settings = Settings();
    m_settings.profileFolder = m_profile.path() + '/';
    m_ids.clear();
}

void TestMailFolderWindow::cleanup()
{
    m_store.reset();
}

// Follows the unread counts through one key press and one deletion. Five start unread, leaving
// message 4 makes it four, and deleting the still unread message 3 leaves three in the Inbox and
// one in Deleted Items.
void TestMailFolderWindow::keyboardPreviewAndDelete()
{
    fill();
    TDM1 &dm = *m_store->dm;
    TfrmMailFolder2 window(dm, m_settings, m_store->inbox());
    window.show();
    // Key presses need an active window, so being merely exposed would not be enough here.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QCOMPARE(window.windowTitle(), QString(" Folder [Inbox]"));
    // The newest message is focused and, once the list is still, previewed.
    QCOMPARE(window.model().messageId(grid(window)->currentIndex().row()), m_ids[4]);
    // The preview comes after a delay, so this polls instead of comparing at once.
    QTRY_VERIFY(previewText(window).contains("Body of message 4"));

    // The list runs from newest to oldest, so Down goes from message 4 to message 3.
    QTest::keyClick(grid(window), Qt::Key_Down);
    QTRY_VERIFY(previewText(window).contains("Body of message 3"));
    QCOMPARE(window.shownMessage(), m_ids[3]);
    // The message the focus left is read (MailView/MarkReadNext), the focused one not yet.
    QCOMPARE(dm.StatusOfRecord(m_ids[4]) & MailStatus::Unread, 0);
    // Showing message 3 in the preview has not marked it read. That happens when the focus leaves
    // it.
    QCOMPARE(dm.StatusOfRecord(m_ids[3]) & MailStatus::Unread, MailStatus::Unread);
    QCOMPARE(dm.folderById(m_store->inbox())->UnreadMails, 4);

    // Delete moves it to Deleted Items, and the focus goes to the row above.
    QTest::keyClick(grid(window), Qt::Key_Delete);
    const int deletedItems = m_store->folder(RequiredFolderKind::DeletedItems);
    // The id stays the same through the move, and the message can still be found by it.
    const std::optional<MailRow> moved = dm.LocateMessage(m_ids[3]);
    QVERIFY(moved);
    QCOMPARE(moved->folderId, deletedItems);
    // The file has to move along with the record: it must exist in the new folder's directory, and
    // the count below shows that the Inbox has one fewer.
    QVERIFY(QFile::exists(dm.folderDirectory(deletedItems) + moved->mailFile));
    QCOMPARE(QDir(dm.folderDirectory(m_store->inbox())).entryList({"*.kvf"}, QDir::Files).size(), 4);
    QCOMPARE(dm.folderById(deletedItems)->UnreadMails, 1);
    QCOMPARE(dm.folderById(m_store->inbox())->UnreadMails, 3);
    QCOMPARE(window.model().rowCount(), 4);
    // Message 3 was in the second row, so the row above it is message 4, the one that was left
    // before.
    QCOMPARE(window.model().messageId(grid(window)->currentIndex().row()), m_ids[4]);
    QTRY_VERIFY(previewText(window).contains("Body of message 4"));
    QCOMPARE(window.findChild<QLabel *>("lblFrom")->text(), QString("Sender 4 <s4@example.org>"));
    QCOMPARE(window.findChild<QLabel *>("lblTo")->text(), QString("Bob <bob@example.org>"));
    m_store->verifyStore();
}

void TestMailFolderWindow::dropOnFolderTreeMoves()
{
    fill();
    TDM1 &dm = *m_store->dm;
    // The folder is created before the tree window is built, so that its item is there to be found
    // and dropped on.
    const int work = dm.EnsureFolder("Work\\");
    TfrmMailFolder2 window(dm, m_settings, m_store->inbox());
    TfrmFolders folders(dm);
    window.show();
    folders.show();
    QVERIFY(QTest::qWaitForWindowExposed(&folders));

    // Shift+Down selects the two newest messages; they are dragged onto "Work".
    grid(window)->setFocus();
    // Starting from message 4 this adds message 3 to the selection and moves the focus there.
    QTest::keyClick(grid(window), Qt::Key_Down, Qt::ShiftModifier);
    const QModelIndexList selected = grid(window)->selectionModel()->selectedRows();
    QCOMPARE(selected.size(), 2);
    // Extending the selection leaves the preview as it was.
    QTest::qWait(TfrmMailFolder2::PreviewDelayMs + 200);
    // The wait above is longer than the preview delay, so a preview started by the extended
    // selection would have replaced message 4 by now.
    QCOMPARE(window.shownMessage(), m_ids[4]);
    // mimeData() hands its object to the caller. The drag events below carry just the raw pointer,
    // so it has to outlive them.
    const std::unique_ptr<QMimeData> drag(window.model().mimeData(selected));

    auto *tree = folders.findChild<QTreeView *>("vstFolders");
    // The cast holds as long as the tree shows the item model directly. With a proxy model in
    // between it would be wrong.
    const auto *model = static_cast<QStandardItemModel *>(tree->model());
    const QModelIndex target = FolderItems::Find(*model, work)->index();
    const QModelIndex inbox = FolderItems::Find(*model, m_store->inbox())->index();
    const QPoint inboxPoint = tree->visualRect(inbox).center();
    // The events go to the viewport because that is where an item view receives drag and drop.
    // Entering is accepted over any spot, even the messages' own folder, since the pointer may
    // still move to a valid target.
    QDragEnterEvent enter(inboxPoint, Qt::MoveAction, drag.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &enter);
    QVERIFY(enter.isAccepted());
    // The same drag over the folder the messages are already in must be refused, as nothing would
    // move.
    QDragMoveEvent ontoOwnFolder(inboxPoint, Qt::MoveAction, drag.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &ontoOwnFolder);
    QVERIFY(!ontoOwnFolder.isAccepted());

    const QPoint targetPoint = tree->visualRect(target).center();
    QDragMoveEvent ontoTarget(targetPoint, Qt::MoveAction, drag.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &ontoTarget);
    QVERIFY(ontoTarget.isAccepted());
    // Sent directly to the viewport, so the move is done by the time sendEvent() returns and the
    // store can be checked at once.
    QDropEvent drop(targetPoint, Qt::MoveAction, drag.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &drop);
    QVERIFY(drop.isAccepted());
    QCOMPARE(dm.LocateMessage(m_ids[4])->folderId, work);
    QCOMPARE(dm.LocateMessage(m_ids[3])->folderId, work);
    QCOMPARE(dm.LocateMessage(m_ids[2])->folderId, m_store->inbox());
    QCOMPARE(window.model().rowCount(), 3);
    // Both indexes were taken before the drop. Reading new counts through them relies on the drop
    // updating the items in place and not rebuilding the tree. The five unread messages are now
    // split two and three.
    QCOMPARE(target.data(FolderItems::UnreadRole).toInt(), 2);
    QCOMPARE(inbox.data(FolderItems::UnreadRole).toInt(), 3);
    m_store->verifyStore();

    // "Reset unread" on the focused folder.
    tree->setCurrentIndex(FolderItems::Find(*model, work)->index());
    folders.findChild<QAction *>("acTest")->trigger();
    QCOMPARE(dm.folderById(work)->UnreadMails, 0);
    // A folder made by the user can be deleted, while the Inbox can be neither deleted nor
    // renamed. The actions have to follow the current item.
    QVERIFY(folders.findChild<QAction *>("acDelete")->isEnabled());
    tree->setCurrentIndex(FolderItems::Find(*model, m_store->inbox())->index());
    QVERIFY(!folders.findChild<QAction *>("acDelete")->isEnabled());
    QVERIFY(!folders.findChild<QAction *>("acRename")->isEnabled());
}

void TestMailFolderWindow::filterShowsMatchingRows()
{
    fill();
    m_store->dm->ClearStatusBits(m_ids[1], MailStatus::Unread);
    TfrmMailFolder2 window(*m_store->dm, m_settings, m_store->inbox());
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // The dialog is answered once it is up: "Subject" containing "message 1".
    QTimer::singleShot(0, this, [] {
        // Runs inside the dialog's own event loop, because the F11 key press below does not return
        // until the dialog is closed. The timer therefore has to be set before the key is sent.
        QWidget *dialog = QApplication::activeModalWidget();
        QVERIFY(dialog);
        auto *field = dialog->findChild<QComboBox *>("cbField");
        // Choosing the field also swaps the value editor: a text field takes the line edit and
        // hides the check box, which the next two checks confirm.
        field->setCurrentIndex(3);
        QVERIFY(dialog->findChild<QLineEdit *>("edValue")->isVisible());
        QVERIFY(!dialog->findChild<QCheckBox *>("cbFlag")->isVisible());
        // Typed in lower case although the subjects say "Message", so the match has to ignore
        // case.
        QTest::keyClicks(dialog->findChild<QLineEdit *>("edValue"), "message 1");
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    QTest::keyClick(grid(window), Qt::Key_F11);
    // The dialog is closed and the filter applied when the key press returns, so there is no need
    // to poll.
    QCOMPARE(window.model().rowCount(), 1);
    QCOMPARE(window.model().messageId(0), m_ids[1]);
    QVERIFY(window.findChild<QAction *>("acFilter")->isChecked());
    // The focused message 4 was filtered out, so the preview must move to the one row left.
    QTRY_VERIFY(previewText(window).contains("Body of message 1"));
}

void TestMailFolderWindow::sortColumnIsKept()
{
    fill();
    {
        // The inner scope destroys the first window before the second is built. The sort column
        // can then reach the second one only through what the first left behind.
        TfrmMailFolder2 window(*m_store->dm, m_settings, m_store->inbox());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QHeaderView *header = grid(window)->header();
        // Ten pixels into the section, in viewport coordinates, which keeps the click off the edge
        // where a drag would resize the column.
        const QPoint subject(header->sectionViewportPosition(MailListModel::ColSubject) + 10, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, subject);
        QCOMPARE(window.model().sortColumn(), int(MailListModel::ColSubject));
        window.close();
    }
    TfrmMailFolder2 again(*m_store->dm, m_settings, m_store->inbox());
    QCOMPARE(again.model().sortColumn(), int(MailListModel::ColSubject));
}

void TestMailFolderWindow::emptyFolder()
{
    TfrmMailFolder2 window(*m_store->dm, m_settings, m_store->inbox());
    window.show();
    // Compared without polling: with no message to wait for, the notice has to be there as soon as
    // the window is shown.
    QCOMPARE(previewText(window), QString("Folder is empty"));
    bool found = false;
    // Searches the labels by their text, so the test does not depend on which one carries the item
    // count.
    for (const QLabel *label : window.findChildren<QLabel *>())
        found = found || label->text() == "0 Items";
    QVERIFY(found);
}

QTEST_MAIN(TestMailFolderWindow)
// Reply, Reply all and Forward answer the first selected message, never the one the
// preview happens to show.
void TestMailFolderWindow::answerKeys_data()
{
    // Each row names a shortcut and the signal it should cause. For the forward row the replyAll
    // column has no effect, as that signal is checked for its message id alone.
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<bool>("forward");
    QTest::addColumn<bool>("replyAll");
    QTest::newRow("reply") << QKeySequence(Qt::CTRL | Qt::Key_R) << false << false;
    QTest::newRow("reply all") << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R) << false << true;
    QTest::newRow("forward") << QKeySequence(Qt::CTRL | Qt::Key_L) << true << false;
}

void TestMailFolderWindow::answerKeys()
{
    QFETCH(QKeySequence, keys);
    QFETCH(bool, forward);
    QFETCH(bool, replyAll);
    fill();
    TfrmMailFolder2 window(*m_store->dm, m_settings, m_store->inbox());
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // The spies have to be in place before the key is pressed, as they record only what is emitted
    // after they are made.
    QSignalSpy replies(&window, &TfrmMailFolder2::replyRequested);
    QSignalSpy forwards(&window, &TfrmMailFolder2::forwardRequested);
    // Picks the second row, not the newest message focused at the start. The key follows at once,
    // before the preview delay has passed, so an answer taken from the preview would carry another
    // id.
    grid(window)->selectionModel()->setCurrentIndex(window.model().index(window.model().rowOfMessage(m_ids[3]), 0),
                                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QTest::keySequence(grid(window), keys);
    if (forward) {
        QCOMPARE(forwards.size(), 1);
        QCOMPARE(forwards.first().at(0).toLongLong(), m_ids[3]);
        // The other signal must stay silent, which catches a shortcut bound to both actions.
        QCOMPARE(replies.size(), 0);
    } else {
        QCOMPARE(replies.size(), 1);
        QCOMPARE(replies.first().at(0).toLongLong(), m_ids[3]);
        QCOMPARE(replies.first().at(1).toBool(), replyAll);
        QCOMPARE(forwards.size(), 0);
    }
}

#include "tst_mailfolderwindow.moc"
