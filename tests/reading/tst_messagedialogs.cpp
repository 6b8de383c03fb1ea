// The message dialogs of the folder window: the mail status dialog changes only the bits
// the user clicked, through the store; the properties dialog shows the real file, its raw
// text and its MIME tree; the open-or-save question preselects by the virus flag.
#include "common/StoreFixture.h"

#include "reading/MailStatusChoice.h"
#include "reading/ui/MailFolderWindow.h"
#include "reading/ui/MailPropertiesDialog.h"
#include "reading/ui/MailStatusDialog.h"
#include "reading/ui/OpenFileDialog.h"
#include "shell/Diverse.h"
#include "shell/SysVar.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include <functional>

namespace {

// Answers the next modal window once it is up: `answer` gets it and closes it.
void WhenModal(const std::function<void(QWidget *)> &answer)
{
    // Polls every 10 ms instead of acting at once, because the modal window does not exist yet:
    // the caller arms this first and then makes the call that blocks. The window's own nested
    // event loop keeps the timer running. If no modal window appears, the timer stays armed and
    // answers whichever one comes up next.
    auto *timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, answer] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            // Stopped before the answer runs, since the clicks in it may process events and a
            // second tick would answer the same window again. deleteLater is needed because this
            // lambda belongs to the timer's own connection and is still executing.
            timer->stop();
            timer->deleteLater();
            answer(modal);
        }
    });
    timer->start(10);
}

// A click where a person clicks a check box or radio button: on its mark, not in the
// empty space a layout stretched it over.
void clickMark(QAbstractButton *button)
{
    // Six pixels from the left edge at half height lands on the mark. The default click position
    // is the centre of the widget, which can be empty space when the button is stretched.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

// A part row's children by label, and the part rows below it.
QString Property(const QTreeWidgetItem *partRow, const QString &label)
{
    // Column 0 holds the label and column 1 the value. A missing label gives an empty string, so
    // the isEmpty() checks below accept both no such row and a row without a value.
    for (int i = 0; i < partRow->childCount(); ++i)
        if (partRow->child(i)->text(0) == label)
            return partRow->child(i)->text(1);
    return {};
}

QList<QTreeWidgetItem *> subParts(const QTreeWidgetItem *partRow)
{
    // A nested part is a child row labelled "Primary", with its own primary type in column 1. Only
    // direct children are looked at, so parts nested deeper have to be fetched by calling this
    // again on the returned rows.
    QList<QTreeWidgetItem *> parts;
    for (int i = 0; i < partRow->childCount(); ++i)
        if (partRow->child(i)->text(0) == QLatin1String("Primary"))
            parts << partRow->child(i);
    return parts;
}

// One message serves several tests: markup in From and Subject to show that nothing renders it, a
// quoted-printable Latin-1 part to check decoding, and a named attachment with description and
// disposition to fill the property rows. The Received line carries the account name "Home", the
// same name init() inserts.
const QByteArray kMultipart = "Received: KorvoMailAccount Home\r\n"
                              "From: \"Alice <b>Martin</b>\" <alice@example.com>\r\n"
                              "To: bob@example.org\r\nSubject: <i>Report</i>\r\n"
                              "Date: Tue, 1 Jul 2003 10:52:37 +0200\r\nMIME-Version: 1.0\r\n"
                              "Content-Type: multipart/mixed; boundary=\"outer\"\r\n\r\n"
                              "--outer\r\nContent-Type: text/plain; charset=iso-8859-1\r\n"
                              "Content-Transfer-Encoding: quoted-printable\r\n\r\nGr=FC=DFe\r\n"
                              "--outer\r\nContent-Type: application/pdf; name=\"report.pdf\"\r\n"
                              "Content-Transfer-Encoding: base64\r\nContent-Description: The report\r\n"
                              "Content-Disposition: attachment; filename=\"report.pdf\"\r\n\r\n"
                              "JVBERi0xLjQgcmVwb3J0\r\n"
                              "--outer--\r\n";

} // namespace

// Each test function, and each data row, gets its own store from init(), so ids, unread counts and
// folder contents start afresh. Dialogs are driven in two ways: shown non-modally and clicked
// directly, or run modally with WhenModal armed beforehand. Results are mostly read back from the
// store and not from the dialog.
class TestMessageDialogs : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void statusProposal_data();
    void statusProposal();
    void statusDialogAppliesClickedBoxes();
    void statusDialogWithoutClicksChangesNothing();
    void statusDialogOnManyMessages();
    void propertiesGeneralAndRaw();
    void propertiesOfSearchResultShowRealFile();
    void propertiesMimeTree();
    void propertiesOfGoneMessage();
    void folderWindowOpensTheDialogs();
    void openFileQuestion_data();
    void openFileQuestion();

private:
    QCheckBox *box(QWidget &dialog, const char *caption)
    {
        // Check boxes are found by object name, "cb" plus the caption: "Flag" finds cbFlag. An
        // unknown caption gives null, which the callers dereference without checking.
        return dialog.findChild<QCheckBox *>(QStringLiteral("cb") + QLatin1String(caption));
    }
    // Reads the stored status, so a test sees what was really applied and not what the boxes
    // display.
    int status(qint64 id) { return m_store->dm->StatusOfRecord(id); }

    std::unique_ptr<StoreFixture> m_store;
};

void TestMessageDialogs::init()
{
    m_store = std::make_unique<StoreFixture>();
    // The account goes in by plain SQL on the settings connection, so the names are loaded only
    // after the insert. It is the default account, which is why messages stored with
    // defaultAccountId() show "Home" in the properties.
    QSqlQuery q(m_store->dm->settingsConnection());
    QVERIFY(q.exec(R"(INSERT INTO "Accounts" ("Name", "UserName", "UserMailAddress", "Default")
                      VALUES ('Home', 'Bob', 'bob@example.org', 1))"));
    m_store->dm->LoadAccountNames();
}

void TestMessageDialogs::cleanup()
{
    m_store.reset();
}

void TestMessageDialogs::statusProposal_data()
{
    QTest::addColumn<QList<int>>("statuses");
    QTest::addColumn<int>("checked");
    // A box is proposed as checked when more than half of the messages have its bit. Here 0x10 is
    // on two of three and 0x04 on two of three, giving 0x14. In the next row each bit is on one of
    // two, which is not enough, so the result is 0.
    QTest::newRow("two of three flagged") << QList<int>{0x10, 0x14, 0x04} << 0x14;
    QTest::newRow("a tie is unchecked") << QList<int>{0x01, 0x02} << 0;
    QTest::newRow("every bit on one message") << QList<int>{0x7f} << 0x7f;
    // 0x80 is on both messages, yet the expected mask is 0: the mask is rebuilt from the boxes
    // alone, and this bit has none.
    QTest::newRow("the receipt bit has no box") << QList<int>{0x80, 0x80} << 0;
    QTest::newRow("nothing selected") << QList<int>{} << 0;
}

void TestMessageDialogs::statusProposal()
{
    QFETCH(QList<int>, statuses);
    QFETCH(int, checked);
    const MailStatusChoice choice(statuses);
    int shown = 0;
    // Collects the bits of the checked boxes into one mask, so a single comparison covers the
    // whole proposal.
    for (const MailStatusChoice::Box &box : MailStatusChoice::kBoxes)
        shown |= choice.isChecked(box.bit) ? box.bit : 0;
    QCOMPARE(shown, checked);
    // A proposal alone is not a change, even where it differs from some of the messages. Only a
    // click may count as one.
    QVERIFY(!choice.hasChanges());
}

void TestMessageDialogs::statusDialogAppliesClickedBoxes()
{
    TDM1 &dm = *m_store->dm;
    const int inbox = m_store->inbox();
    // Unread and Flag are on two of three and so start checked; Reply is on one of three and
    // starts unchecked. The mix matters: writing the displayed state back would give Flag to the
    // third message and take Reply from it.
    const QList<qint64> ids{dm.StoreMessage(StoreFixture::message("a"), inbox, MailStatus::Unread | MailStatus::Flag, 0),
                            dm.StoreMessage(StoreFixture::message("b"), inbox, MailStatus::Unread | MailStatus::Flag, 0),
                            dm.StoreMessage(StoreFixture::message("c"), inbox, MailStatus::Reply, 0)};
    // Not passed to the dialog. It has to keep its status, and it accounts for the difference in
    // the unread count: 3 before (a, b, d) and 1 after (d).
    const qint64 other = dm.StoreMessage(StoreFixture::message("d"), inbox, MailStatus::Unread, 0);
    QCOMPARE(dm.folderById(inbox)->UnreadMails, 3);

    TfrmMailStatus dialog(dm, ids);
    dialog.show();
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Mail status"));
    QVERIFY(box(dialog, "Flag")->isChecked());
    QVERIFY(box(dialog, "Unread")->isChecked());
    QVERIFY(!box(dialog, "Reply")->isChecked());
    // Unread is cleared on all three, Spam set on all three; Flag and Reply stay as they were.
    clickMark(box(dialog, "Unread"));
    clickMark(box(dialog, "Spam"));
    // Bold type marks a box the user has clicked; Flag, checked only by the proposal, stays in
    // normal type.
    QVERIFY(box(dialog, "Unread")->font().bold());
    QVERIFY(!box(dialog, "Flag")->font().bold());
    QTest::mouseClick(dialog.findChild<QPushButton *>("btnOK"), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));

    QCOMPARE(status(ids[0]), MailStatus::Flag | MailStatus::Spam);
    QCOMPARE(status(ids[1]), MailStatus::Flag | MailStatus::Spam);
    // The third message never had Unread, so clearing it does nothing there. It gains Spam, keeps
    // Reply and does not pick up Flag from the checked but unclicked box.
    QCOMPARE(status(ids[2]), MailStatus::Reply | MailStatus::Spam);
    QCOMPARE(status(other), MailStatus::Unread);
    QCOMPARE(dm.folderById(inbox)->UnreadMails, 1);
    m_store->verifyStore();
}

void TestMessageDialogs::statusDialogWithoutClicksChangesNothing()
{
    TDM1 &dm = *m_store->dm;
    const int inbox = m_store->inbox();
    // Flag is on two of three, so its box is checked while the third message lacks it. Pressing OK
    // at once must not turn that proposal into a change.
    const QList<qint64> ids{dm.StoreMessage(StoreFixture::message("a"), inbox, MailStatus::Flag, 0),
                            dm.StoreMessage(StoreFixture::message("b"), inbox, MailStatus::Flag | MailStatus::Unread, 0),
                            dm.StoreMessage(StoreFixture::message("c"), inbox, 0, 0)};
    // Comparing file names as well as relying on statuses would reveal a message that was stored
    // again under another name.
    QStringList files;
    for (const qint64 id : ids)
        files << dm.LocateMessage(id)->mailFile;
    WhenModal([](QWidget *dialog) {
        QVERIFY(dialog->findChild<QCheckBox *>("cbFlag")->isChecked());
        QTest::mouseClick(dialog->findChild<QPushButton *>("btnOK"), Qt::LeftButton);
    });
    // run() blocks until the dialog closes, so the answer has to be armed before it. It returns
    // true for OK even when nothing was changed, and false for Cancel.
    QVERIFY(TfrmMailStatus::run(dm, ids, nullptr));
    for (qsizetype i = 0; i < ids.size(); ++i)
        QCOMPARE(dm.LocateMessage(ids[i])->mailFile, files[i]);
    // Cancel after a click changes nothing either.
    WhenModal([](QWidget *dialog) {
        // This click would clear Flag, as the box starts checked; the first message still having
        // it afterwards shows that Cancel dropped the change.
        clickMark(dialog->findChild<QCheckBox *>("cbFlag"));
        QTest::mouseClick(dialog->findChild<QPushButton *>("btnCancel"), Qt::LeftButton);
    });
    QVERIFY(!TfrmMailStatus::run(dm, ids, nullptr));
    QCOMPARE(status(ids[0]), MailStatus::Flag);
}

void TestMessageDialogs::statusDialogOnManyMessages()
{
    // Enough for the progress window; a message deleted meanwhile is left out.
    TDM1 &dm = *m_store->dm;
    const int inbox = m_store->inbox();
    QList<qint64> ids;
    // Four above the threshold, so deleting one message still leaves the number over it.
    for (int i = 0; i < TfrmMailStatus::kProgressFrom + 4; ++i)
        ids << dm.StoreMessage(StoreFixture::message("m" + QByteArray::number(i)), inbox, 0, 0);
    TfrmMailStatus dialog(dm, ids);
    // Deleted after the dialog was built with its id, so OK meets a message that no longer exists.
    dm.deleteMessage(ids.takeLast());
    ids << ids.last() + 1000;
    dialog.show();
    clickMark(box(dialog, "Unread"));
    QTest::mouseClick(dialog.findChild<QPushButton *>("btnOK"), Qt::LeftButton);
    // The last entry is the id added above that belongs to no message, so it is left out here and
    // in the count. With a threshold of N, N + 4 are stored and one is deleted, leaving N + 3
    // unread, which is ids.size() - 1.
    for (qsizetype i = 0; i + 1 < ids.size(); ++i)
        QCOMPARE(status(ids[i]), MailStatus::Unread);
    QCOMPARE(dm.folderById(inbox)->UnreadMails, int(ids.size()) - 1);
    m_store->verifyStore();
}

void TestMessageDialogs::propertiesGeneralAndRaw()
{
    TDM1 &dm = *m_store->dm;
    const qint64 id = dm.StoreMessage(kMultipart, m_store->inbox(), 0, dm.defaultAccountId());
    const MailRow row = *dm.LocateMessage(id);
    const QString path = dm.messageFilePath(row);
    WhenModal([&](QWidget *dialog) {
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Mail properties"));
        QCOMPARE(dialog->findChild<QLabel *>("lblMailFile")->text(), row.mailFile);
        // The label uses native separators and has no trailing slash, while folderDirectory() ends
        // in one; both are evened out before comparing.
        QCOMPARE(QDir::fromNativeSeparators(dialog->findChild<QLabel *>("lblLocation")->text()) + '/',
                 dm.folderDirectory(m_store->inbox()));
        QCOMPARE(dialog->findChild<QLabel *>("lblSize")->text(), FormatSize(QFileInfo(path).size()));
        QCOMPARE(dialog->findChild<QLabel *>("lblAccount")->text(), QStringLiteral("Home"));
        // The creation time differs from run to run, so only its presence is checked.
        QVERIFY(!dialog->findChild<QLabel *>("lblCreated")->text().isEmpty());
        // The file as it is, markup and all, as text.
        const QString raw = dialog->findChild<QPlainTextEdit *>("memRaw")->toPlainText();
        QVERIFY(raw.contains(QLatin1String("Subject: <i>Report</i>")));
        QVERIFY(raw.contains(QLatin1String("JVBERi0xLjQgcmVwb3J0")));
        // A label left to detect its format could render markup from a message. Value labels must
        // therefore be set to plain text; captions, known by a buddy or a closing colon, are
        // exempt.
        for (QLabel *label : dialog->findChildren<QLabel *>())
            QVERIFY(label->textFormat() == Qt::PlainText || label->buddy() || label->text().endsWith(':'));
        QTest::mouseClick(dialog->findChild<QPushButton *>("btnClose"), Qt::LeftButton);
    });
    TfrmMailProperties::run(dm, id, nullptr);
}

void TestMessageDialogs::propertiesOfSearchResultShowRealFile()
{
    TDM1 &dm = *m_store->dm;
    const int inbox = m_store->inbox();
    const qint64 id = dm.StoreMessage(kMultipart, inbox, 0, dm.defaultAccountId());
    const MailRow real = *dm.LocateMessage(id);
    const int searchResult = m_store->folder(RequiredFolderKind::SearchResult);
    // The link row is a copy of the real one with another folder, file name and account 0. The
    // dialog can show the right file, location and "Home" only by following the link to the real
    // message.
    MailRow link = real;
    link.folderId = searchResult;
    link.account = 0;
    link.mailFile = QStringLiteral("0000002026121810000000000.kvf");
    QFile linkFile(dm.folderDirectory(searchResult) + link.mailFile);
    QVERIFY(linkFile.open(QIODevice::WriteOnly));
    // The link file's content is the folder name, a backslash and the real file name. It is closed
    // before the dialog runs so that the text is on disk.
    linkFile.write("Inbox\\" + real.mailFile.toLatin1());
    linkFile.close();
    const qint64 linkId = dm.addMessageRow(link);
    WhenModal([&](QWidget *dialog) {
        QCOMPARE(dialog->findChild<QLabel *>("lblMailFile")->text(), real.mailFile);
        QCOMPARE(QDir::fromNativeSeparators(dialog->findChild<QLabel *>("lblLocation")->text()) + '/',
                 dm.folderDirectory(inbox));
        QCOMPARE(dialog->findChild<QLabel *>("lblAccount")->text(), QStringLiteral("Home"));
        QVERIFY(dialog->findChild<QPlainTextEdit *>("memRaw")->toPlainText().contains(QLatin1String("Report")));
        QTest::mouseClick(dialog->findChild<QPushButton *>("btnClose"), Qt::LeftButton);
    });
    TfrmMailProperties::run(dm, linkId, nullptr);
}

void TestMessageDialogs::propertiesMimeTree()
{
    TDM1 &dm = *m_store->dm;
    const qint64 id = dm.StoreMessage(kMultipart, m_store->inbox(), 0, 0);
    const QString path = dm.messageFilePath(*dm.LocateMessage(id));
    // Built straight from a path and an account name, and shown non-modally. That leaves the
    // "Text" window further down as the only modal one, so WhenModal cannot pick this dialog by
    // mistake.
    TfrmMailProperties dialog(path, QStringLiteral("Home"));
    dialog.show();
    auto *tree = dialog.findChild<QTreeWidget *>("vstMime");
    QCOMPARE(tree->headerItem()->text(0), QStringLiteral("Part"));
    QCOMPARE(tree->headerItem()->text(1), QStringLiteral("Content"));
    QCOMPARE(tree->topLevelItemCount(), 1);
    QTreeWidgetItem *root = tree->topLevelItem(0);
    QCOMPARE(tree->currentItem(), root);
    QVERIFY(root->isExpanded());
    // A part row carries its primary type in column 1; the subtype sits in a child row,
    // "Secondary". So multipart/mixed reads as "multipart" with "mixed" below it.
    QCOMPARE(root->text(1), QStringLiteral("multipart"));
    QCOMPARE(Property(root, "Secondary"), QStringLiteral("mixed"));
    QCOMPARE(Property(root, "Boundary"), QStringLiteral("outer"));
    QVERIFY(Property(root, "Filename").isEmpty());
    const QList<QTreeWidgetItem *> parts = subParts(root);
    QCOMPARE(parts.size(), 2);
    QCOMPARE(parts[0]->text(1), QStringLiteral("text"));
    QCOMPARE(Property(parts[0], "Encoding"), QStringLiteral("quoted-printable"));
    // The message writes the charset in lower case; the tree shows it in upper case.
    QCOMPARE(Property(parts[0], "Char set"), QStringLiteral("ISO-8859-1"));
    QVERIFY(Property(parts[0], "Boundary").isEmpty());
    QCOMPARE(parts[1]->text(1), QStringLiteral("application"));
    QCOMPARE(Property(parts[1], "Secondary"), QStringLiteral("pdf"));
    QCOMPARE(Property(parts[1], "Description"), QStringLiteral("The report"));
    QCOMPARE(Property(parts[1], "Disposition"), QStringLiteral("attachment"));
    QCOMPARE(Property(parts[1], "Filename"), QStringLiteral("report.pdf"));
    QVERIFY(Property(parts[1], "Char set").isEmpty());

    // Enter on a part row shows its decoded content in "Text"; on a property row nothing.
    QString shown;
    WhenModal([&shown](QWidget *window) {
        QCOMPARE(window->windowTitle(), QStringLiteral("Text"));
        shown = window->findChild<QPlainTextEdit *>("memText")->toPlainText();
        window->close();
    });
    tree->setCurrentItem(parts[0]);
    tree->setFocus();
    // The key press returns only after the "Text" window has closed, so `shown` is filled by the
    // next line. In the part, =FC and =DF are ü and ß in ISO-8859-1, which turns Gr=FC=DFe into
    // Grüße. The text is trimmed so that line ends around it don't matter.
    QTest::keyClick(tree, Qt::Key_Return);
    QCOMPARE(shown.trimmed(), QStringLiteral("Grüße"));
    tree->setCurrentItem(parts[1]->child(0));
    QTest::keyClick(tree, Qt::Key_Return);
    QVERIFY(!QApplication::activeModalWidget());
}

void TestMessageDialogs::propertiesOfGoneMessage()
{
    TDM1 &dm = *m_store->dm;
    const qint64 id = dm.StoreMessage(kMultipart, m_store->inbox(), 0, 0);
    QFile::remove(dm.messageFilePath(*dm.LocateMessage(id)));
    // Two ways to be gone: the first id still has its row but its file was removed, the second has
    // no row at all. Both must end in the same message. `said` is declared inside the loop, so the
    // second round cannot pass on the text of the first.
    for (const qint64 asked : {id, id + 1000}) {
        QString said;
        WhenModal([&said](QWidget *box) {
            said = static_cast<QMessageBox *>(box)->text();
            box->close();
        });
        TfrmMailProperties::run(dm, asked, nullptr);
        QCOMPARE(said, QStringLiteral("Can not find mail file."));
    }
}

void TestMessageDialogs::folderWindowOpensTheDialogs()
{
    TDM1 &dm = *m_store->dm;
    const int inbox = m_store->inbox();
    QList<qint64> ids;
    for (const char *subject : {"a", "b", "c"})
        ids << dm.StoreMessage(StoreFixture::message(subject), inbox, MailStatus::Unread, dm.defaultAccountId());
    FreshProfile profile;
    Settings settings = settingsFor(profile);
    TfrmMailFolder2 window(dm, settings, inbox);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Waits with a retry, because the preview may be filled only after the window is up. The last
    // stored message is the one shown, and the Alt+Enter check below relies on that.
    QTRY_COMPARE(window.shownMessage(), ids.last());
    auto *grid = window.findChild<QTreeView *>("gridMail");

    // Select all, then "Mail status" from the list's menu: Flag on all three.
    QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier);
    WhenModal([](QWidget *dialog) {
        clickMark(dialog->findChild<QCheckBox *>("cbFlag"));
        QTest::mouseClick(dialog->findChild<QPushButton *>("btnOK"), Qt::LeftButton);
    });
    auto *mailStatus = window.findChild<QAction *>("acMailStatus");
    // Finding the action in the window is not enough; it must also be attached to the list, where
    // the user reaches it.
    QVERIFY(grid->actions().contains(mailStatus));
    mailStatus->trigger();
    // Unread has to survive on the previewed message too, so neither the preview nor the dialog
    // has cleared it by now.
    for (const qint64 id : ids)
        QCOMPARE(status(id), MailStatus::Unread | MailStatus::Flag);

    // Alt+Enter: the properties of the message the preview shows.
    QString shownFile;
    WhenModal([&shownFile](QWidget *dialog) {
        shownFile = dialog->findChild<QLabel *>("lblMailFile")->text();
        dialog->close();
    });
    // Closing the dialog can leave the window inactive, and a shortcut needs an active window, so
    // it is activated again before the key press.
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(grid, Qt::Key_Return, Qt::AltModifier);
    // All three rows were selected, yet the properties are those of the previewed message alone.
    QCOMPARE(shownFile, dm.LocateMessage(ids.last())->mailFile);
    m_store->verifyStore();
}

void TestMessageDialogs::openFileQuestion_data()
{
    QTest::addColumn<bool>("virus");
    QTest::addColumn<QString>("clicked"); // a radio button first, then OK; or btnCancel
    QTest::addColumn<int>("choice");
    // An empty `clicked` means the preselected answer is accepted as it is: Open without a virus,
    // Save with one. The two rows after these override the proposal, once in each direction.
    QTest::newRow("open") << false << "" << int(TfrmOpenFile::Choice::Open);
    QTest::newRow("virus: save is proposed") << true << "" << int(TfrmOpenFile::Choice::Save);
    QTest::newRow("save chosen") << false << "rbSave" << int(TfrmOpenFile::Choice::Save);
    QTest::newRow("virus, open chosen") << true << "rbOpen" << int(TfrmOpenFile::Choice::Open);
    QTest::newRow("cancel") << true << "btnCancel" << int(TfrmOpenFile::Choice::Cancelled);
}

void TestMessageDialogs::openFileQuestion()
{
    QFETCH(bool, virus);
    QFETCH(QString, clicked);
    QFETCH(int, choice);
    WhenModal([virus, clicked](QWidget *dialog) {
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Open file"));
        QCOMPARE(dialog->findChild<QRadioButton *>("rbSave")->isChecked(), virus);
        // isVisible() is true only while the dialog itself is on screen, so the warning is checked
        // here and not after ask() has returned.
        QCOMPARE(dialog->findChild<QLabel *>("lblVirus")->isVisible(), virus);
        if (!clicked.isEmpty())
            clickMark(dialog->findChild<QAbstractButton *>(clicked));
        // btnCancel has already closed the dialog, so Return is sent only if it is still open, as
        // after a radio button or no click.
        if (dialog->isVisible())
            QTest::keyClick(dialog, Qt::Key_Return);
    });
    // Compared as int because the data column holds int, which spares the enum a metatype
    // registration.
    QCOMPARE(int(TfrmOpenFile::ask(virus, nullptr)), choice);
}

QTEST_MAIN(TestMessageDialogs)
#include "tst_messagedialogs.moc"
