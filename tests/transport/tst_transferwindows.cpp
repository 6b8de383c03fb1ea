/*
 * Drives the mail preview dialog and the transfer status window with simulated keys, clicks and
 * status calls, then reads the outcome from their widgets. Child widgets are found by object name,
 * so renaming one in the user interface makes findChild() return null and breaks the test that
 * uses it. The preview dialog works on the caller's header list: a choice made in the grid is read
 * back from that same list, which therefore has to outlive the dialog. The status window is fed
 * through TransferStatus() calls alone, with no real transfer behind it.
 */
#include "mailflow/TransferStatus.h"
#include "transport/PreviewMailModel.h"
#include "transport/ui/PreviewMailDialog.h"
#include "transport/ui/TransferStatusWindow.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>
#include <QtTest>

class tst_transferwindows : public QObject
{
    Q_OBJECT

private slots:
    void previewKeysAndButtons();
    void previewDoubleClickAndSort();
    void previewPanelFollowsTheCurrentRow();
    void statusWindowShowsServerTextAsPlainText();
    void statusWindowAbortAndHide();
};

namespace {

// Three entries whose sizes are neither ascending nor descending, so that sorting by size visibly
// moves rows: ascending gives entries 1, 2, 0. All start with taDownloadDelete, an action that no
// test expects as a result, so an entry left untouched is noticed.
THeaderList previewHeaders()
{
    THeaderList headers;
    const int sizes[] = {3000, 1000, 2000};
    for (int i = 0; i < 3; ++i) {
        THeaderData h;
        h.FromText = QStringLiteral("sender%1@example.org").arg(i);
        h.SubjectText = QStringLiteral("Subject %1").arg(i);
        h.Size = sizes[i];
        h.Action = TTransferAction::taDownloadDelete;
        headers.append(h);
    }
    return headers;
}

// Actions in list order, so a whole list can be compared at once and a change to a wrong entry
// shows up too.
QList<TTransferAction> actionsOf(const THeaderList &headers)
{
    QList<TTransferAction> actions;
    for (const THeaderData &h : headers)
        actions.append(h.Action);
    return actions;
}

// The two clicks of a person's double click on a row's Subject.
void doubleClick(QTableView *grid, int row)
{
    // visualRect() gives viewport coordinates, so the clicks must go to the viewport and not to
    // the grid itself.
    const QPoint centre = grid->visualRect(grid->model()->index(row, PreviewMailModel::ColSubject)).center();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, centre);
}

} // namespace

void tst_transferwindows::previewKeysAndButtons()
{
    THeaderList headers = previewHeaders();
    TfrmSelectMail dialog(headers);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *grid = dialog.findChild<QTableView *>(QStringLiteral("gridOk"));
    grid->setFocus();

    // '+' selects all rows: the Keep button then changes all three entries, not just the current
    // one.
    QTest::keyClick(grid, '+');
    QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("btnKeep")), Qt::LeftButton);
    QCOMPARE(actionsOf(headers), (QList<TTransferAction>{TTransferAction::taKeep, TTransferAction::taKeep, TTransferAction::taKeep}));

    QTest::keyClick(grid, '-');
    QVERIFY(grid->selectionModel()->selectedRows().isEmpty());
    grid->selectRow(1);
    // 'x' inverts the selection. With row 1 selected it leaves rows 0 and 2, and these are the two
    // that btnDelete changes below, while entry 1 stays at taKeep.
    QTest::keyClick(grid, 'x');
    QCOMPARE(grid->selectionModel()->selectedRows().size(), 2);
    QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("btnDelete")), Qt::LeftButton);
    QCOMPARE(actionsOf(headers), (QList<TTransferAction>{TTransferAction::taDelete, TTransferAction::taKeep, TTransferAction::taDelete}));
    QCOMPARE(grid->model()->index(0, PreviewMailModel::ColAction).data(Qt::ForegroundRole).value<QColor>(),
             QColor(Qt::red));

    QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("btnClose")), Qt::LeftButton);
    // Closing with the button counts as accepting the choices, not as cancelling.
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

void tst_transferwindows::previewPanelFollowsTheCurrentRow()
{
    // The checks before a preview left their hits in the list; a name that looks like markup
    // is shown as it is.
    THeaderList headers = previewHeaders();
    headers[0].BlacklistId = 3;
    // Entry 1 is left without hits, so that an empty panel is covered as well.
    headers[2].SpamHits = {2, 10000};
    TfrmSelectMail dialog(headers);
    // The first function names blacklist ids, the second spam hits. The second answers "Other" for
    // 10000, as for each id but 2.
    dialog.setHitNames({[](int id) { return id == 3 ? QStringLiteral("<b>Local</b> list") : QString(); },
                        [](int id) { return id == 2 ? QStringLiteral("Subject words") : QStringLiteral("Other"); }});
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *grid = dialog.findChild<QTableView *>(QStringLiteral("gridOk"));
    auto *hits = dialog.findChild<QLabel *>(QStringLiteral("lblHits"));
    // With automatic text detection QLabel would render the <b> as markup and hide the tags.
    QCOMPARE(hits->textFormat(), Qt::PlainText);
    // No key has been pressed yet: the panel already describes the first row when the dialog
    // opens.
    QCOMPARE(hits->text(), QStringLiteral("Blacklisted by: <b>Local</b> list"));
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Down);
    QCOMPARE(hits->text(), QString());
    QTest::keyClick(grid, Qt::Key_Down);
    QCOMPARE(hits->text(), QStringLiteral("Subject words + Other"));
    // Sorted by size the rows are entries 1, 2, 0; the panel follows the entry, not the row.
    grid->horizontalHeader()->setSortIndicator(PreviewMailModel::ColSize, Qt::AscendingOrder);
    // Entry 2 has moved from row 2 to row 1 and is still current, so the text stays. One step down
    // from there is row 2, which now holds entry 0.
    QCOMPARE(hits->text(), QStringLiteral("Subject words + Other"));
    QTest::keyClick(grid, Qt::Key_Down);
    QCOMPARE(hits->text(), QStringLiteral("Blacklisted by: <b>Local</b> list"));
}

void tst_transferwindows::previewDoubleClickAndSort()
{
    THeaderList headers = previewHeaders();
    headers[0].Action = TTransferAction::taDelete;
    headers[1].Action = TTransferAction::taDelete;
    headers[2].Action = TTransferAction::taKeep;
    TfrmSelectMail dialog(headers);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *grid = dialog.findChild<QTableView *>(QStringLiteral("gridOk"));
    // Server order until a header is clicked.
    QCOMPARE(grid->model()->index(0, PreviewMailModel::ColFrom).data().toString(),
             QStringLiteral("sender0@example.org"));

    // The selection has mixed actions, and the double click gives all of it a single one. Row 2
    // was at taKeep already, and a step from taKeep leads to taDownloadQuarantine, as the second
    // double click shows; so the common action is not the step that follows the clicked row's own.
    grid->selectAll();
    doubleClick(grid, 2);
    QCOMPARE(actionsOf(headers), (QList<TTransferAction>{TTransferAction::taKeep, TTransferAction::taKeep, TTransferAction::taKeep}));
    // The first of the two clicks must not leave the selection narrowed to the clicked row.
    QCOMPARE(grid->selectionModel()->selectedRows().size(), 3);
    // On a row outside the selection only that row changes.
    grid->selectRow(0);
    doubleClick(grid, 1);
    QCOMPARE(actionsOf(headers), (QList<TTransferAction>{TTransferAction::taKeep, TTransferAction::taDownloadQuarantine, TTransferAction::taKeep}));

    QHeaderView *header = grid->horizontalHeader();
    // Clicks this far apart are two clicks, not a double click.
    const int apart = QApplication::doubleClickInterval() + 20;
    // The middle of the header section, away from its edges, where a press would start resizing
    // the column.
    const QPoint sizeHeader(header->sectionViewportPosition(PreviewMailModel::ColSize)
                                + header->sectionSize(PreviewMailModel::ColSize) / 2,
                            header->height() / 2);
    // The first click sorts ascending and brings the 1000 byte entry 1 to the top; the second
    // reverses the order and puts entry 0 with 3000 first.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, sizeHeader, apart);
    QCOMPARE(grid->model()->index(0, PreviewMailModel::ColFrom).data().toString(),
             QStringLiteral("sender1@example.org"));
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, sizeHeader, apart);
    QCOMPARE(grid->model()->index(0, PreviewMailModel::ColFrom).data().toString(),
             QStringLiteral("sender0@example.org"));
}

void tst_transferwindows::statusWindowShowsServerTextAsPlainText()
{
    using enum TransferStatus;
    TfrmRxTxStatus status;
    status.show();
    status.TransferStatus(int(AccountStarts), 0, QStringLiteral("Home"));
    // transferCountOf() packs two numbers into the single numeric argument of the call.
    status.TransferStatus(int(ReceivingMail), transferCountOf(2, 1), {});
    // One text carries two fields separated by a line feed; the part after it becomes the subject.
    // Both hold markup that has to appear literally.
    status.TransferStatus(int(MailSize), 500, QStringLiteral("<i>Eve</i>\n<img src=x>Hello"));
    auto *subject = status.findChild<QLabel *>(QStringLiteral("lblSubject"));
    auto *from = status.findChild<QLabel *>(QStringLiteral("lblFrom"));
    QCOMPARE(subject->textFormat(), Qt::PlainText);
    QCOMPARE(from->textFormat(), Qt::PlainText);
    QCOMPARE(subject->text(), QStringLiteral("Subject: <img src=x>Hello"));
    // isVisible() is true only if the parents are shown too, hence the show() at the start.
    QVERIFY(subject->isVisible());

    auto *pages = status.findChild<QTabWidget *>(QStringLiteral("PageControl1"));
    // The second tab stays hidden until there is an error to show, and Reset() hides it again.
    QVERIFY(!pages->isTabVisible(1));
    status.TransferStatus(int(Error), 0, QStringLiteral("-ERR mailbox locked"));
    QVERIFY(pages->isTabVisible(1));
    auto *rows = status.findChild<QTreeWidget *>(QStringLiteral("lvStatus"));
    QCOMPARE(rows->topLevelItem(0)->text(1), QStringLiteral("Error"));

    status.Reset();
    QVERIFY(!pages->isTabVisible(1));
    QCOMPARE(rows->topLevelItemCount(), 0);
}

void tst_transferwindows::statusWindowAbortAndHide()
{
    using enum TransferStatus;
    TfrmRxTxStatus status;
    status.show();
    QVERIFY(QTest::qWaitForWindowExposed(&status));
    QSignalSpy abort(&status, &TfrmRxTxStatus::abortRequested);
    status.TransferStatus(int(AccountStarts), 0, QStringLiteral("Home"));
    QTest::mouseClick(status.findChild<QPushButton *>(QStringLiteral("btnStop")), Qt::LeftButton);
    QCOMPARE(abort.size(), 1);
    // Only the spy listens to the signal, so the window itself has to set this text at once,
    // without waiting for a transfer to stop.
    QCOMPARE(status.findChild<QTreeWidget *>(QStringLiteral("lvStatus"))->topLevelItem(0)->text(1),
             QStringLiteral("Aborting"));
    status.TransferStatus(int(Done), 0, {});
    // After Done there is nothing left to abort, so the button is disabled, and Escape then hides
    // the window.
    QVERIFY(!status.findChild<QPushButton *>(QStringLiteral("btnStop"))->isEnabled());
    QTest::keyClick(&status, Qt::Key_Escape);
    QVERIFY(!status.isVisible());
}

// Widgets need a full QApplication, which this macro creates before running the tests.
QTEST_MAIN(tst_transferwindows)
#include "tst_transferwindows.moc"
