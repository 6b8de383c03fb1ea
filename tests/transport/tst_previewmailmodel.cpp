/*
 * Checks PreviewMailModel, a table model that works directly on the caller's THeaderList, and
 * previewHitText(), which words the reason a message was marked. Sorting changes only which entry
 * a row shows; the list keeps its order. Row numbers and entry indexes therefore differ after a
 * sort, and the tests compare both sides: they change actions through the model and then read the
 * list, or mark entries by index and then read the rows.
 */
#include "spam/Junksift.h"
#include "transport/PreviewMailModel.h"

#include <QSignalSpy>
#include <QtTest>

class tst_previewmailmodel : public QObject
{
    Q_OBJECT

private slots:
    void doubleClickCyclesTheMajorityAction_data();
    void doubleClickCyclesTheMajorityAction();
    void actionsReachTheHeaderList();
    void sortKeepsEntriesAndSelection_data();
    void sortKeepsEntriesAndSelection();
    void tenThousandRows();
    void hitText_data();
    void hitText();
    void spamCheckMarksTheSortedRowsEntry();
};

namespace {

// Builds one entry per action with distinct values: sizes are 100, 200, 300 and so on, so sorting
// by descending size exactly reverses the entries. The models refer to the returned list, so each
// test keeps it in a variable that outlives its model.
THeaderList headersWithActions(const QList<TTransferAction> &actions)
{
    THeaderList headers;
    for (qsizetype i = 0; i < actions.size(); ++i) {
        THeaderData h;
        h.Action = actions[i];
        h.FromText = QStringLiteral("sender%1@example.org").arg(i);
        h.SubjectText = QStringLiteral("Subject %1").arg(i);
        h.Size = 100 * (i + 1);
        headers.append(h);
    }
    return headers;
}

} // namespace

void tst_previewmailmodel::doubleClickCyclesTheMajorityAction_data()
{
    QTest::addColumn<QList<TTransferAction>>("actions");
    QTest::addColumn<int>("expected");
    // Delete occurs twice and Keep once, so Delete is the starting point and the action after it,
    // Keep, goes to all three rows.
    QTest::newRow("two Delete and one Keep: Keep") << QList<TTransferAction>{TTransferAction::taDelete, TTransferAction::taDelete, TTransferAction::taKeep} << int(TTransferAction::taKeep);
    QTest::newRow("three Quarantine: Download and delete")
        << QList<TTransferAction>{TTransferAction::taDownloadQuarantine, TTransferAction::taDownloadQuarantine, TTransferAction::taDownloadQuarantine} << int(TTransferAction::taDownloadDelete);
    // Each action occurs once, so the count decides nothing and a fixed rule has to pick the
    // start; the result must not depend on the order of the rows.
    QTest::newRow("tie: the lowest action wins") << QList<TTransferAction>{TTransferAction::taKeep, TTransferAction::taDownloadKeep} << int(TTransferAction::taDelete);
    QTest::newRow("one row") << QList<TTransferAction>{TTransferAction::taDownloadDelete} << int(TTransferAction::taDownloadKeep);
}

void tst_previewmailmodel::doubleClickCyclesTheMajorityAction()
{
    QFETCH(QList<TTransferAction>, actions);
    QFETCH(int, expected);
    THeaderList headers = headersWithActions(actions);
    PreviewMailModel model(headers);
    QList<int> rows;
    for (int r = 0; r < model.rowCount(); ++r)
        rows.append(r);
    model.cycleAction(rows);
    for (int r = 0; r < model.rowCount(); ++r) {
        // Every row passed in ends with the same action, whatever it had before. The next check
        // reads the list itself, since the model has to write there and not to a copy.
        QCOMPARE(model.action(r), expected);
        QCOMPARE(int(headers[r].Action), expected);
    }
}

void tst_previewmailmodel::actionsReachTheHeaderList()
{
    THeaderList headers = headersWithActions({TTransferAction::taDownloadDelete, TTransferAction::taDownloadDelete, TTransferAction::taDownloadDelete});
    PreviewMailModel model(headers);
    model.sort(PreviewMailModel::ColSize, Qt::DescendingOrder);
    // Row 0 now shows the last entry.
    model.setAction({0}, int(TTransferAction::taKeep));
    // The sizes 300, 200, 100 put entry 2 in row 0. If the row number were used as the entry
    // index, the change would land on entry 0, which the next line rules out.
    QCOMPARE(int(headers[2].Action), int(TTransferAction::taKeep));
    QCOMPARE(int(headers[0].Action), int(TTransferAction::taDownloadDelete));
    QCOMPARE(model.index(0, PreviewMailModel::ColAction).data().toString(), QStringLiteral("Keep"));
    model.setAction({1}, 7);   // no such action
    // Row 1 shows entry 1 here as well, so its unchanged action proves that the invalid value was
    // ignored and not written.
    QCOMPARE(int(headers[1].Action), int(TTransferAction::taDownloadDelete));
}

void tst_previewmailmodel::sortKeepsEntriesAndSelection_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("order");
    QTest::addColumn<QList<int>>("entries");   // entry index of each row afterwards
    // The entries hold Keep, DownloadDelete and Delete. Ascending order puts DownloadDelete first,
    // then Delete, then Keep, which gives entries 1, 2, 0.
    QTest::newRow("Action ascending") << int(PreviewMailModel::ColAction) << int(Qt::AscendingOrder)
                                      << QList<int>{1, 2, 0};
    QTest::newRow("Size descending") << int(PreviewMailModel::ColSize) << int(Qt::DescendingOrder)
                                     << QList<int>{2, 1, 0};
    QTest::newRow("Subject without regard to case")
        << int(PreviewMailModel::ColSubject) << int(Qt::AscendingOrder) << QList<int>{1, 0, 2};
}

void tst_previewmailmodel::sortKeepsEntriesAndSelection()
{
    QFETCH(int, column);
    QFETCH(int, order);
    QFETCH(QList<int>, entries);
    THeaderList headers = headersWithActions({TTransferAction::taKeep, TTransferAction::taDownloadDelete, TTransferAction::taDelete});
    headers[0].SubjectText = QStringLiteral("beta");
    headers[1].SubjectText = QStringLiteral("Alpha");
    headers[2].SubjectText = QStringLiteral("gamma");
    PreviewMailModel model(headers);
    // Stands for a view's selection, which is held in persistent indexes too. It starts on entry 0
    // and must follow it: after sorting by descending size it belongs to row 2, not row 0.
    const QPersistentModelIndex first(model.index(0, 0));
    model.sort(column, Qt::SortOrder(order));
    QList<int> shown;
    for (int r = 0; r < model.rowCount(); ++r)
        shown.append(model.index(r, 0).data(PreviewMailModel::EntryIndexRole).toInt());
    QCOMPARE(shown, entries);
    QCOMPARE(first.data(PreviewMailModel::EntryIndexRole).toInt(), 0);
}

void tst_previewmailmodel::tenThousandRows()
{
    QList<TTransferAction> actions(10000, TTransferAction::taDownloadDelete);
    THeaderList headers = headersWithActions(actions);
    PreviewMailModel model(headers);
    QCOMPARE(model.rowCount(), 10000);
    QList<int> all;
    for (int r = 0; r < 10000; ++r)
        all.append(r);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setAction(all, int(TTransferAction::taDelete));
    // One signal covers the whole change. With one signal per row, an attached view would have to
    // handle 10000 updates for a single action.
    QCOMPARE(changed.size(), 1);
    QCOMPARE(int(headers[9999].Action), int(TTransferAction::taDelete));
    model.sort(PreviewMailModel::ColFrom, Qt::DescendingOrder);
    // Senders are ordered as text, not by number: "@" has a higher code than any digit, so
    // "sender9@" ranks above "sender9999@" and comes first in descending order.
    QCOMPARE(model.index(0, PreviewMailModel::ColFrom).data().toString(), QStringLiteral("sender9@example.org"));
}

void tst_previewmailmodel::hitText_data()
{
    // -1 means that no blacklist row matched.
    QTest::addColumn<int>("blacklistId");
    QTest::addColumn<QList<int>>("hits");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no hits") << -1 << QList<int>{} << "";
    QTest::newRow("listed") << 7 << QList<int>{} << "Blacklisted by: Local list";
    QTest::newRow("listed wins over filter hits") << 7 << QList<int>{2} << "Blacklisted by: Local list";
    // The name lookup in hitText() knows only id 7 and returns other ids as digits, so the text
    // still tells which row it was.
    QTest::newRow("listed by a row that is gone") << 99 << QList<int>{} << "Blacklisted by: 99";
    QTest::newRow("one filter") << -1 << QList<int>{2} << "Subject begins with any of these words";
    // The names follow the order of the hits, 5 before 2, although the filter list has 2 first.
    QTest::newRow("filters in hit order")
        << -1 << QList<int>{5, 2} << "Too many blanks + Subject begins with any of these words";
    // This id has no entry in the filter list; spamHitName() supplies its text itself.
    QTest::newRow("accepted addresses")
        << -1 << QList<int>{AcceptedAddressesHitId, 2}
        << "To address is not in defined list + Subject begins with any of these words";
    QTest::newRow("unknown filter id") << -1 << QList<int>{41} << "41";
}

void tst_previewmailmodel::hitText()
{
    QFETCH(int, blacklistId);
    QFETCH(QList<int>, hits);
    QFETCH(QString, expected);
    const QList<TJunksiftData> filters{{2, QStringLiteral("Subject begins with any of these words")},
                                       {5, QStringLiteral("Too many blanks")}};
    // Two lookups, the first for blacklist rows and the second for filters. The second lambda
    // captures the filter list by value and so carries its own copy.
    const PreviewHitNames names{
        [](int id) { return id == 7 ? QStringLiteral("Local list") : QString::number(id); },
        [filters](int id) { return spamHitName(id, filters); }};
    THeaderData entry;
    entry.BlacklistId = blacklistId;
    entry.SpamHits = hits;
    QCOMPARE(previewHitText(entry, names), expected);
}

void tst_previewmailmodel::spamCheckMarksTheSortedRowsEntry()
{
    THeaderList headers = headersWithActions({TTransferAction::taDownloadDelete, TTransferAction::taDownloadDelete, TTransferAction::taDownloadDelete});
    PreviewMailModel model(headers);
    model.sort(PreviewMailModel::ColSize, Qt::DescendingOrder);
    // markEntry() takes the entry index, not the row, so a spam check can report its results
    // whatever the sort order is by then.
    model.markEntry(2, int(TTransferAction::taDelete), 0x40, 7);
    model.markEntry(1, int(TTransferAction::taDownloadQuarantine), 0x20, -1, {2});
    // Entry 2 is the first row now, entry 1 the second.
    QCOMPARE(model.entry(0).BlacklistId, 7);
    QCOMPARE(model.action(0), int(TTransferAction::taDelete));
    QCOMPARE(model.entry(1).SpamHits, QList<int>{2});
    QCOMPARE(model.entry(1).BlacklistId, -1);
    QCOMPARE(int(headers[1].Action), int(TTransferAction::taDownloadQuarantine));
    // Entry 0 was never marked: it must have no hits and still have the -1 it was created with,
    // since headersWithActions() does not set BlacklistId.
    QVERIFY(headers[0].SpamHits.isEmpty());
    QCOMPARE(headers[0].BlacklistId, -1);
}

QTEST_GUILESS_MAIN(tst_previewmailmodel)
#include "tst_previewmailmodel.moc"
