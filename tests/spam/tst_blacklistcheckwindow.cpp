// The "Blacklist check" window against rbldnsd: an address or a name typed and checked as a
// person does, and what the window lists and the table counts afterwards.
#include "common/StoreFixture.h"
#include "common/TestEnv.h"
#include "spam/ui/BlacklistCheckWindow.h"
#include "store/DM.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSqlQuery>
#include <QTimer>
#include <QUdpSocket>
#include <QtTest>

using korvo::test::TestEnv;

// All tests share one TestEnv, while each test creates its own StoreFixture, so block counts do
// not carry over from row to row.
class TestBlacklistCheckWindow : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test skips the remaining tests when initTestCase fails, so an invalid environment is
    // reported once.
    void initTestCase() { QVERIFY2(m_env.isValid(), qPrintable(m_env.errorString())); }
    void check_data();
    void check();
    void closingStopsTheCheck();

private:
    std::unique_ptr<TfrmBlacklistCheck> window(StoreFixture &store, const DnsServerAddress &server);
    TestEnv m_env;
};

// Seeds three lists on the same zone, two active and one off, with block counts that add up to 4,
// and returns a window that reads them. Both lambdas keep the plain pointer to the data module, so
// the store must outlive the window; the tests declare it first for that reason.
std::unique_ptr<TfrmBlacklistCheck> TestBlacklistCheckWindow::window(StoreFixture &store, const DnsServerAddress &server)
{
    TDM1 *dm = store.dm.get();
    QSqlQuery q(dm->settingsConnection());
    const QString zone = m_env.dnsZone(QStringLiteral("blacklist"));
    q.exec(QStringLiteral("INSERT INTO BlacklistHosts (Name, Address, BlockCount, Active) VALUES "
                          "('Test list', '%1', 4, 1), ('Second', '%1', 0, 1), ('Off', '%1', 0, 0)").arg(zone));
    auto table = std::make_shared<SqlBlacklistHostTable>([dm] { return dm->settingsConnection(); });
    auto name = [dm](int id) {
        QSqlQuery n(dm->settingsConnection());
        n.exec(QStringLiteral("SELECT Name FROM BlacklistHosts WHERE ID = %1").arg(id));
        // An id without a row gives an empty name.
        return n.next() ? n.value(0).toString() : QString();
    };
    return std::make_unique<TfrmBlacklistCheck>(table, server, 500, name);
}

void TestBlacklistCheckWindow::check_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("hitsCounted");
    // The spaces around the address must be trimmed. Both active lists report, so two hits are
    // counted, and Second is expected before Test list although it was inserted after it.
    QTest::newRow("listed address, every active list")
        << " 192.0.2.1 " << QStringList{"Checking IP 192.0.2.1", "Blacklisted by: Second", "Blacklisted by: Test list"}
        << "" << 2;
    QTest::newRow("clean address") << "192.0.2.50" << QStringList{"Checking IP 192.0.2.50", "No blacklist entries found"}
                                   << "" << 0;
    // The window is expected to show the address the name resolves to, not the name that was
    // typed.
    QTest::newRow("name of a listed relay")
        << "relay.nodata.korvo.test"
        << QStringList{"Checking IP 192.0.2.1", "Blacklisted by: Second", "Blacklisted by: Test list"} << "" << 2;
    QTest::newRow("name without an address") << "txtonly.nodata.korvo.test" << QStringList{}
                                             << "Can not resolve address." << 0;
    QTest::newRow("name that does not exist") << "nothing.nodata.korvo.test" << QStringList{}
                                              << "Can not resolve address." << 0;
    // Blank input is ignored: no line, no message and no change in the counts.
    QTest::newRow("blank") << "   " << QStringList{} << "" << 0;
}

void TestBlacklistCheckWindow::check()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, listed);
    QFETCH(QString, error);
    QFETCH(int, hitsCounted);
    StoreFixture store;
    auto check = window(store, {m_env.host(), m_env.port(QStringLiteral("dns"))});
    check->show();
    QVERIFY(QTest::qWaitForWindowExposed(check.get()));

    QString said;
    QTimer answer;
    // Plays the person who reads a message box: every 20 ms it looks for an open one, keeps its
    // text and presses Ok. Without it the box would stay open with nobody to close it.
    connect(&answer, &QTimer::timeout, this, [&said] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            said = box->text();
            box->button(QMessageBox::Ok)->click();
        }
    });
    answer.start(20);
    QTest::keyClicks(check->findChild<QLineEdit *>("edAddress"), typed);
    QTest::keyClick(check->findChild<QLineEdit *>("edAddress"), Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!check->isChecking(), 10000);
    QCoreApplication::processEvents();

    auto *result = check->findChild<QListWidget *>("lbResult");
    QStringList lines;
    for (int i = 0; i < result->count(); ++i)
        lines << result->item(i)->text();
    QCOMPARE(lines, listed);
    // Retries because the timer may pick up the box only after the check has ended. In rows
    // without an error it passes at once with an empty text.
    QTRY_COMPARE(said, error);
    QVERIFY(!check->findChild<QLabel *>("lblChecking")->isVisible());
    QVERIFY(check->findChild<QPushButton *>("btnCheck")->isEnabled());

    QSqlQuery q(store.dm->settingsConnection());
    QVERIFY(q.exec(QStringLiteral("SELECT SUM(BlockCount) FROM BlacklistHosts")));
    QVERIFY(q.next());
    // The sum covers the inactive list too, so a hit wrongly counted there would show up as well.
    QCOMPARE(q.value(0).toInt(), 4 + hitsCounted);
}

void TestBlacklistCheckWindow::closingStopsTheCheck()
{
    // A server that never answers: the check waits out its time-outs unless the window stops it.
    QUdpSocket silent;
    QVERIFY(silent.bind(QHostAddress::LocalHost, 0));
    StoreFixture store;
    auto check = window(store, {QStringLiteral("127.0.0.1"), silent.localPort()});
    check->show();
    QTest::keyClicks(check->findChild<QLineEdit *>("edAddress"), "relay.nodata.korvo.test");
    check->findChild<QPushButton *>("btnCheck")->click();
    // Makes sure a check is under way, so that the false after closing is the effect of closing.
    QVERIFY(check->isChecking());
    check->close();
    // Asked directly after close(), with no event loop in between: the check must already be over
    // when close() returns.
    QVERIFY(!check->isChecking());
}

QTEST_MAIN(TestBlacklistCheckWindow)
#include "tst_blacklistcheckwindow.moc"
