// "Spam check" in the Preview Mail dialog against rbldnsd and the spam-check library: the
// button pressed as a person does, then each row made current in turn, and what the status
// panel says, what the header list holds and what the blacklist table counted.
#include "common/StoreFixture.h"
#include "common/TestEnv.h"
#include "mailflow/MessageSummary.h"
#include "mailflow/PreviewSpamCheck.h"
#include "mailflow/TransferSpamHooks.h"
#include "spam/SpamCheck.h"
#include "store/DM.h"
#include "store/MailFileName.h"
#include "transport/ui/PreviewMailDialog.h"
#include "transport/ui/TransportWindows.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableView>
#include <QtTest>

using korvo::test::TestEnv;

namespace {

// Builds a list entry as a header fetch would leave it. The relay goes in the topmost Received
// line, while every entry shares the sender 10.1.2.3. The subject later serves as the key that
// finds an entry's row again, so subjects must differ.
THeaderData entry(const QByteArray &relay, const QByteArray &subject, qint64 size)
{
    const QByteArray header = "Received: from relay.example (relay.example [" + relay + "])\r\n"
                              "\tby mx.example; Mon, 1 Jan 2024 10:00:00 +0000\r\n"
                              "Received: from sender.example (sender.example [10.1.2.3])\r\n"
                              "\tby relay.example; Mon, 1 Jan 2024 09:59:00 +0000\r\n"
                              "From: Sender <sender@example.net>\r\nTo: user@example.org\r\n"
                              "Subject: " + subject + "\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\n";
    THeaderData h;
    h.HeaderText = header;
    h.FromText = QStringLiteral("Sender <sender@example.net>");
    h.SubjectText = QString::fromLatin1(subject);
    h.Size = size;
    // Parsed from the header text rather than set by hand, so the addresses looked up are those
    // the Received lines really yield.
    h.SenderIPs = MessageSummary::ofHeader(header, size).senderAddresses();
    return h;
}

} // namespace

class TestPreviewSpamCheck : public QObject
{
    Q_OBJECT

private slots:
    // A failure here makes QtTest skip the test function, which can't run without the test
    // servers.
    void initTestCase() { QVERIFY2(m_env.isValid(), qPrintable(m_env.errorString())); }
    void spamCheckShowsWhatHit();

private:
    TestEnv m_env;
};

void TestPreviewSpamCheck::spamCheckShowsWhatHit()
{
    // Declared first and so destroyed last: the blacklist table below keeps a raw pointer to this
    // store's dm.
    StoreFixture store;
    QCOMPARE(LoadSpamFilterSettings(store.mailPath()), QString());
    QSqlQuery q(store.dm->settingsConnection());
    // BlockCount starts at 0, so the value read at the end is exactly what this one check added.
    QVERIFY(q.exec(QStringLiteral("INSERT INTO BlacklistHosts (Name, Address, BlockCount, Active) "
                                  "VALUES ('Test list', '%1', 0, 1)")
                       .arg(m_env.dnsZone(QStringLiteral("blacklist")))));

    // Sizes 300, 100, 200 put the rows in the order 1, 2, 0 when sorted upwards and 0, 2, 1
    // downwards. Either way they differ from the list order, so a verdict stored by row number
    // would land on the wrong entry.
    THeaderList headers{entry("10.9.9.9", "Clean mail", 300), entry("192.0.2.1", "Listed relay", 100),
                        entry("10.9.9.9", "Advert for you", 200)};
    TransferSpamHooks::Setup setup;
    TDM1 *dm = store.dm.get();
    setup.blacklists = std::make_shared<SqlBlacklistHostTable>([dm] { return dm->settingsConnection(); });
    setup.dnsServer = {m_env.host(), m_env.port(QStringLiteral("dns"))};
    auto hooks = std::make_shared<TransferSpamHooks>(setup);

    TfrmSelectMail dialog(headers);
    dialog.setHitNames(previewHitNamesOf(*store.dm));
    // The lambda shares ownership of the hooks, so they live as long as the dialog can start a
    // check. With SpamAction::Delete, an entry that hits ends up marked taDelete.
    dialog.setSpamCheck([hooks](const THeaderList &list, const std::function<bool()> &cancelled) {
        return checkPreviewHeaders(*hooks, list, SpamAction::Delete, cancelled);
    });
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *grid = dialog.findChild<QTableView *>(QStringLiteral("gridOk"));
    auto *hits = dialog.findChild<QLabel *>(QStringLiteral("lblHits"));
    QVERIFY(grid && hits);
    // Sorted by size first: the verdicts must reach the rows of their own entries.
    QTest::mouseClick(grid->horizontalHeader()->viewport(), Qt::LeftButton, {},
                      QPoint(grid->horizontalHeader()->sectionViewportPosition(1) + 5, 5));
    dialog.findChild<QPushButton *>(QStringLiteral("btnSpamCheck"))->click();
    // The click only starts the check; its end is awaited here, for ten seconds at most.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.isChecking(), 10000);
    QCoreApplication::processEvents();

    // Keyed by subject because the sort has moved the rows. The clean mail expects an empty text,
    // so the panel must not keep the hits of another row.
    const QHash<QString, QString> expected{
        {QStringLiteral("Clean mail"), QString()},
        {QStringLiteral("Listed relay"), QStringLiteral("Blacklisted by: Test list")},
        {QStringLiteral("Advert for you"), QStringLiteral("Subject begins with any of these words")},
    };
    for (int row = 0; row < grid->model()->rowCount(); ++row) {
        const QModelIndex cell = grid->model()->index(row, 4);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
        const QString subject = cell.data().toString();
        // Checked first because value() returns an empty string for an unknown subject, which
        // would pass as a clean row.
        QVERIFY2(expected.contains(subject), qPrintable(subject));
        QCOMPARE(hits->text(), expected.value(subject));
        // Plain text shows the names of lists and filters literally, even if they contain markup.
        QCOMPARE(hits->textFormat(), Qt::PlainText);
    }

    // Sorting the view leaves this list in its own order, so the indexes are still those of the
    // initializer. A BlacklistId of -1 means no list matched.
    QCOMPARE(headers[0].BlacklistId, -1);
    QVERIFY(headers[0].SpamHits.isEmpty());
    QCOMPARE(int(headers[0].Action), int(TTransferAction::taDownloadDelete));
    // The database assigns the id, so only its sign is checked.
    QVERIFY(headers[1].BlacklistId > 0);
    QCOMPARE(int(headers[1].Action), int(TTransferAction::taDelete));
    QVERIFY(headers[1].StatusFlags & MailStatus::Blacklist);
    // Filter 2 looks for subjects beginning with "Adv", which "Advert for you" does.
    QCOMPARE(headers[2].SpamHits, QList<int>{2});
    QCOMPARE(int(headers[2].Action), int(TTransferAction::taDelete));
    QVERIFY(headers[2].StatusFlags & MailStatus::Spam);
    QVERIFY(q.exec(QStringLiteral("SELECT BlockCount FROM BlacklistHosts WHERE Name = 'Test list'")));
    QVERIFY(q.next());
    // One listed relay among three entries gives one count; the filter hit adds nothing here.
    QCOMPARE(q.value(0).toInt(), 1);
}

QTEST_MAIN(TestPreviewSpamCheck)
#include "tst_previewspamcheck.moc"
