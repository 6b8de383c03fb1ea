// Where a downloaded message is filed: the arrival rules' decision, the spam action of a
// header, and a store that cannot take the message.
#include "common/StoreFixture.h"
#include "mailflow/ArrivalFiling.h"
#include "mailflow/TransferHooks.h"
#include "shell/KorvoError.h"
#include "spam/SpamCheck.h"
#include "store/MailFileName.h"
#include "transport/HeaderData.h"

#include <QDir>
#include <QFile>

namespace {

class FixedRule : public TransferHooks
{
public:
    explicit FixedRule(ReceiveRuleDecision decision) : m_decision(std::move(decision)) {}
    ReceiveRuleDecision afterReceiveRule(MessageSummary &) override { return m_decision; }

private:
    ReceiveRuleDecision m_decision;
};

QString writeDownload(const TDM1 &dm, const QByteArray &raw)
{
    const QString path = dm.mailPath() + QStringLiteral("Mail.~tmp");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(raw) != raw.size())
        return {};
    return path;
}

QStringList kvfFiles(const QString &directory)
{
    return QDir(directory).entryList({"*.kvf"}, QDir::Files);
}

} // namespace

class TestArrivalFiling : public QObject
{
    Q_OBJECT

private slots:
    void ruleDecision_data();
    void ruleDecision();
    void contentBits();
    void failedFilingKeepsTheDownload();
    void spamAction_data();
    void spamAction();
};

void TestArrivalFiling::ruleDecision_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("storedIn");      // empty: nothing stored
    QTest::addColumn<int>("status");
    using A = ReceiveRuleDecision::Action;
    QTest::newRow("no rule") << int(A::None) << "" << "Inbox\\" << MailStatus::Unread;
    QTest::newRow("flag") << int(A::Flag) << "" << "Inbox\\" << (MailStatus::Unread | MailStatus::Flag);
    QTest::newRow("delete") << int(A::Delete) << "" << "" << 0;
    QTest::newRow("move") << int(A::MoveToFolder) << "work" << "Work\\" << MailStatus::Unread;
    QTest::newRow("move to a missing folder") << int(A::MoveToFolder) << "Nowhere" << "Inbox\\" << MailStatus::Unread;
}

void TestArrivalFiling::ruleDecision()
{
    QFETCH(int, action);
    QFETCH(QString, folder);
    QFETCH(QString, storedIn);
    QFETCH(int, status);
    StoreFixture s;
    s.dm->EnsureFolder("Work\\");
    FixedRule hooks(ReceiveRuleDecision{ReceiveRuleDecision::Action(action), folder});
    const QString download = writeDownload(*s.dm, StoreFixture::message("rules"));
    const ServerCopy copy{1, "uidl-1"};
    const ReceiveOutcome outcome = fileDownloadedMessage(*s.dm, hooks, download, s.inbox(), MailStatus::Unread, &copy);
    // Whatever the rule decided, the download is gone and the copy on the server is dealt with.
    QVERIFY(!QFile::exists(download));
    QCOMPARE(s.dm->storedServerCopies(1), QSet<QByteArray>{"uidl-1"});
    if (storedIn.isEmpty()) {
        QCOMPARE(outcome.result, ReceiveOutcome::Result::Deleted);
        QCOMPARE(s.tableCount("SELECT COUNT(*) FROM \"Mails\""), 0);
        QVERIFY(kvfFiles(s.dm->folderDirectory(s.inbox())).isEmpty());
    } else {
        const std::optional<MailRow> row = s.dm->LocateMessage(outcome.messageId);
        QVERIFY(row);
        QCOMPARE(row->folderId, s.dm->folderIdOfPath(storedIn));
        QCOMPARE(StatusOfFileName(row->mailFile), status);
        QVERIFY(QFile::exists(s.dm->messageFilePath(*row)));
        // One file, in the folder it was filed in, and no other.
        QCOMPARE(kvfFiles(s.dm->folderDirectory(row->folderId)), QStringList{row->mailFile});
    }
    s.verifyStore();
}

void TestArrivalFiling::contentBits()
{
    StoreFixture s;
    TransferHooks none;
    const QByteArray raw = StoreFixture::message("receipt please", "Return-Receipt-To: alice@example.com\r\n");
    const ReceiveOutcome outcome =
        fileDownloadedMessage(*s.dm, none, writeDownload(*s.dm, raw), s.inbox(), MailStatus::Unread | MailStatus::Spam, nullptr);
    const std::optional<MailRow> row = s.dm->LocateMessage(outcome.messageId);
    QVERIFY(row);
    QCOMPARE(StatusOfFileName(row->mailFile), MailStatus::Unread | MailStatus::Spam | MailStatus::ReceiptRequested);
    s.verifyStore();
}

void TestArrivalFiling::failedFilingKeepsTheDownload()
{
    StoreFixture s;
    TransferHooks none;
    const QByteArray raw = StoreFixture::message("kept");
    const QString download = writeDownload(*s.dm, raw);
    // A status no file name can carry: the store refuses it before anything moves.
    QVERIFY_THROWS_EXCEPTION(KorvoError, fileDownloadedMessage(*s.dm, none, download, s.inbox(), 0x1000, nullptr));
    QFile file(download);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), raw);
    QVERIFY(kvfFiles(s.dm->folderDirectory(s.inbox())).isEmpty());
    QCOMPARE(s.tableCount("SELECT COUNT(*) FROM \"Mails\""), 0);
}

void TestArrivalFiling::spamAction_data()
{
    QTest::addColumn<int>("setting");
    QTest::addColumn<TTransferAction>("current");
    QTest::addColumn<TTransferAction>("action");
    QTest::newRow("keep") << SpamAction::Keep << TTransferAction::taDownloadKeep << TTransferAction::taDownloadKeep;
    QTest::newRow("quarantine") << SpamAction::MoveToQuarantine << TTransferAction::taDownloadDelete << TTransferAction::taDownloadQuarantine;
    QTest::newRow("delete") << SpamAction::Delete << TTransferAction::taDownloadKeep << TTransferAction::taDelete;
    QTest::newRow("unknown setting") << 9 << TTransferAction::taKeep << TTransferAction::taKeep;
}

void TestArrivalFiling::spamAction()
{
    QFETCH(int, setting);
    QFETCH(TTransferAction, current);
    QFETCH(TTransferAction, action);
    QCOMPARE(spamHeaderAction(setting, current), action);
}

QTEST_GUILESS_MAIN(TestArrivalFiling)
#include "tst_arrivalfiling.moc"
