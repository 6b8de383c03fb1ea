// The message list of a folder window: order, ties, filters, and staying in step with the
// store while messages move.
#include "common/StoreFixture.h"

#include "store/MailListModel.h"

#include <QMimeData>
#include <QPersistentModelIndex>

namespace {

struct Sample
{
    const char *name;
    const char *address;
    const char *subject;
    int day;                 // of January 2003, at 10:00
    bool attachment;
    int status;
};

// A: bob "beta" 2nd, B: Alice "Alpha" 3rd with attachment, C: alice "alpha" 1st flagged,
// D: Carol "beta" 4th with attachment. A and C are unread.
const Sample Samples[] = {
    {"bob", "bob@example.org", "beta", 2, false, MailStatus::Unread},
    {"Alice", "alice@example.org", "Alpha", 3, true, 0},
    {"alice", "alice@example.org", "alpha", 1, false, MailStatus::Unread | MailStatus::Flag},
    {"Carol", "carol@example.org", "beta", 4, true, 0},
};

} // namespace

class TestMailListModel : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void opensNewestFirst();
    void newestRowsFirst();
    void sortOrder_data();
    void sortOrder();
    void sortKeepsTheCurrentRow();
    void filterRows_data();
    void filterRows();
    void sentItemsShowTheRecipient();
    void rolesGiveStatus();
    void followsTheStore();
    void dropOfAnotherFolderMoves();
    void markersAt500_data();
    void markersAt500();

private:
    // The samples' letters in the model's row order.
    QString letters(const MailListModel &model) const
    {
        QString text;
        for (int row = 0; row < model.rowCount(); ++row)
            text += QChar(char16_t('A' + m_ids.indexOf(model.messageId(row))));
        return text;
    }

    std::unique_ptr<StoreFixture> m_store;
    QList<qint64> m_ids;
};

void TestMailListModel::init()
{
    m_store = std::make_unique<StoreFixture>();
    m_ids.clear();
    TDM1 &dm = *m_store->dm;
    for (const Sample &sample : Samples) {
        MailRow row;
        row.folderId = m_store->inbox();
        row.received = QDateTime(QDate(2003, 1, sample.day), QTime(10, 0));
        row.fromName = sample.name;
        row.fromAddress = sample.address;
        row.toName = "Bob";
        row.toAddress = "bob@example.org";
        row.subject = sample.subject;
        row.attachment = sample.attachment;
        row.mailFile = dm.NewMailFileName(row.folderId, sample.status);
        m_ids << dm.addMessageRow(row);
    }
}

void TestMailListModel::cleanup()
{
    m_store.reset();
}

void TestMailListModel::opensNewestFirst()
{
    MailListModel model(*m_store->dm, m_store->inbox());
    model.reload();
    QCOMPARE(letters(model), QString("DBAC"));
    QCOMPARE(model.headerData(MailListModel::ColCorrespondent, Qt::Horizontal).toString(), QString("From"));
    QCOMPARE(model.headerData(MailListModel::ColDate, Qt::Horizontal).toString(), QString("Received"));
    QCOMPARE(model.data(model.index(1, MailListModel::ColCorrespondent)).toString(),
             QString("Alice (alice@example.org)"));
}

void TestMailListModel::newestRowsFirst()
{
    MailListModel model(*m_store->dm, m_store->inbox());
    model.reload(2);
    // The two rows stored last, in the list's order.
    QCOMPARE(letters(model), QString("DC"));
    QVERIFY(model.isPartial());
    model.reload();
    QCOMPARE(letters(model), QString("DBAC"));
    QVERIFY(!model.isPartial());
    model.reload(10);
    QVERIFY(!model.isPartial());
}

void TestMailListModel::sortOrder_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("descending");
    QTest::addColumn<QString>("expected");
    QTest::newRow("subject, equal subjects by date") << int(MailListModel::ColSubject) << false << "CBAD";
    QTest::newRow("subject descending") << int(MailListModel::ColSubject) << true << "DABC";
    QTest::newRow("correspondent without regard to case") << int(MailListModel::ColCorrespondent) << false << "CBAD";
    QTest::newRow("attachment, then date") << int(MailListModel::ColAttachment) << false << "CABD";
    QTest::newRow("date") << int(MailListModel::ColDate) << false << "CABD";
    QTest::newRow("a column with no order of its own: date") << int(MailListModel::ColFlag) << true << "DBAC";
}

void TestMailListModel::sortOrder()
{
    QFETCH(int, column);
    QFETCH(bool, descending);
    QFETCH(QString, expected);
    MailListModel model(*m_store->dm, m_store->inbox());
    model.reload();
    model.sort(column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    QCOMPARE(letters(model), expected);
}

void TestMailListModel::sortKeepsTheCurrentRow()
{
    MailListModel model(*m_store->dm, m_store->inbox());
    model.reload();
    const QPersistentModelIndex current = model.index(model.rowOfMessage(m_ids[1]), MailListModel::ColSubject);
    model.sort(MailListModel::ColSubject, Qt::DescendingOrder);
    QVERIFY(current.isValid());
    QCOMPARE(model.messageId(current.row()), m_ids[1]);
    QCOMPARE(current.column(), int(MailListModel::ColSubject));
}

void TestMailListModel::filterRows_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<bool>("hasAttachment");
    QTest::addColumn<int>("statusMask");
    QTest::addColumn<QString>("expected");
    const QDate none;
    const QDate third(2003, 1, 3);
    QTest::newRow("show all") << int(MailListFilter::Field::ShowAll) << "" << none << true << 0 << "DBAC";
    QTest::newRow("unread") << int(MailListFilter::Field::Unread) << "" << none << false << 0 << "AC";
    QTest::newRow("from, any case") << int(MailListFilter::Field::From) << "ALICE" << none << false << 0 << "BC";
    QTest::newRow("subject with attachment") << int(MailListFilter::Field::Subject) << "alp" << none << true << 0 << "B";
    QTest::newRow("before the day's start") << int(MailListFilter::Field::BeforeDate) << "" << third << false << 0 << "AC";
    QTest::newRow("after the day's start") << int(MailListFilter::Field::AfterDate) << "" << third << false << 0 << "DB";
    QTest::newRow("status exactly none") << int(MailListFilter::Field::Status) << "" << none << false << 0 << "DB";
    QTest::newRow("status: an unread row never matches")
            << int(MailListFilter::Field::Status) << "" << none << false << MailStatus::Flag << "";
}

void TestMailListModel::filterRows()
{
    QFETCH(int, field);
    QFETCH(QString, text);
    QFETCH(QDate, date);
    QFETCH(bool, hasAttachment);
    QFETCH(int, statusMask);
    QFETCH(QString, expected);
    MailListModel model(*m_store->dm, m_store->inbox());
    model.reload();
    MailListFilter filter;
    filter.field = MailListFilter::Field(field);
    filter.text = text;
    filter.date = date;
    filter.hasAttachment = hasAttachment;
    filter.statusMask = statusMask;
    model.setFilter(filter);
    QCOMPARE(letters(model), expected);
    QCOMPARE(model.totalCount(), 4);
    // Sorting a filtered list neither shows nor hides a row.
    model.sort(MailListModel::ColSubject, Qt::AscendingOrder);
    QCOMPARE(model.rowCount(), expected.size());
}

void TestMailListModel::sentItemsShowTheRecipient()
{
    const int sent = m_store->folder(RequiredFolderKind::SentItems);
    m_store->dm->moveMessages({m_ids[0]}, sent);
    MailListModel model(*m_store->dm, sent);
    model.reload();
    QCOMPARE(model.headerData(MailListModel::ColCorrespondent, Qt::Horizontal).toString(), QString("To"));
    QCOMPARE(model.headerData(MailListModel::ColDate, Qt::Horizontal).toString(), QString("Sent"));
    QCOMPARE(model.data(model.index(0, MailListModel::ColCorrespondent)).toString(), QString("Bob (bob@example.org)"));
}

void TestMailListModel::rolesGiveStatus()
{
    MailListModel model(*m_store->dm, m_store->inbox());
    model.reload();
    const int c = model.rowOfMessage(m_ids[2]);
    QCOMPARE(model.data(model.index(c, 0), MailListModel::UnreadRole).toBool(), true);
    QCOMPARE(model.data(model.index(c, 0), MailListModel::StatusRole).toInt(), MailStatus::Unread | MailStatus::Flag);
    m_store->dm->ClearStatusBits(m_ids[2], MailStatus::Unread);
    QCOMPARE(model.data(model.index(c, 0), MailListModel::UnreadRole).toBool(), false);
}

void TestMailListModel::followsTheStore()
{
    const int work = m_store->dm->EnsureFolder("Work\\");
    MailListModel inbox(*m_store->dm, m_store->inbox());
    MailListModel other(*m_store->dm, work);
    inbox.reload();
    other.reload();
    m_store->dm->moveMessages({m_ids[1], m_ids[3]}, work);
    QCOMPARE(letters(inbox), QString("AC"));
    QCOMPARE(letters(other), QString("DB"));
    m_store->dm->deleteMessages({m_ids[3]});
    QCOMPARE(letters(other), QString("B"));
}

void TestMailListModel::dropOfAnotherFolderMoves()
{
    const int work = m_store->dm->EnsureFolder("Work\\");
    MailListModel inbox(*m_store->dm, m_store->inbox());
    MailListModel other(*m_store->dm, work);
    inbox.reload();
    other.reload();
    const std::unique_ptr<QMimeData> drag(
            inbox.mimeData({inbox.index(0, 0), inbox.index(0, 6), inbox.index(2, 0)}));
    int folder = 0;
    QList<qint64> ids;
    QVERIFY(MailListModel::readMessageIds(drag.get(), &folder, &ids));
    QCOMPARE(folder, m_store->inbox());
    QCOMPARE(ids, (QList<qint64>{m_ids[3], m_ids[0]}));
    // Onto the list it came from it does nothing.
    QVERIFY(!inbox.canDropMimeData(drag.get(), Qt::MoveAction, -1, -1, {}));
    QVERIFY(other.canDropMimeData(drag.get(), Qt::MoveAction, -1, -1, {}));
    other.dropMimeData(drag.get(), Qt::MoveAction, -1, -1, {});
    QCOMPARE(letters(inbox), QString("BC"));
    QCOMPARE(letters(other), QString("DA"));
    m_store->verifyStore();

    QMimeData forged;
    forged.setData(MailListModel::MessageIdsMimeType, "1\n-5");
    QVERIFY(!MailListModel::readMessageIds(&forged, &folder, &ids));
    forged.setData(MailListModel::MessageIdsMimeType, "x\n5");
    QVERIFY(!MailListModel::readMessageIds(&forged, &folder, &ids));
}

void TestMailListModel::markersAt500_data()
{
    QTest::addColumn<int>("focused");
    QTest::addColumn<QString>("expected");   // markers of the rows 0, 1, 250, 498, 499, 500, 501
    QTest::addColumn<int>("groupSize");
    // In a folder of 502 rows (newest first) "Xavier" has the rows 0, 250, 499 and 500, and
    // "xavier" (another correspondent text) row 1; every other row has a sender of its own.
    QTest::newRow("first row: the group among the first 500") << 0 << "2030100" << 3;
    QTest::newRow("the middle of the group") << 250 << "2030100" << 3;
    QTest::newRow("beyond the first 500 rows the row itself is unmarked") << 500 << "2030100" << 3;
    QTest::newRow("same text in another case is another correspondent") << 1 << "0000000" << 1;
    QTest::newRow("a sender alone") << 498 << "0000000" << 1;
    QTest::newRow("no row") << -1 << "0000000" << 0;
}

void TestMailListModel::markersAt500()
{
    QFETCH(int, focused);
    QFETCH(QString, expected);
    QFETCH(int, groupSize);
    StoreFixture store;
    TDM1 &dm = *store.dm;
    const int folder = dm.EnsureFolder("Lists\\");
    const int count = 502;
    for (int i = 0; i < count; ++i) {
        // Row r of the list (newest first) is message count - 1 - r.
        const int row = count - 1 - i;
        MailRow mail;
        mail.folderId = folder;
        mail.received = QDateTime(QDate(2003, 1, 1), QTime(0, 0)).addSecs(60 * i);
        mail.fromAddress = "x@example.org";
        mail.fromName = row == 1 ? "xavier" : (row == 0 || row == 250 || row == 499 || row == 500)
                                 ? "Xavier" : QString("Sender %1").arg(row);
        mail.subject = "s";
        mail.mailFile = dm.NewMailFileName(folder, 0);
        dm.addMessageRow(mail);
    }
    MailListModel model(dm, folder);
    model.reload();
    // A group marked before is cleared by the next one.
    model.markCorrespondentGroup(0);
    QCOMPARE(model.markCorrespondentGroup(focused), groupSize);
    QString markers;
    for (const int row : {0, 1, 250, 498, 499, 500, 501})
        markers += QString::number(model.data(model.index(row, MailListModel::ColMarker), MailListModel::MarkerRole).toInt());
    QCOMPARE(markers, expected);
    QList<int> marked;
    for (int row = 0; row < count; ++row)
        if (model.data(model.index(row, 0), MailListModel::MarkerRole).toInt() != MailListModel::MarkerNone)
            marked << row;
    QCOMPARE(model.markedRows(), marked);
}

QTEST_GUILESS_MAIN(TestMailListModel)
#include "tst_maillistmodel.moc"
