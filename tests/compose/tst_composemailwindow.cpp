// The plain composer driven with keys, clicks and drops, offscreen: what it queues in the
// Outbox and when it asks before closing.
#include "ComposerWindowTest.h"

#include "common/StoreFixture.h"
#include "compose/ComposeState.h"
#include "compose/ui/ComposeMailWindow.h"
#include "compose/ui/ComposerActions.h"
#include "compose/ui/ZipFilesDialog.h"
#include "shell/SysVar.h"
#include "shell/ui/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlError>
#include <QTimer>
#include <QTreeWidget>

using korvo::test::answerBox;
using korvo::test::dropFiles;

namespace {

// Files in `dir` whose text is their own name; the paths of those written.
QStringList writeFiles(const QTemporaryDir &dir, std::initializer_list<const char *> names)
{
    // A file that cannot be opened or fully written is left out of the result, so callers compare
    // the size with the number of names before relying on the paths.
    QStringList files;
    for (const char *name : names) {
        QFile file(dir.filePath(QLatin1String(name)));
        if (file.open(QIODevice::WriteOnly) && file.write(name) == qint64(qstrlen(name)))
            files << file.fileName();
    }
    return files;
}

} // namespace

// Qt Test runs init() before and cleanup() after each test slot, so every test starts with a new
// store, default settings and no composer left from the one before.
class TestComposeMailWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void typedMessageGoesToOutbox();
    void closingWithChangesAsks();
    void sendCheckKeepsWindowOpen();
    void quoteAndUnquoteSelectedLines();
    void attachmentListDropsAndKeys();
    void askedZipTakesDroppedFiles();
    void replyOpensWithQuotedText();
    void mainWindowOpensComposers();
    void savedFileOpensAgain();
    void findAndFindNext();
    void clickedAddressOpensComposer();

private:
    TfrmComposeMail *openNew(const QString &to = QString());
    // Finds a control by object name at any depth below the window. A wrong name or type ends the
    // whole run through qFatal, so callers use the result without a null check.
    template <typename T> T *child(QWidget *window, const char *name);

    std::unique_ptr<StoreFixture> m_store;
    // Handed to the composers when they open. A test that needs other settings changes them before
    // it opens its window.
    Settings m_settings;
};

void TestComposeMailWindow::init()
{
    m_store = std::make_unique<StoreFixture>();
    m_settings = Settings();
    // With Never, dropped files are attached as they are. Otherwise a modal zip dialog could block
    // the drop in tests that have nothing prepared to answer it.
    m_settings.ComposeMail.ZipMode = int(ZipMode::Never);
    m_settings.ComposeMail.ReplySubjectPrefix = QStringLiteral("Re");
    m_settings.ComposeMail.ForwardSubjectPrefix = QStringLiteral("Fw");
    QSqlQuery q(m_store->dm->settingsConnection());
    // Home is marked as the default and is what a new message starts with. Work exists so that
    // tests can tell a chosen account from the default one.
    QVERIFY(q.exec(R"(INSERT INTO "Accounts" ("Name", "UserName", "UserMailAddress", "Default")
                      VALUES ('Home', 'Anna Berg', 'anna@example.org', 1))"));
    QVERIFY(q.exec(R"(INSERT INTO "Accounts" ("Name", "UserName", "UserMailAddress", "Default")
                      VALUES ('Work', 'A. Berg', 'a.berg@work.example', 0))"));
    // The names are loaded only once both rows exist, because the account box of the composer is
    // expected to offer them.
    m_store->dm->LoadAccountNames();
}

void TestComposeMailWindow::cleanup()
{
    // Deleting a window also deletes its own top-level popups, so the list is taken first.
    QList<QPointer<TfrmComposeMail>> windows;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *window = qobject_cast<TfrmComposeMail *>(widget))
            windows << window;
    // The guarded pointers turn null when a window goes down together with its owner, and deleting
    // null does nothing, so no window is deleted twice.
    for (const QPointer<TfrmComposeMail> &window : std::as_const(windows))
        delete window.data();
    // The store goes last: the composers were opened on its data module and must not outlive it.
    // This also covers windows left open by a test that failed halfway.
    m_store.reset();
}

TfrmComposeMail *TestComposeMailWindow::openNew(const QString &to)
{
    return openPlainComposer(*m_store->dm, m_settings, ComposeMode::NewMessage, to, false);
}

template <typename T> T *TestComposeMailWindow::child(QWidget *window, const char *name)
{
    T *found = window->findChild<T *>(QLatin1String(name));
    if (!found)
        qFatal("no control %s", name);
    return found;
}

void TestComposeMailWindow::typedMessageGoesToOutbox()
{
    QTemporaryDir dir;
    const QString attachment = dir.filePath("plan.txt");
    QFile file(attachment);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("the plan\n");
    file.close();

    // The guarded pointer lets the test see the window delete itself after sending. A plain
    // pointer would dangle at that point.
    QPointer<TfrmComposeMail> window = openNew();
    QVERIFY(window);
    // Later checks use isVisible(), which is true only when the window itself is on screen.
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto *accounts = child<QComboBox>(window, "tbxAccounts");
    QCOMPARE(accounts->currentText(), QStringLiteral("Home"));
    QCOMPARE(child<QLineEdit>(window, "edFrom")->text(), QStringLiteral("anna@example.org"));

    // The other account, chosen with the keyboard.
    accounts->setFocus();
    // Down moves the selection from Home to the next account, Work, and the sender address must
    // follow without any further step.
    QTest::keyClick(accounts, Qt::Key_Down);
    QCOMPARE(child<QLineEdit>(window, "edFrom")->text(), QStringLiteral("a.berg@work.example"));

    auto *to = child<QComboBox>(window, "cbTo");
    QTest::keyClicks(to->lineEdit(), "bob@example.org");
    // Return turns the typed address into an entry of the box, hence the count of 1. The second
    // address is deliberately left as plain edit text, and the stored row below must still contain
    // both, joined by a comma.
    QTest::keyClick(to->lineEdit(), Qt::Key_Return);
    QCOMPARE(to->count(), 1);
    QTest::keyClicks(to->lineEdit(), "carl@example.net");
    QTest::keyClicks(child<QLineEdit>(window, "edSubject"), "Plans");
    auto *editor = child<QPlainTextEdit>(window, "Editor");
    QTest::keyClicks(editor, "Hello Bob,");
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClicks(editor, "see www.example.org.");
    auto *attachments = child<QTreeWidget>(window, "vstAttach");
    QVERIFY(!attachments->isVisible());
    // The drop lands on the text editor, not on the attachment list, which is still hidden. It
    // must add an attachment and reveal the list.
    dropFiles(editor->viewport(), {attachment});
    QVERIFY(attachments->isVisible());
    QCOMPARE(attachments->topLevelItemCount(), 1);
    QVERIFY(window->isChanged());

    child<QAction>(window, "acSendLater")->trigger();
    // Waits in the event loop until the window is gone, which shows that sending was accepted and
    // closed it.
    QTRY_VERIFY(!window);

    QSqlQuery q(m_store->dm->mailConnection());
    QVERIFY(q.exec(R"(SELECT "ID" FROM "Mails")"));
    QVERIFY(q.next());
    // The store started without mail, so the first id found belongs to the message just queued.
    const auto row = m_store->dm->LocateMessage(q.value(0).toLongLong());
    QVERIFY(row);
    QCOMPARE(row->folderId, m_store->folder(RequiredFolderKind::Outbox));
    QCOMPARE(row->subject, QStringLiteral("Plans"));
    QCOMPARE(row->fromAddress, QStringLiteral("a.berg@work.example"));
    QCOMPARE(row->toAddress, QStringLiteral("bob@example.org,carl@example.net"));
    QVERIFY(row->attachment);
    QFile stored(m_store->dm->messageFilePath(*row));
    QVERIFY(stored.open(QIODevice::ReadOnly));
    const QByteArray raw = stored.readAll();
    QVERIFY(raw.startsWith("From: \"A. Berg\"<a.berg@work.example>\r\n"));
    // The editor holds plain line feeds and no final one. The queued file must have CRLF line
    // ends, including one after the last line.
    QVERIFY(raw.contains("Hello Bob,\r\nsee www.example.org.\r\n"));
    // Either spelling of the parameter name is accepted.
    QVERIFY(raw.contains("filename=\"plan.txt\"") || raw.contains("FileName=\"plan.txt\""));
    // The nine bytes of the file encode to twelve characters, too short to be wrapped, so the
    // encoded text can be searched for in one piece.
    QVERIFY(raw.contains(QByteArray("the plan\n").toBase64()));
    m_store->verifyStore();
}

void TestComposeMailWindow::closingWithChangesAsks()
{
    QPointer<TfrmComposeMail> window = openNew("bob@example.org");
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // Opening fills the window without counting as a change.
    QVERIFY(!window->isChanged());
    QTest::keyClicks(child<QPlainTextEdit>(window, "Editor"), "Draft");

    QString asked;
    // The answer is prepared before close(), because the question box is modal and close() does
    // not return until it has been answered.
    answerBox(QMessageBox::No, &asked);
    window->close();
    QCOMPARE(asked, QStringLiteral("File is changed, exit anyway?"));
    QVERIFY(window);
    QVERIFY(window->isVisible());

    answerBox(QMessageBox::Yes, &asked);
    window->close();
    // After Yes the window deletes itself, and the empty mail table shows that the discarded text
    // was not stored anywhere as a message.
    QTRY_VERIFY(!window);
    QCOMPARE(m_store->tableCount(R"(SELECT COUNT(*) FROM "Mails")"), 0);
}

void TestComposeMailWindow::sendCheckKeepsWindowOpen()
{
    QPointer<TfrmComposeMail> window = openNew("bob@example.org");
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QString said;
    answerBox(QMessageBox::Ok, &said);
    // A recipient is set but no subject, so the check stops at the subject. The window stays, the
    // focus moves to the field that needs filling and nothing is queued.
    child<QAction>(window, "acSendNow")->trigger();
    QCOMPARE(said, QStringLiteral("Subject is missing"));
    QVERIFY(window);
    QCOMPARE(window->focusWidget(), child<QLineEdit>(window, "edSubject"));
    QCOMPARE(m_store->tableCount(R"(SELECT COUNT(*) FROM "Mails")"), 0);
}

void TestComposeMailWindow::quoteAndUnquoteSelectedLines()
{
    QPointer<TfrmComposeMail> window = openNew("bob@example.org");
    auto *editor = child<QPlainTextEdit>(window, "Editor");
    editor->setPlainText("one\ntwo\n>three\nfour");
    QTextCursor cursor = editor->textCursor();
    // Position 1 is inside "one", so a line that is only partly selected is still quoted as a
    // whole.
    cursor.setPosition(1);
    // Up to the first column of "four": that line is not part of the selection.
    cursor.setPosition(int(QStringLiteral("one\ntwo\n>three\n").size()), QTextCursor::KeepAnchor);
    editor->setTextCursor(cursor);
    child<QAction>(window, "acQuoteSelected")->trigger();
    // A line that already starts with ">" gets another "> " in front, giving "> >three".
    QCOMPARE(editor->toPlainText(), QStringLiteral("> one\n> two\n> >three\nfour"));

    editor->setPlainText("> one\n>two\n> > three");
    editor->selectAll();
    child<QAction>(window, "acUnquoteSelected")->trigger();
    // Only a full "> " is removed, and only once per line: ">two" has no space after the mark and
    // stays, while "> > three" keeps its second level.
    QCOMPARE(editor->toPlainText(), QStringLiteral("one\n>two\n> three"));
    // One undo step brings every line back.
    editor->undo();
    QCOMPARE(editor->toPlainText(), QStringLiteral("> one\n>two\n> > three"));

    // Moving to the end drops the selection. Without one, quoting must leave the text untouched,
    // including the line with the cursor.
    editor->moveCursor(QTextCursor::End);
    child<QAction>(window, "acQuoteSelected")->trigger();
    QCOMPARE(editor->toPlainText(), QStringLiteral("> one\n>two\n> > three"));
}

void TestComposeMailWindow::attachmentListDropsAndKeys()
{
    QTemporaryDir dir;
    const QStringList files = writeFiles(dir, {"a.txt", "b.txt"});
    QCOMPARE(files.size(), 2);
    QPointer<TfrmComposeMail> window = openNew("bob@example.org");
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto *list = child<QTreeWidget>(window, "vstAttach");
    // The first file goes through the editor because the list is hidden while empty. Once it
    // shows, the list takes drops itself.
    dropFiles(child<QPlainTextEdit>(window, "Editor")->viewport(), {files.first()});
    dropFiles(list->viewport(), {files.last()});
    QCOMPARE(list->topLevelItemCount(), 2);

    list->setFocus();
    list->setCurrentItem(list->topLevelItem(0));
    // The period key removes the current entry. The check on the remaining name makes sure that it
    // was the first one, "a.txt", that went.
    QTest::keyClick(list, Qt::Key_Period);
    QCOMPARE(list->topLevelItemCount(), 1);
    QCOMPARE(list->topLevelItem(0)->text(0), QStringLiteral("b.txt"));

    QString said;
    answerBox(QMessageBox::Ok, &said);
    // This file was never written. The drop must report its path and leave the existing entry
    // alone.
    dropFiles(list->viewport(), {dir.filePath("gone.txt")});
    QCOMPARE(said, QStringLiteral("Can not find file to attach: \r%1").arg(dir.filePath("gone.txt")));
    QCOMPARE(list->topLevelItemCount(), 1);

    list->setCurrentItem(list->topLevelItem(0));
    QTest::keyClick(list, Qt::Key_Period);
    // With the last attachment removed, the list hides again.
    QVERIFY(!list->isVisible());
}

void TestComposeMailWindow::askedZipTakesDroppedFiles()
{
    // Set before the window opens, overriding the Never from init().
    m_settings.ComposeMail.ZipMode = int(ZipMode::Ask);
    QTemporaryDir dir;
    const QStringList files = writeFiles(dir, {"a.txt", "b.txt"});
    QCOMPARE(files.size(), 2);
    QPointer<TfrmComposeMail> window = openNew("bob@example.org");
    QVERIFY(QTest::qWaitForWindowExposed(window));

    // First Yes without a name, which the dialog refuses while staying open, then a name.
    QString refused;
    int step = 0;
    QTimer poll;
    poll.setInterval(20);
    // dropFiles() does not return while the zip dialog is open, so the dialog is driven from a
    // timer that keeps firing in its event loop. While the warning box is in front, the active
    // modal widget is not the dialog and the tick does nothing.
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *dialog = qobject_cast<TfrmZipFiles *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        auto *name = dialog->findChild<QComboBox *>("cbZipName");
        QPushButton *yes = dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Yes);
        if (step == 0) {
            name->setEditText(QString());
            // The step advances before the click, since click() returns only after the warning box
            // is closed, and no tick may start the same step again.
            step = 1;
            answerBox(QMessageBox::Ok, &refused);
            yes->click();
        } else if (step == 1 && !refused.isEmpty()) {
            step = 2;
            QTest::keyClicks(name->lineEdit(), "bundle");
            yes->click();
        }
    });
    poll.start();
    // Both files arrive in a single drop, so one dialog covers them and they end up as two
    // children of one archive entry.
    dropFiles(child<QPlainTextEdit>(window, "Editor")->viewport(), files);
    poll.stop();

    QCOMPARE(refused, QStringLiteral("Filename is missing"));
    auto *list = child<QTreeWidget>(window, "vstAttach");
    QCOMPARE(list->topLevelItemCount(), 1);
    QTreeWidgetItem *zip = list->topLevelItem(0);
    // Only "bundle" was typed, so the extension was added by the composer.
    QCOMPARE(zip->text(0), QStringLiteral("bundle.zip"));
    QCOMPARE(zip->childCount(), 2);
    QCOMPARE(zip->child(0)->text(0), QStringLiteral("a.txt"));
}

void TestComposeMailWindow::replyOpensWithQuotedText()
{
    // The reply works from a stored message, so the fixture is first placed in the inbox and
    // registered, which yields the id to reply to.
    const QString path = m_store->download(m_store->inbox(), StoreFixture::readFixture("reply-all.eml"));
    const qint64 id = m_store->dm->AddReceivedMessage(path, m_store->inbox()).messageId;
    QPointer<TfrmComposeMail> window = openReplyComposer(*m_store->dm, m_settings, id, false);
    QVERIFY(window);
    QCOMPARE(child<QComboBox>(window, "cbTo")->currentText(), QStringLiteral("Carl Dorn <carl@example.net>"));
    QCOMPARE(child<QLineEdit>(window, "edSubject")->text(), QStringLiteral("Re: Budget"));
    auto *editor = child<QPlainTextEdit>(window, "Editor");
    // Two empty lines come before the quote and the cursor stands at the very start, ready for an
    // answer above the quoted text.
    QVERIFY(editor->toPlainText().startsWith("\n\n> Numbers below."));
    QCOMPARE(editor->textCursor().position(), 0);
    // Work is not the default account, so the reply did not simply keep the account that a new
    // message starts with.
    QCOMPARE(child<QComboBox>(window, "tbxAccounts")->currentText(), QStringLiteral("Work"));
    QVERIFY(child<QAction>(window, "acReplyCCList")->isEnabled());

    QString said;
    answerBox(QMessageBox::Ok, &said);
    // The store holds a single message, so this id matches nothing. The call must show the error
    // and return null instead of an empty composer.
    QVERIFY(!openReplyComposer(*m_store->dm, m_settings, id + 100, false));
    QCOMPARE(said, QStringLiteral("Can not find mail to reply on!"));
}

void TestComposeMailWindow::mainWindowOpensComposers()
{
    FreshProfile profile;
    // The folder must be in the settings before the main window is built from them. The profile is
    // declared first so that it is destroyed after the window.
    m_settings.profileFolder = profile.folder();
    TfrmMain frmMain(m_settings);
    installComposer(frmMain, *m_store->dm);
    // Counts open composers among all top-level windows. Hidden ones are skipped, as a closed
    // window may exist for a while longer.
    auto composers = [] {
        QList<TfrmComposeMail *> found;
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *window = qobject_cast<TfrmComposeMail *>(widget); window && window->isVisible())
                found << window;
        return found;
    };

    QAction *newMail = frmMain.findChild<QAction *>("acNewMail");
    QVERIFY(newMail->isEnabled());
    newMail->trigger();
    QCOMPARE(composers().size(), 1);

    frmMain.OpenComposer(IWindowFactory::Composer::Plain, ComposeMode::MailtoText,
                         "mailto:bob@example.org?subject=Hi&body=Text");
    QCOMPARE(composers().size(), 2);
    TfrmComposeMail *mailto = nullptr;
    // The order of top-level windows is not fixed, so the new composer is recognised by its
    // subject and not by its position.
    for (TfrmComposeMail *window : composers())
        if (child<QLineEdit>(window, "edSubject")->text() == QLatin1String("Hi"))
            mailto = window;
    QVERIFY(mailto);
    QCOMPARE(child<QComboBox>(mailto, "cbTo")->currentText(), QStringLiteral("bob@example.org"));
    QCOMPARE(child<QPlainTextEdit>(mailto, "Editor")->toPlainText(), QStringLiteral("Text"));

    // A list from the address book lands in the field it was meant for.
    frmMain.hooks().composeToList({"ann@example.org", "\"Smith, Jr.\" <js@example.org>"}, "List", RecipientField::Cc);
    QCOMPARE(composers().size(), 3);
    TfrmComposeMail *list = nullptr;
    for (TfrmComposeMail *window : composers())
        if (child<QLineEdit>(window, "edSubject")->text() == QLatin1String("List"))
            list = window;
    QVERIFY(list);
    // isVisibleTo() asks whether the field is shown within its window, regardless of the state of
    // the window itself.
    QVERIFY(child<QComboBox>(list, "cbCC")->isVisibleTo(list));
    QStringList cc = child<QComboBox>(list, "cbCC")->toolTip().split(u'\n');
    // The tooltip lists one address per line. Sorting makes the comparison independent of their
    // order; the quote character sorts before letters, so Smith comes first.
    cc.sort();
    QCOMPARE(cc, QStringList({"\"Smith, Jr.\" <js@example.org>", "ann@example.org"}));
    QVERIFY(child<QComboBox>(list, "cbTo")->toolTip().isEmpty());
}

void TestComposeMailWindow::savedFileOpensAgain()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("draft.eml");
    QPointer<TfrmComposeMail> window = openNew("bob@example.org");
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // The Bcc field has to be shown before it can be typed into.
    child<QAction>(window, "acCCBCC")->trigger();
    QTest::keyClicks(child<QComboBox>(window, "cbBCC")->lineEdit(), "dave@example.net");
    QTest::keyClicks(child<QLineEdit>(window, "edSubject"), "Draft");
    QTest::keyClicks(child<QPlainTextEdit>(window, "Editor"), "Unfinished");
    QVERIFY(window->SaveToFile(path));
    // A successful save clears the changed state, so closing now would have nothing to ask about.
    QVERIFY(!window->isChanged());
    // Saving never queues.
    QCOMPARE(m_store->tableCount(R"(SELECT COUNT(*) FROM "Mails")"), 0);

    // The file is loaded into a second, empty composer, so whatever it shows must have come from
    // the file.
    QPointer<TfrmComposeMail> reopened = openNew();
    QVERIFY(reopened->OpenFile(path));
    QCOMPARE(child<QComboBox>(reopened, "cbTo")->itemText(0), QStringLiteral("bob@example.org"));
    QCOMPARE(child<QComboBox>(reopened, "cbBCC")->itemText(0), QStringLiteral("dave@example.net"));
    // A Bcc address in the file must also bring up its field, or the user would not notice a
    // hidden recipient.
    QVERIFY(child<QComboBox>(reopened, "cbBCC")->isVisibleTo(reopened));
    QCOMPARE(child<QLineEdit>(reopened, "edSubject")->text(), QStringLiteral("Draft"));
    // Trimmed because saving may leave a line break at the end of the text.
    QCOMPARE(child<QPlainTextEdit>(reopened, "Editor")->toPlainText().trimmed(), QStringLiteral("Unfinished"));
    QCOMPARE(child<QComboBox>(reopened, "tbxAccounts")->currentText(), QStringLiteral("Home"));

    QString said;
    answerBox(QMessageBox::Ok, &said);
    QVERIFY(!reopened->OpenFile(dir.filePath("missing.eml")));
    QCOMPARE(said, QStringLiteral("Mail file error."));
}

void TestComposeMailWindow::findAndFindNext()
{
    QPointer<TfrmComposeMail> window = openNew("bob@example.org");
    auto *editor = child<QPlainTextEdit>(window, "Editor");
    editor->setPlainText("one two\ntwo three");
    // There is nothing to repeat until a first search has been made.
    QVERIFY(!child<QAction>(window, "acFindNext")->isEnabled());

    // Triggering the find action blocks in a modal input dialog, so a timer fills it in. It
    // deletes itself once it has found the dialog; the parent takes care of it if the dialog never
    // appears.
    auto *poll = new QTimer(this);
    poll->setInterval(20);
    connect(poll, &QTimer::timeout, this, [poll] {
        auto *dialog = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        poll->deleteLater();
        dialog->setTextValue("two");
        dialog->accept();
    });
    poll->start();
    child<QAction>(window, "acFind")->trigger();
    // In "one two\ntwo three" the first match starts at 4 and the second at 8, just after the line
    // break at 7.
    QCOMPARE(editor->textCursor().selectionStart(), 4);

    child<QAction>(window, "acFindNext")->trigger();
    QCOMPARE(editor->textCursor().selectionStart(), 8);

    QString said;
    answerBox(QMessageBox::Ok, &said);
    // There is no third match. The search must report this and not wrap round to the first one.
    child<QAction>(window, "acFindNext")->trigger();
    QCOMPARE(said, QStringLiteral("Search string two not found"));
}

void TestComposeMailWindow::clickedAddressOpensComposer()
{
    QPointer<TfrmComposeMail> window = openNew("bob@example.org");
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto *editor = child<QPlainTextEdit>(window, "Editor");
    editor->setPlainText("write to carl@example.net today");
    QTextCursor at(editor->document());
    // The address covers positions 9 to 24, so 12 is well inside it. cursorRect() gives viewport
    // coordinates, which is why the clicks go to the viewport.
    at.setPosition(12);
    const QPoint onLink = editor->cursorRect(at).center();
    // The spy must exist before the click, as it records only signals sent after it was attached.
    // It keeps counting, so a total still at 1 after the second click means that no further signal
    // came.
    QSignalSpy asked(window.data(), &TfrmComposeMail::composeToRequested);
    QTest::mouseClick(editor->viewport(), Qt::LeftButton, Qt::NoModifier, onLink);
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.first().first().toString(), QStringLiteral("carl@example.net"));

    // With a modifier key the click only places the cursor.
    QTest::mouseClick(editor->viewport(), Qt::LeftButton, Qt::ControlModifier, onLink);
    QCOMPARE(asked.size(), 1);
}

// Creates the application object and runs the slots. The moc file is included after it because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestComposeMailWindow)
#include "tst_composemailwindow.moc"
