// The folder window and the folder tree window driven as a person does: the keyboard moves
// through the list and the preview follows, Delete and drops move the messages in the store.
#include "common/StoreFixture.h"

#include "reading/ui/MailFolderWindow.h"
#include "reading/ui/PreviousCorrespondence.h"
#include "rules/Rules.h"
#include "spam/Junksift.h"
#include "shell/SysVar.h"
#include "store/MailListModel.h"
#include "store/ui/FolderItems.h"
#include "store/ui/FoldersWindow.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPrinter>
#include <QTextDocument>
#include <QToolButton>
#include <QHeaderView>
#include <QLineEdit>
#include <QTimer>
#include <QLabel>
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTreeView>

// Drives real folder windows over a store built afresh for each test, using key presses, mouse
// clicks, synthesised drag events and triggered actions, then checks the window's list and preview
// against the store's rows, files and unread counters. A test puts its messages into the store,
// builds the window on that store, acts, and waits where the window works with a delay, because
// the preview follows the focus only once the list is still. Modal dialogs block the call that
// opens them, so the helper that answers one is armed before the action. The ids in m_ids belong
// to the messages made by fill; tests using store keep their own ids.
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
    void markSelectionReadAndUnread();
    void sameCorrespondentGroup();
    void previousCorrespondence();
    void exportMessage_data();
    void exportMessage();
    void saveToFileCopiesTheMessage();
    void printsTheShownMessage();
    void executeRuleOnSelection();
    void spamCheckMarksRowsOnly();
    void moveOutOfSearchResult();
    void markThroughSearchResult();
    void largeFolderOpensOnNewestByDate();

private:
    // Five unread messages, the newest last: "Body of message 0" to "... 4".
    void fill()
    {
        // The day of the month rises with the number: message 0 is dated 1 July and message 4 is
        // dated 5 July. The list shows the newest first, so message 4 is row 0, message 0 is row
        // 4, and Key_Down goes from a message to the one numbered one lower.
        for (int i = 0; i < 5; ++i) {
            const QByteArray n = QByteArray::number(i);
            const QByteArray raw = "From: Sender " + n + " <s" + n + "@example.org>\r\n"
                                   "To: Bob <bob@example.org>\r\n"
                                   "Subject: Message " + n + "\r\n"
                                   "Date: Tue, " + QByteArray::number(i + 1) + " Jul 2003 10:52:37 +0200\r\n"
                                   "\r\nBody of message " + n + "\r\n";
            // Ids are appended in storing order, so m_ids[i] is the id of "Message i". This holds
            // only because init clears the list before each test.
            m_ids << m_store->dm->StoreMessage(raw, m_store->inbox(), MailStatus::Unread, 0);
        }
    }

    // A message from the address with the subject and text, on the given day of July 2003.
    qint64 store(int folderId, const QByteArray &from, const QByteArray &to, const QByteArray &subject, int day,
                 const QByteArray &text = "Text.", int status = 0)
    {
        // Lines end in CRLF and an empty line parts the header from the text. The default status 0
        // carries no Unread bit, so such a message counts as read; tests that check unread
        // counters pass MailStatus::Unread.
        const QByteArray raw = "From: " + from + "\r\nTo: " + to + "\r\nSubject: " + subject
                             + "\r\nDate: Tue, " + QByteArray::number(day) + " Jul 2003 10:52:37 +0200\r\n\r\n"
                             + text + "\r\n";
        return m_store->dm->StoreMessage(raw, folderId, status, 0);
    }
    // Makes the message the focused and the only selected row. The row is looked up by id, so the
    // call does not depend on the sort order. The Rows flag is needed because selectedRows reports
    // a row only when its whole width is selected, and commands such as "Mark as read" work on the
    // selection.
    void focus(TfrmMailFolder2 &window, qint64 id)
    {
        grid(window)->setFocus();
        grid(window)->selectionModel()->setCurrentIndex(
                window.model().index(window.model().rowOfMessage(id), MailListModel::ColSubject),
                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // Answers the save dialog that comes up next with the file name and filter.
    void answerSaveDialog(const QString &path, const QString &filter)
    {
        // The dialog comes up some turns of the event loop after the action.
        auto *poll = new QTimer(this);
        // The action that opens the dialog does not return until the dialog is closed, so the
        // answer has to come from a timer that fires inside the dialog's own event loop. Call this
        // helper before triggering the action; called afterwards it would never be reached.
        connect(poll, &QTimer::timeout, this, [poll, path, filter] {
            // The cast gives null both when no modal widget is up and when it is of another kind,
            // such as a message box. The timer then simply tries again at the next tick, so this
            // helper can wait side by side with answerMessageBox.
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            // The timer is stopped before the dialog is touched, so that one call answers one
            // dialog even if handling the Return key opens another event loop. It is deleted
            // later, not at once, because the running lambda belongs to its connection.
            poll->deleteLater();
            poll->stop();
            // The object names are those of Qt's own file dialog widgets, so this works with the
            // Qt dialog and not with a native one. The filter must be given exactly as the dialog
            // lists it, since findText gives -1 for a text it does not find.
            auto *types = dialog->findChild<QComboBox *>("fileTypeCombo");
            types->setCurrentIndex(types->findText(filter));
            // Not typed: the completer would offer an existing name that starts the same.
            dialog->findChild<QLineEdit *>("fileNameEdit")->setText(path);
            QTest::keyClick(dialog->findChild<QLineEdit *>("fileNameEdit"), Qt::Key_Return);
        });
        poll->start(20);
    }

    // A "Search result" link to the message, with the message's status in its name.
    qint64 addLink(qint64 real, const QString &folderPath = "Inbox\\")
    {
        // A link consists of two parts that have to agree: a small file in the "Search result"
        // folder whose content is the folder path and file name of the real message, and a row in
        // the store that stands for it. For a message in the Inbox the content is "Inbox\"
        // followed by its mailFile.
        TDM1 &dm = *m_store->dm;
        const int searchResult = m_store->folder(RequiredFolderKind::SearchResult);
        const MailRow row = *dm.LocateMessage(real);
        // File names carry the message status. The link's name is made from the status in the real
        // message's name, so an unread message gets an unread link.
        const QString linkName = dm.NewMailFileName(searchResult, StatusOfFileName(row.mailFile));
        QFile link(dm.folderDirectory(searchResult) + linkName);
        if (!link.open(QIODevice::WriteOnly))
            return -1;
        // The folder path comes from the caller and is not checked against the row. A test can
        // therefore build a link that points to a place where the message is not, by passing for
        // example "Work\" for a message in the Inbox.
        link.write((folderPath + row.mailFile).toUtf8());
        // Closing writes the buffered content to disk before the row is added, so nobody who finds
        // the row can read an empty link file.
        link.close();
        // The link's row starts as a copy of the real one, so the result list shows the same
        // sender, subject and date. Only the folder and the file name differ, and addMessageRow
        // gives back the id of the link, which is not the id of the real message.
        MailRow linkRow = row;
        linkRow.folderId = searchResult;
        linkRow.mailFile = linkName;
        return dm.addMessageRow(linkRow);
    }
    // Closes the message box that comes up next with the button and keeps its text.
    void answerMessageBox(QString *text, QMessageBox::StandardButton answer = QMessageBox::Ok)
    {
        // Works like answerSaveDialog and must also be armed before the action. The text is
        // written through the pointer when the box appears, so the caller's string has to live
        // until then; an unchanged empty string means that no box has come up yet.
        auto *poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, [poll, text, answer] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            poll->deleteLater();
            poll->stop();
            *text = box->text();
            // The text is taken before the click, since the click closes the box and its owner may
            // then destroy it. The button must be one the box really has: button gives null for a
            // standard button that was not added.
            box->button(answer)->click();
        });
        poll->start(20);
    }

    // Widgets and actions are found by object name throughout these tests. Renaming one in the
    // window makes findChild return null here, while the compiler notices nothing.
    QTreeView *grid(TfrmMailFolder2 &window) { return window.findChild<QTreeView *>("gridMail"); }
    QString previewText(TfrmMailFolder2 &window)
    {
        return window.findChild<QPlainTextEdit *>("memoText")->toPlainText();
    }

    std::unique_ptr<StoreFixture> m_store;
    std::unique_ptr<FreshProfile> m_profile;
    Settings m_settings;
    // Filled by fill alone. It stays empty in tests that store their messages one by one.
    QList<qint64> m_ids;
};

void TestMailFolderWindow::init()
{
    // QTest calls init before every test function and every data row, so no message, counter or
    // folder from one case is seen by the next.
    m_store = std::make_unique<StoreFixture>();
    // Each case its own profile: a window keeps its sort column in WinPos.ini there.
    m_profile = std::make_unique<FreshProfile>();
    m_settings = settingsFor(*m_profile);
    m_ids.clear();
}

void TestMailFolderWindow::cleanup()
{
    // QTest calls cleanup even after a failed check. The windows are local variables of the test
    // functions, so they are already gone when the store they were built on is destroyed here.
    m_store.reset();
}

// Follows one message through reading and deleting. Five messages start unread; moving the focus
// off message 4 reads it and leaves 4 unread, and deleting the still unread message 3 leaves 3 in
// the Inbox and brings 1 to Deleted Items.
void TestMailFolderWindow::keyboardPreviewAndDelete()
{
    fill();
    TDM1 &dm = *m_store->dm;
    TfrmMailFolder2 window(dm, m_settings, m_store->inbox());
    window.show();
    // Key presses depend on the window having the focus, so the test goes on only once the window
    // is active and not merely visible.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QCOMPARE(window.windowTitle(), QString(" Folder [Inbox]"));
    // The newest message is focused and, once the list is still, previewed.
    QCOMPARE(window.model().messageId(grid(window)->currentIndex().row()), m_ids[4]);
    QTRY_VERIFY(previewText(window).contains("Body of message 4"));

    QTest::keyClick(grid(window), Qt::Key_Down);
    QTRY_VERIFY(previewText(window).contains("Body of message 3"));
    QCOMPARE(window.shownMessage(), m_ids[3]);
    // The message the focus left is read (MailView/MarkReadNext), the focused one not yet.
    QCOMPARE(dm.StatusOfRecord(m_ids[4]) & MailStatus::Unread, 0);
    QCOMPARE(dm.StatusOfRecord(m_ids[3]) & MailStatus::Unread, MailStatus::Unread);
    QCOMPARE(dm.folderById(m_store->inbox())->UnreadMails, 4);

    // Delete moves it to Deleted Items, and the focus goes to the row above.
    QTest::keyClick(grid(window), Qt::Key_Delete);
    const int deletedItems = m_store->folder(RequiredFolderKind::DeletedItems);
    // The message keeps its id when it moves, which is why the old id still finds it. Its folder
    // and file name are read again from the row, as the file must be looked for under the name it
    // has now.
    const std::optional<MailRow> moved = dm.LocateMessage(m_ids[3]);
    QVERIFY(moved);
    QCOMPARE(moved->folderId, deletedItems);
    QVERIFY(QFile::exists(dm.folderDirectory(deletedItems) + moved->mailFile));
    QCOMPARE(QDir(dm.folderDirectory(m_store->inbox())).entryList({"*.kvf"}, QDir::Files).size(), 4);
    // Deleting moves the focus off message 3 as well, yet it arrives in Deleted Items unread:
    // being removed does not count as having been read.
    QCOMPARE(dm.folderById(deletedItems)->UnreadMails, 1);
    QCOMPARE(dm.folderById(m_store->inbox())->UnreadMails, 3);
    QCOMPARE(window.model().rowCount(), 4);
    QCOMPARE(window.model().messageId(grid(window)->currentIndex().row()), m_ids[4]);
    QTRY_VERIFY(previewText(window).contains("Body of message 4"));
    QCOMPARE(window.findChild<QLabel *>("lblFrom")->text(), QString("Sender 4 <s4@example.org>"));
    QCOMPARE(window.findChild<QLabel *>("lblTo")->text(), QString("Bob <bob@example.org>"));
    m_store->verifyStore();
}

// A real drag would run in the platform's own loop, so the test sends the events itself in the
// order Qt would: enter, move, drop. Both windows stand on the same store, so a drop on the tree
// has to show in the message list without the test refreshing it.
void TestMailFolderWindow::dropOnFolderTreeMoves()
{
    fill();
    TDM1 &dm = *m_store->dm;
    const int work = dm.EnsureFolder("Work\\");
    TfrmMailFolder2 window(dm, m_settings, m_store->inbox());
    TfrmFolders folders(dm);
    window.show();
    folders.show();
    QVERIFY(QTest::qWaitForWindowExposed(&folders));

    // Shift+Down selects the two newest messages; they are dragged onto "Work".
    grid(window)->setFocus();
    // Row 0 is message 4, so extending by one row selects messages 4 and 3 and leaves message 2 as
    // the first one not dragged.
    QTest::keyClick(grid(window), Qt::Key_Down, Qt::ShiftModifier);
    const QModelIndexList selected = grid(window)->selectionModel()->selectedRows();
    QCOMPARE(selected.size(), 2);
    // Extending the selection leaves the preview as it was.
    QTest::qWait(TfrmMailFolder2::PreviewDelayMs + 200);
    // This checks that nothing happened, so the test has to wait out the full preview delay first.
    // QTRY_COMPARE would pass at once on the old value and prove nothing.
    QCOMPARE(window.shownMessage(), m_ids[4]);
    // mimeData hands the object over to its caller. The drag events below hold only a plain
    // pointer to it, so it must outlive them.
    const std::unique_ptr<QMimeData> drag(window.model().mimeData(selected));

    auto *tree = folders.findChild<QTreeView *>("vstFolders");
    const auto *model = static_cast<QStandardItemModel *>(tree->model());
    const QModelIndex target = FolderItems::Find(*model, work)->index();
    const QModelIndex inbox = FolderItems::Find(*model, m_store->inbox())->index();
    // Item views receive drag events on their viewport, and visualRect gives coordinates of that
    // viewport, so the points can be used as they are.
    const QPoint inboxPoint = tree->visualRect(inbox).center();
    QDragEnterEvent enter(inboxPoint, Qt::MoveAction, drag.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &enter);
    QVERIFY(enter.isAccepted());
    // The enter event is accepted because the tree can take such data at all; whether a place fits
    // is decided with each move. The messages lie in the Inbox already, so moving over the Inbox
    // is turned down although entering there was not.
    QDragMoveEvent ontoOwnFolder(inboxPoint, Qt::MoveAction, drag.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &ontoOwnFolder);
    QVERIFY(!ontoOwnFolder.isAccepted());

    const QPoint targetPoint = tree->visualRect(target).center();
    QDragMoveEvent ontoTarget(targetPoint, Qt::MoveAction, drag.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &ontoTarget);
    QVERIFY(ontoTarget.isAccepted());
    QDropEvent drop(targetPoint, Qt::MoveAction, drag.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &drop);
    QVERIFY(drop.isAccepted());
    QCOMPARE(dm.LocateMessage(m_ids[4])->folderId, work);
    QCOMPARE(dm.LocateMessage(m_ids[3])->folderId, work);
    QCOMPARE(dm.LocateMessage(m_ids[2])->folderId, m_store->inbox());
    QCOMPARE(window.model().rowCount(), 3);
    // Both messages count as unread in "Work", 2 there and 5 - 2 = 3 left in the Inbox. So
    // extending the selection past message 4 did not mark it as read, unlike moving the focus with
    // a plain Down.
    QCOMPARE(target.data(FolderItems::UnreadRole).toInt(), 2);
    QCOMPARE(inbox.data(FolderItems::UnreadRole).toInt(), 3);
    m_store->verifyStore();

    // "Reset unread" on the focused folder.
    tree->setCurrentIndex(FolderItems::Find(*model, work)->index());
    folders.findChild<QAction *>("acTest")->trigger();
    QCOMPARE(dm.folderById(work)->UnreadMails, 0);
    // A folder made by the user can be deleted. The Inbox, focused next, can be neither deleted
    // nor renamed, and the actions follow the current folder of the tree.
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
        // The F11 key press below does not return before the dialog is closed, so this code runs
        // from inside the dialog's event loop.
        QWidget *dialog = QApplication::activeModalWidget();
        QVERIFY(dialog);
        auto *field = dialog->findChild<QComboBox *>("cbField");
        // Choosing the field also decides which editor is shown: for a text field the line edit is
        // visible and the flag box is hidden, which the next two checks rely on before anything is
        // typed.
        field->setCurrentIndex(3);
        QVERIFY(dialog->findChild<QLineEdit *>("edValue")->isVisible());
        QVERIFY(!dialog->findChild<QCheckBox *>("cbFlag")->isVisible());
        QTest::keyClicks(dialog->findChild<QLineEdit *>("edValue"), "message 1");
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    // Returns only after the dialog was accepted, so the filtered list can be checked without
    // waiting. The typed "message 1" is lower case while the subject is "Message 1", so the filter
    // must ignore case; of the subjects 0 to 4 just one matches.
    QTest::keyClick(grid(window), Qt::Key_F11);
    QCOMPARE(window.model().rowCount(), 1);
    QCOMPARE(window.model().messageId(0), m_ids[1]);
    QVERIFY(window.findChild<QAction *>("acFilter")->isChecked());
    QTRY_VERIFY(previewText(window).contains("Body of message 1"));
}

void TestMailFolderWindow::sortColumnIsKept()
{
    fill();
    {
        // The inner block destroys this window before the second one is built. The second can
        // therefore know the sort column only from what was saved in the profile.
        TfrmMailFolder2 window(*m_store->dm, m_settings, m_store->inbox());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QHeaderView *header = grid(window)->header();
        // A point 10 pixels inside the section at half height hits the column's title and not the
        // border at its edge, where a press would start resizing the column.
        const QPoint subject(header->sectionViewportPosition(MailListModel::ColSubject) + 10, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, subject);
        QCOMPARE(window.model().sortColumn(), int(MailListModel::ColSubject));
        window.close();
    }
    TfrmMailFolder2 again(*m_store->dm, m_settings, m_store->inbox());
    // The second window is never shown, so the saved column has to be in force once the
    // constructor is done.
    QCOMPARE(again.model().sortColumn(), int(MailListModel::ColSubject));
}

void TestMailFolderWindow::emptyFolder()
{
    TfrmMailFolder2 window(*m_store->dm, m_settings, m_store->inbox());
    window.show();
    // Compared without waiting: with no message to load, the notice stands in the preview as soon
    // as the window is shown.
    QCOMPARE(previewText(window), QString("Folder is empty"));
    bool found = false;
    for (const QLabel *label : window.findChildren<QLabel *>())
        found = found || label->text() == "0 Items";
    QVERIFY(found);
}

// The macro defines main and needs only the class declaration above. The test functions defined
// below it are part of the program all the same, and QTest finds them through the slots of the
// class.
QTEST_MAIN(TestMailFolderWindow)
// Reply, Reply all and Forward answer the first selected message, never the one the
// preview happens to show.
void TestMailFolderWindow::answerKeys_data()
{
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
    // The spies have to exist before the keys are pressed, since a spy records only signals
    // emitted after it was made.
    QSignalSpy replies(&window, &TfrmMailFolder2::replyRequested);
    QSignalSpy forwards(&window, &TfrmMailFolder2::forwardRequested);
    // The keys follow at once, before the delayed preview can catch up with the new focus. A
    // window that answered the shown message and not the selected one would report another id than
    // m_ids[3].
    grid(window)->selectionModel()->setCurrentIndex(window.model().index(window.model().rowOfMessage(m_ids[3]), 0),
                                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QTest::keySequence(grid(window), keys);
    if (forward) {
        QCOMPARE(forwards.size(), 1);
        QCOMPARE(forwards.first().at(0).toLongLong(), m_ids[3]);
        QCOMPARE(replies.size(), 0);
    } else {
        // Exactly one signal of the right kind and none of the other shows that the shortcuts do
        // not overlap. Ctrl+R and Ctrl+Shift+R share one signal and differ only in its second
        // argument, the reply-all flag.
        QCOMPARE(replies.size(), 1);
        QCOMPARE(replies.first().at(0).toLongLong(), m_ids[3]);
        QCOMPARE(replies.first().at(1).toBool(), replyAll);
        QCOMPARE(forwards.size(), 0);
    }
}

// "Mark as read" and "Mark as unread" change the whole selection in the store at once; a
// row marked unread by hand stays unread when the focus leaves it.
void TestMailFolderWindow::markSelectionReadAndUnread()
{
    fill();
    TDM1 &dm = *m_store->dm;
    TfrmMailFolder2 window(dm, m_settings, m_store->inbox());
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    grid(window)->setFocus();
    // Two extensions from row 0 select rows 0 to 2, which are messages 4, 3 and 2. Reading them
    // leaves 5 - 3 = 2 unread.
    QTest::keyClick(grid(window), Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(grid(window), Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(grid(window), Qt::Key_Q, Qt::ControlModifier);
    QCOMPARE(dm.folderById(m_store->inbox())->UnreadMails, 2);
    for (const qint64 id : {m_ids[4], m_ids[3], m_ids[2]})
        QCOMPARE(dm.StatusOfRecord(id) & MailStatus::Unread, 0);
    QCOMPARE(window.model().data(window.model().index(0, 0), MailListModel::UnreadRole).toBool(), false);
    m_store->verifyStore();

    // Reduces the selection to message 4. Without this, Ctrl+U would mark all three messages as
    // unread and the count at the end would not be 3.
    focus(window, m_ids[4]);
    QTest::keyClick(grid(window), Qt::Key_U, Qt::ControlModifier);
    QCOMPARE(dm.StatusOfRecord(m_ids[4]) & MailStatus::Unread, MailStatus::Unread);
    QTest::keyClick(grid(window), Qt::Key_Down);
    // Waiting until the preview has reached message 3 gives the window time to handle the message
    // that was left. Only after that does it mean something that message 4 is still unread.
    QTRY_COMPARE(window.shownMessage(), m_ids[3]);
    QCOMPARE(dm.StatusOfRecord(m_ids[4]) & MailStatus::Unread, MailStatus::Unread);
    QCOMPARE(dm.folderById(m_store->inbox())->UnreadMails, 3);
    m_store->verifyStore();
}

// The rows of the focused row's correspondent are joined by markers and counted in the
// status bar; "Delete all from same sender" moves exactly those to Deleted Items.
void TestMailFolderWindow::sameCorrespondentGroup()
{
    // The days make the group interrupted: by date the list reads 5, 4, 3, 1, with Carl's message
    // of day 4 between two of Ann's. The ids in ann are in the order of storing, so ann[2] is the
    // newest.
    const QList<qint64> ann{store(m_store->inbox(), "Ann <ann@example.org>", "bob@example.org", "one", 1),
                            store(m_store->inbox(), "Ann <ann@example.org>", "bob@example.org", "two", 3),
                            store(m_store->inbox(), "Ann <ann@example.org>", "bob@example.org", "three", 5)};
    const qint64 other = store(m_store->inbox(), "Carl <carl@example.org>", "bob@example.org", "other", 4);
    TfrmMailFolder2 window(*m_store->dm, m_settings, m_store->inbox());
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto *groupSize = window.findChild<QLabel *>("lblGroupSize");
    auto *deleteSame = window.findChild<QAction *>("acDeleteSameSender");
    // The newest row is Ann's: the list reads three, other, two, one.
    QTRY_COMPARE(groupSize->text(), QString("3"));
    // Looks the row up by id on each call, so the checks stay right even if the rows move.
    const auto marker = [&](qint64 id) {
        return window.model().data(window.model().index(window.model().rowOfMessage(id), MailListModel::ColMarker),
                                   MailListModel::MarkerRole).toInt();
    };
    // First, middle and last follow the order of the rows on screen and not the order of storing.
    // Carl's row lies inside the span of Ann's group but gets no marker of its own.
    QCOMPARE(marker(ann[2]), int(MailListModel::MarkerFirst));
    QCOMPARE(marker(ann[1]), int(MailListModel::MarkerMiddle));
    QCOMPARE(marker(ann[0]), int(MailListModel::MarkerLast));
    QCOMPARE(marker(other), int(MailListModel::MarkerNone));
    QVERIFY(deleteSame->isEnabled());

    QTest::keyClick(grid(window), Qt::Key_Down);
    // Carl has a single message, and that makes no group: the count is blank rather than "1", no
    // markers are drawn and the delete action is off.
    QTRY_COMPARE(groupSize->text(), QString());
    QCOMPARE(marker(ann[2]), int(MailListModel::MarkerNone));
    QVERIFY(!deleteSame->isEnabled());

    QTest::keyClick(grid(window), Qt::Key_Down);
    // Focusing any member brings back the whole group. The wait is needed because the group is
    // worked out after the focus has moved, and the action below works on that group.
    QTRY_COMPARE(groupSize->text(), QString("3"));
    deleteSame->trigger();
    const int deletedItems = m_store->folder(RequiredFolderKind::DeletedItems);
    for (const qint64 id : ann)
        QCOMPARE(m_store->dm->LocateMessage(id)->folderId, deletedItems);
    QCOMPARE(m_store->dm->LocateMessage(other)->folderId, m_store->inbox());
    QCOMPARE(window.model().rowCount(), 1);
    m_store->verifyStore();
}

// The pane lists what was exchanged with the shown message's sender in any folder, newest
// first; a double click shows such a message, and btnShowPrev goes back to the list's.
void TestMailFolderWindow::previousCorrespondence()
{
    const int sent = m_store->folder(RequiredFolderKind::SentItems);
    const qint64 older = store(m_store->inbox(), "Ann <ann@example.org>", "bob@example.org", "Earlier note", 1,
                               "Earlier text.");
    // This one was written by Bob to Ann and lies in Sent Items. It belongs in the pane because
    // Ann is its recipient, so both directions and other folders are searched.
    const qint64 answer = store(sent, "bob@example.org", "Ann <ann@example.org>", "Re: Earlier note", 2);
    store(m_store->inbox(), "Carl <carl@example.org>", "bob@example.org", "Unrelated", 3);
    const qint64 shown = store(m_store->inbox(), "Ann <ann@example.org>", "bob@example.org", "Latest", 4);
    TfrmMailFolder2 window(*m_store->dm, m_settings, m_store->inbox());
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto *caption = window.findChild<QLabel *>("lblPrevious");
    // The count is 2, the earlier note and the answer. The message being shown is not counted, and
    // neither is the one from Carl.
    QTRY_COMPARE(caption->text(), QString("Previous correspondence with ann@example.org (2)"));
    auto *prev = window.findChild<QTreeView *>("gridPrev");
    QCOMPARE(prev->model()->rowCount(), 2);
    const auto idAt = [&](int row) {
        return prev->model()->index(row, 0).data(PreviousCorrespondence::MessageIdRole).toLongLong();
    };
    QCOMPARE(idAt(0), answer);
    QCOMPARE(idAt(1), older);
    QCOMPARE(prev->model()->index(0, PreviousCorrespondence::ColFolder).data().toString(), QString("Sent Items"));

    prev->setFocus();
    // The row is chosen and opened with Return, which activates it just as a double click does.
    // Row 1 is the older of the two, the note of 1 July.
    prev->setCurrentIndex(prev->model()->index(1, PreviousCorrespondence::ColSubject));
    QTest::keyClick(prev, Qt::Key_Return);
    QCOMPARE(previewText(window).trimmed(), QString("Earlier text."));
    auto *back = window.findChild<QToolButton *>("btnShowPrev");
    QVERIFY(back->isVisible());
    QTest::mouseClick(back, Qt::LeftButton);
    // The comparison is case sensitive, so "Text." does not match the "Earlier text." that was
    // shown before. The wait therefore ends only when the list's own message is back.
    QTRY_VERIFY(previewText(window).contains("Text."));
    QVERIFY(!previewText(window).contains("Earlier"));
    QCOMPARE(window.shownMessage(), shown);
    QVERIFY(!back->isVisible());
}

void TestMailFolderWindow::exportMessage_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QByteArray>("absent");
    // The columns are the chosen filter, the name given to the dialog, the file expected on disk,
    // and bytes that must and must not be in it. A name without an extension gets that of the
    // filter: "mail" with "*.txt" becomes "mail.txt".
    QTest::newRow("text, the filter's extension added") << "Text files (*.txt)" << "mail" << "mail.txt"
            << QByteArray("<script>alert(1)</script> & <b>") << QByteArray("&lt;");
    QTest::newRow("HTML escapes the text") << "Html files(*.htm)" << "mail" << "mail.htm"
            << QByteArray("&lt;script&gt;alert(1)&lt;/script&gt; &amp; &lt;b&gt;") << QByteArray("<script>");
    // A name that already has an extension is left alone, so the file is "mail.html" and not
    // "mail.html.htm". The search is case sensitive: the page's own "<BODY>" does not count as the
    // "<b>" from the message.
    QTest::newRow("a name with a dot is kept") << "Html files(*.htm)" << "mail.html" << "mail.html"
            << QByteArray("<BODY>") << QByteArray("<b>");
}

// "Export..." writes the shown message's text; a plain text mail as HTML is escaped, so its
// text never becomes markup of the page.
void TestMailFolderWindow::exportMessage()
{
    QFETCH(QString, filter);
    QFETCH(QString, name);
    QFETCH(QString, written);
    QFETCH(QByteArray, expected);
    QFETCH(QByteArray, absent);
    store(m_store->inbox(), "Ann <ann@example.org>", "bob@example.org", "Tags", 1, "<script>alert(1)</script> & <b>");
    TfrmMailFolder2 window(*m_store->dm, m_settings, m_store->inbox());
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Export takes the message that is shown, so the preview has to be there before the action
    // runs.
    QTRY_VERIFY(previewText(window).contains("alert"));
    QTemporaryDir target;
    answerSaveDialog(target.filePath(name), filter);
    window.findChild<QAction *>("acExport")->trigger();
    QFile file(target.filePath(written));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    const QByteArray text = file.readAll();
    QVERIFY2(text.contains(expected), text.constData());
    QVERIFY2(!text.contains(absent), text.constData());
    // One file in the folder means that the extension was put on before writing, and that no empty
    // "mail" was left beside "mail.txt".
    QCOMPARE(QDir(target.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// "Save to file..." in "Search result" copies the message the link names, byte for byte; a
// name completed with the filter's extension that exists is replaced only when allowed.
void TestMailFolderWindow::saveToFileCopiesTheMessage()
{
    TDM1 &dm = *m_store->dm;
    const qint64 real = store(m_store->inbox(), "Ann <ann@example.org>", "bob@example.org", "Saved", 1, "Saved text.");
    const qint64 linkId = addLink(real);
    // The expected bytes are read from the stored file and not taken from the text given to store,
    // since the promise is a copy of the file as it lies in the store.
    QFile message(dm.messageFilePath(*dm.LocateMessage(real)));
    QVERIFY(message.open(QIODevice::ReadOnly));
    const QByteArray raw = message.readAll();
    TfrmMailFolder2 window(dm, m_settings, m_store->folder(RequiredFolderKind::SearchResult));
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // The window names the link's id as the shown message, although the text in the preview comes
    // from the real message the link points to.
    QTRY_COMPARE(window.shownMessage(), linkId);
    QTRY_VERIFY(previewText(window).contains("Saved text."));
    QTemporaryDir target;
    // Gives empty bytes when the file is missing, so a save that wrote nothing fails the
    // comparison below with a clear difference.
    const auto written = [&target] {
        QFile file(target.filePath("mail.eml"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    answerSaveDialog(target.filePath("mail"), "E-mail files (*.eml)");
    window.findChild<QAction *>("acSaveToFile")->trigger();
    QCOMPARE(written(), raw);

    QFile other(target.filePath("mail.eml"));
    // Opening for writing empties the copy saved before, so the file now holds just "kept" and any
    // later overwriting would show.
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.write("kept");
    other.close();
    answerSaveDialog(target.filePath("mail"), "E-mail files (*.eml)");
    QString asked;
    // Both helpers are armed before the action and wait at the same time. They cannot answer each
    // other's dialog, since one accepts only a QFileDialog and the other only a QMessageBox.
    answerMessageBox(&asked, QMessageBox::No);
    window.findChild<QAction *>("acSaveToFile")->trigger();
    // The dialog was given "mail", and no file of that name exists. The clash arises only when
    // ".eml" is added, so the question has to be asked after the name was completed.
    QCOMPARE(asked, QString("There is allready a file named mail.eml. Overwrite?"));
    QCOMPARE(written(), QByteArray("kept"));
    QCOMPARE(QDir(target.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// What can be checked without a printer: the document printed holds the header lines and
// the text, and it reaches a PDF printer as a PDF file.
void TestMailFolderWindow::printsTheShownMessage()
{
    store(m_store->inbox(), "Ann <ann@example.org>", "bob@example.org", "Printed", 1, "Printed body line.");
    TfrmMailFolder2 window(*m_store->dm, m_settings, m_store->inbox());
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTRY_VERIFY(previewText(window).contains("Printed body line."));
    const std::unique_ptr<QTextDocument> document = window.printDocument();
    const QString text = document->toPlainText();
    QVERIFY2(text.startsWith("From: Ann <ann@example.org>\n"), qPrintable(text));
    QVERIFY(text.contains("Subject: Printed\n"));
    QVERIFY(text.contains("Printed body line."));
    // Printing leaves the preview as it was.
    QCOMPARE(previewText(window).trimmed(), QString("Printed body line."));

    // The pictures of an HTML mail come from the mail, never from a file of the same name.
    const auto png = [](int size) {
        // The edge length tells the pictures apart: 3 pixels for the one in the mail, 7 for the
        // one on disk.
        QImage image(size, size, QImage::Format_RGB32);
        image.fill(Qt::red);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    };
    QTemporaryDir current;
    const QString before = QDir::currentPath();
    // With the current folder moved here, the relative address "pic.png" would lead to the decoy
    // file if the document looked for its pictures on disk.
    QDir::setCurrent(current.path());
    QFile decoy("pic.png");
    QVERIFY(decoy.open(QIODevice::WriteOnly));
    decoy.write(png(7));
    decoy.close();
    // The picture is a part of the mail itself, and the page refers to it by its name "pic.png"
    // and not by its Content-ID.
    const QByteArray raw = "From: Ann <ann@example.org>\r\nSubject: Picture\r\n"
                           "Content-Type: multipart/related; boundary=\"r\"\r\n\r\n"
                           "--r\r\nContent-Type: text/html\r\n\r\n<p>Look: <img src=\"pic.png\"></p>\r\n"
                           "--r\r\nContent-Type: image/png; name=\"pic.png\"\r\nContent-ID: <p1>\r\n"
                           "Content-Transfer-Encoding: base64\r\n\r\n" + png(3).toBase64() + "\r\n--r--\r\n";
    const qint64 picture = m_store->dm->StoreMessage(raw, m_store->inbox(), 0, 0);
    window.showPreview(picture);
    const std::unique_ptr<QTextDocument> html = window.printDocument();
    // A picture that was not found gives a null image of size 0 x 0, so the comparison with 3 x 3
    // fails both for a missing picture and for the decoy.
    const QImage shown = html->resource(QTextDocument::ImageResource, QUrl("pic.png")).value<QImage>();
    // The current folder belongs to the whole process. It is set back before the size is compared,
    // because a failing QCOMPARE leaves the function at once.
    QDir::setCurrent(before);
    QCOMPARE(shown.size(), QSize(3, 3));

    QTemporaryDir target;
    QPrinter printer(QPrinter::HighResolution);
    // With PDF as the output format, QPrinter writes a file itself and needs no printer to be
    // installed.
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(target.filePath("mail.pdf"));
    window.printTo(printer);
    QFile pdf(target.filePath("mail.pdf"));
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    QVERIFY(pdf.read(5) == "%PDF-");
    QVERIFY(pdf.size() > 1000);
}

// "Execute rules" lists the rules run by hand and runs the chosen one on the selection
// through the rule engine: the matching message moves, the other stays.
void TestMailFolderWindow::executeRuleOnSelection()
{
    fill();
    TDM1 &dm = *m_store->dm;
    const int work = dm.EnsureFolder("Work\\");
    auto rules = std::make_shared<TRulesExec>();
    std::vector<TRule> list;
    TRule move;
    move.Id = 7;
    move.Name = "To Work";
    move.Execute = RuleExecute::Manually;
    move.Action = RuleAction::MoveToFolder;
    move.Data = "Work";
    // The pattern fits s1@ and s3@, the senders of messages 1 and 3. With messages 4, 3 and 2
    // selected, only message 3 is both selected and matching.
    move.Conditions.emplace_back(RuleField::FromAddress, "^s[13]@");
    list.push_back(std::move(move));
    TRule onArrival;
    onArrival.Id = 8;
    onArrival.Name = "On arrival";
    onArrival.Execute = RuleExecute::AfterReceive;
    list.push_back(std::move(onArrival));
    rules->setRules(std::move(list));

    TfrmMailFolder2 window(dm, m_settings, m_store->inbox());
    window.setRules(rules, {});
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Messages 4, 3 and 2 are selected.
    grid(window)->setFocus();
    QTest::keyClick(grid(window), Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(grid(window), Qt::Key_Down, Qt::ShiftModifier);
    auto *menu = window.findChild<QMenu *>("mnuExecuteRules");
    // The menu builds its rule entries when it is about to open. The test does not open it, so it
    // sends the signal itself; without it the entries would not be there to find.
    emit menu->aboutToShow();
    // Each entry is named "acRule" followed by the rule's Id. Rule 7 is run by hand and is listed;
    // rule 8 runs after receiving and is not.
    QAction *rule = menu->findChild<QAction *>("acRule7");
    QVERIFY(rule);
    QVERIFY(!menu->findChild<QAction *>("acRule8"));
    rule->trigger();
    QCOMPARE(dm.LocateMessage(m_ids[3])->folderId, work);
    // Message 1 matches but was not selected.
    QCOMPARE(dm.LocateMessage(m_ids[1])->folderId, m_store->inbox());
    QCOMPARE(dm.LocateMessage(m_ids[4])->folderId, m_store->inbox());
    QCOMPARE(window.model().rowCount(), 4);
    // The moved message was unread and still is, so moving by a rule carries the unread count over
    // to "Work".
    QCOMPARE(dm.folderById(work)->UnreadMails, 1);
    m_store->verifyStore();

    // The whole folder when "Only apply rule to selection" is off.
    window.findChild<QAction *>("acOnlyApplyToSelection")->setChecked(false);
    emit menu->aboutToShow();
    // The entry is looked up again because the menu has just been rebuilt, and the pointer from
    // before may no longer be valid. Message 3 is already in "Work", so message 1 is the only
    // match left and the list goes from 4 rows to 3.
    menu->findChild<QAction *>("acRule7")->trigger();
    QCOMPARE(dm.LocateMessage(m_ids[1])->folderId, work);
    QCOMPARE(window.model().rowCount(), 3);
    m_store->verifyStore();
}

// "Spam check" runs the spam-check library on the folder's messages: the spam ones are
// marked and selected in the list, and nothing changes in the store.
void TestMailFolderWindow::spamCheckMarksRowsOnly()
{
    // The result is an error text, empty on success. The filter's settings must be loaded before
    // the spam check runs.
    QCOMPARE(LoadSpamFilterSettings(m_settings.profileFolder), QString());
    const qint64 advert = store(m_store->inbox(), "Shop <shop@example.net>", "bob@example.org", "Advert for you", 1);
    const qint64 note = store(m_store->inbox(), "Ann <ann@example.org>", "bob@example.org", "Project news", 2);
    // A stored spam mark the check does not confirm is not shown after it.
    m_store->dm->SetStatusBits(note, MailStatus::Spam);
    // The status is part of a message's file name, so an unchanged list of names shows that no
    // message was marked on disk. It is taken after the mark is set on the note, which may rename
    // that file.
    const QStringList before = QDir(m_store->dm->folderDirectory(m_store->inbox())).entryList(QDir::Files);
    TfrmMailFolder2 window(*m_store->dm, m_settings, m_store->inbox());
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.findChild<QAction *>("acSpamCheck")->trigger();
    // Reads the status as the list shows it, while StatusOfRecord below reads it from the store.
    // After the check the two are meant to differ for the advert.
    const auto status = [&](qint64 id) {
        return window.model().data(window.model().index(window.model().rowOfMessage(id), 0),
                                   MailListModel::StatusRole).toInt();
    };
    QCOMPARE(status(advert) & MailStatus::Spam, MailStatus::Spam);
    QCOMPARE(status(note) & MailStatus::Spam, 0);
    QVERIFY(grid(window)->selectionModel()->isRowSelected(window.model().rowOfMessage(advert), {}));
    QCOMPARE(QDir(m_store->dm->folderDirectory(m_store->inbox())).entryList(QDir::Files), before);
    QCOMPARE(m_store->dm->StatusOfRecord(advert) & MailStatus::Spam, 0);
}

// A message moved out of "Search result" (dragged onto another folder's list) moves with
// its file, and its link leaves "Search result".
void TestMailFolderWindow::moveOutOfSearchResult()
{
    TDM1 &dm = *m_store->dm;
    const int work = dm.EnsureFolder("Work\\");
    const int searchResult = m_store->folder(RequiredFolderKind::SearchResult);
    const qint64 real = store(m_store->inbox(), "Ann <ann@example.org>", "bob@example.org", "Found", 1, "Found text.",
                              MailStatus::Unread);
    const qint64 linkId = addLink(real);
    // The name is kept now because the link's row is gone after the move and could not be asked
    // for it any more.
    const QString linkName = dm.LocateMessage(linkId)->mailFile;

    TfrmMailFolder2 results(dm, m_settings, searchResult);
    TfrmMailFolder2 target(dm, m_settings, work);
    results.show();
    target.show();
    QVERIFY(QTest::qWaitForWindowExposed(&target));
    QTRY_VERIFY(previewText(results).contains("Found text."));
    const std::unique_ptr<QMimeData> drag(results.model().mimeData({results.model().index(0, 0)}));
    QWidget *viewport = grid(target)->viewport();
    // The target list is empty, so this point lies on no row. A drop anywhere in the list counts
    // as a drop into that window's folder.
    const QPoint point = viewport->rect().center();
    QDragEnterEvent enter(point, Qt::MoveAction, drag.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    QVERIFY(enter.isAccepted());
    QDragMoveEvent move(point, Qt::MoveAction, drag.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    QDropEvent drop(point, Qt::MoveAction, drag.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);

    // The real message keeps its id while the link's id ceases to exist. The drag started from the
    // link's row, so the window had to find the real message through the link.
    const std::optional<MailRow> moved = dm.LocateMessage(real);
    QCOMPARE(moved->folderId, work);
    QVERIFY(QFile::exists(dm.messageFilePath(*moved)));
    QVERIFY(!dm.LocateMessage(linkId));
    QVERIFY(!QFile::exists(dm.folderDirectory(searchResult) + linkName));
    QCOMPARE(results.model().rowCount(), 0);
    QCOMPARE(target.model().rowCount(), 1);
    // The link was an unread row of its own and counted in "Search result". Moving has to take 1
    // from there and 1 from the Inbox and add 1 to "Work".
    QCOMPARE(dm.folderById(searchResult)->UnreadMails, 0);
    QCOMPARE(dm.folderById(m_store->inbox())->UnreadMails, 0);
    QCOMPARE(dm.folderById(work)->UnreadMails, 1);
    m_store->verifyStore();
}

void TestMailFolderWindow::markThroughSearchResult()
{
    TDM1 &dm = *m_store->dm;
    const int searchResult = m_store->folder(RequiredFolderKind::SearchResult);
    const qint64 real = store(m_store->inbox(), "Ann <ann@example.org>", "bob@example.org", "Found", 2, "Found text.",
                              MailStatus::Unread);
    const qint64 other = store(m_store->inbox(), "Cy <cy@example.org>", "bob@example.org", "Lost", 1, "Lost text.",
                               MailStatus::Unread);
    const qint64 linkId = addLink(real);
    // This link names a folder its message never was in.
    const qint64 broken = addLink(other, "Work\\");
    TfrmMailFolder2 inbox(dm, m_settings, m_store->inbox());
    TfrmMailFolder2 results(dm, m_settings, searchResult);
    inbox.show();
    results.show();
    QVERIFY(QTest::qWaitForWindowActive(&results));

    // Ctrl+Q on the result row reads the message itself; its link names the renamed file.
    focus(results, linkId);
    QTest::keyClick(grid(results), Qt::Key_Q, Qt::ControlModifier);
    QCOMPARE(dm.StatusOfRecord(real) & MailStatus::Unread, 0);
    QCOMPARE(dm.StatusOfRecord(linkId) & MailStatus::Unread, 0);
    // Reading a message changes its status and with it its file name. The link's content has to be
    // rewritten with the new name, or it would point to a file that is no longer there.
    QCOMPARE(dm.ReadSearchResultLink(dm.LocateMessage(linkId)->mailFile), dm.messageFilePath(*dm.LocateMessage(real)));
    // One unread message remains in each folder: "Lost" in the Inbox and its broken link in
    // "Search result".
    QCOMPARE(dm.folderById(m_store->inbox())->UnreadMails, 1);
    QCOMPARE(dm.folderById(searchResult)->UnreadMails, 1);
    const auto unreadIn = [](TfrmMailFolder2 &window, qint64 id) {
        return window.model().index(window.model().rowOfMessage(id), 0).data(MailListModel::UnreadRole).toBool();
    };
    QVERIFY(!unreadIn(results, linkId));
    QVERIFY(!unreadIn(inbox, real));
    QTRY_VERIFY(previewText(results).contains("Found text."));

    // Ctrl+U makes it unread again, in both windows.
    QTest::keyClick(grid(results), Qt::Key_U, Qt::ControlModifier);
    QCOMPARE(dm.StatusOfRecord(real) & MailStatus::Unread, MailStatus::Unread);
    // Both windows were open all along and nothing is reloaded here, so a change made in one has
    // to reach the list of the other, under the link's id here and the real id there.
    QVERIFY(unreadIn(results, linkId));
    QVERIFY(unreadIn(inbox, real));

    // A broken link cannot be marked: the window says so, and nothing changes.
    focus(results, broken);
    QString said;
    // Armed before the key press, since the box would otherwise hold up the test with nobody to
    // close it.
    answerMessageBox(&said);
    QTest::keyClick(grid(results), Qt::Key_Q, Qt::ControlModifier);
    QTRY_COMPARE(said, QString("Can not find the mail"));
    QCOMPARE(dm.StatusOfRecord(other) & MailStatus::Unread, MailStatus::Unread);
    // Neither the link nor the message it fails to reach may change. Marking the link alone would
    // let the two disagree.
    QCOMPARE(dm.StatusOfRecord(broken) & MailStatus::Unread, MailStatus::Unread);
    m_store->verifyStore();
}

void TestMailFolderWindow::largeFolderOpensOnNewestByDate()
{
    TDM1 &dm = *m_store->dm;
    // The message stored first is the newest by date; the rows stored after it, more than
    // the window shows first, are older.
    const qint64 newest = store(m_store->inbox(), "Ann <ann@example.org>", "bob@example.org", "Newest", 28,
                                "Newest text.", MailStatus::Unread);
    // The older messages get the days 1 to 20 in turn, all before day 28. They number
    // FirstRowsShown + 10, so with the newest there are FirstRowsShown + 11 rows, and the first
    // batch cannot hold them all.
    for (int i = 0; i < TfrmMailFolder2::FirstRowsShown + 10; ++i)
        store(m_store->inbox(), "Cy <cy@example.org>", "bob@example.org", "Older " + QByteArray::number(i),
                           1 + i % 20, "Older text.", MailStatus::Unread);
    TfrmMailFolder2 window(dm, m_settings, m_store->inbox());
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Waits until the remaining rows have been loaded. Only then is it settled which row is the
    // newest and has to get the focus.
    QTRY_COMPARE(window.model().rowCount(), TfrmMailFolder2::FirstRowsShown + 11);
    QTRY_COMPARE(window.model().messageId(grid(window)->currentIndex().row()), newest);
    QCOMPARE(grid(window)->currentIndex().row(), 0);
    // When the focus jumps to the newest row, the row selected during loading must be let go;
    // otherwise a Delete would take both.
    QCOMPARE(grid(window)->selectionModel()->selectedRows().size(), 1);
    QTRY_VERIFY(previewText(window).contains("Newest text."));
    QCOMPARE(window.shownMessage(), newest);
    // The row focused while the list was loading was not read by anyone.
    QCOMPARE(dm.folderById(m_store->inbox())->UnreadMails, TfrmMailFolder2::FirstRowsShown + 11);
}

#include "tst_mailfolderwindow.moc"
