// The rule engine where the store and the transfer call it: arriving mail, the header
// pass, the send path and a manual run over a folder.
#include "common/StoreFixture.h"
#include "mailflow/ArrivalFiling.h"
#include "mailflow/TransferSpamHooks.h"
#include "rules/RuleSteps.h"
#include "store/MailFileName.h"

#include <QSqlQuery>

namespace {

void addRule(TDM1 &dm, int id, int order, int execute, int action, const QString &data,
             const QList<QPair<int, QString>> &conditions)
{
    QSqlQuery q(dm.settingsConnection());
    q.prepare(QStringLiteral("INSERT INTO Rules (Id, Active, \"Order\", Name, Execute, Action, Data) "
                             "VALUES (?, 1, ?, ?, ?, ?, ?)"));
    for (const QVariant &v : {QVariant(id), QVariant(order), QVariant(QStringLiteral("rule %1").arg(id)),
                              QVariant(execute), QVariant(action), QVariant(data)})
        q.addBindValue(v);
    QVERIFY(q.exec());
    for (const auto &[field, value] : conditions) {
        QSqlQuery c(dm.settingsConnection());
        c.prepare(QStringLiteral("INSERT INTO RuleConditions (RuleId, Field, Value) VALUES (?, ?, ?)"));
        c.addBindValue(id);
        c.addBindValue(field);
        c.addBindValue(value);
        QVERIFY(c.exec());
    }
}

} // namespace

class TestRuleWiring : public QObject
{
    Q_OBJECT

private slots:
    void afterReceive();
    void headerPass();
    void afterSend();
    void manualRun();
};

void TestRuleWiring::afterReceive()
{
    StoreFixture s;
    const int work = s.dm->EnsureFolder(QStringLiteral("Work\\"));
    addRule(*s.dm, 1, 0, RuleExecute::AfterReceive, RuleAction::MoveToFolder, QStringLiteral("Work"),
            {{RuleField::Subject, QStringLiteral("project")}});
    addRule(*s.dm, 2, 1, RuleExecute::AfterReceive, RuleAction::Flag, {}, {{RuleField::Subject, QStringLiteral("urgent")}});
    addRule(*s.dm, 3, 2, RuleExecute::AfterReceive, RuleAction::Delete, {}, {{RuleField::Subject, QStringLiteral("junk")}});
    addRule(*s.dm, 4, 3, RuleExecute::AfterReceive, RuleAction::MoveToFolder, QStringLiteral("Missing"),
            {{RuleField::Subject, QStringLiteral("lost")}});
    auto rules = std::make_shared<TRulesExec>();
    rules->LoadRules(s.dm->settingsConnection());
    TransferSpamHooks::Setup setup;
    setup.receiveRules = rules;
    TransferSpamHooks hooks(setup);
    const QString downloaded = s.dm->mailPath() + QStringLiteral("Mail.~tmp");
    auto arrive = [&](const QByteArray &raw) {
        QFile file(downloaded);
        if (!file.open(QIODevice::WriteOnly) || file.write(raw) != raw.size())
            return ReceiveOutcome{};
        file.close();
        return fileDownloadedMessage(*s.dm, hooks, downloaded, s.inbox(), MailStatus::Unread, nullptr);
    };

    const ReceiveOutcome moved = arrive(StoreFixture::message("Project plan"));
    QCOMPARE(moved.result, ReceiveOutcome::Result::Stored);
    QCOMPARE(moved.folderId, work);

    const ReceiveOutcome flagged = arrive(StoreFixture::message("URGENT"));
    QCOMPARE(flagged.folderId, s.inbox());
    QVERIFY(s.dm->StatusOfRecord(flagged.messageId) & MailStatus::Flag);

    QCOMPARE(arrive(StoreFixture::message("junk offer")).result, ReceiveOutcome::Result::Deleted);
    QVERIFY(!QFile::exists(downloaded));

    // A folder that does not exist leaves the message where it arrived.
    const ReceiveOutcome lost = arrive(StoreFixture::message("lost"));
    QCOMPARE(lost.result, ReceiveOutcome::Result::Stored);
    QCOMPARE(lost.folderId, s.inbox());
    QVERIFY(!(s.dm->StatusOfRecord(lost.messageId) & MailStatus::Flag));
    s.verifyStore();
}

void TestRuleWiring::headerPass()
{
    TRulesExec rules;
    std::vector<TRule> list(3);
    list[0].Id = 1;
    list[0].Action = RuleAction::Download;
    list[0].Conditions.emplace_back(RuleField::FromAddress, QStringLiteral("@example\\.com$"));
    list[1].Id = 2;
    list[1].Order = 1;
    list[1].Action = RuleAction::Flag;
    list[1].Conditions.emplace_back(RuleField::SizeGreaterThan, QStringLiteral("100"));
    list[2].Id = 3;
    list[2].Order = 2;
    list[2].Action = RuleAction::Flag;
    list[2].Conditions.emplace_back(RuleField::Attachment, QStringLiteral("1"));
    rules.setRules(std::move(list));
    const QByteArray header = StoreFixture::message("hi");
    const RuleHeaderResult download = runHeaderRules(rules, RuleMessage::parse(header, 10, true));
    QVERIFY(download.download);
    QVERIFY(!download.flag);
    const QByteArray other = StoreFixture::message("hi").replace("alice@example.com", "alice@example.net");
    QVERIFY(runHeaderRules(rules, RuleMessage::parse(other, 200 * 1024, true)).flag);
    // Header-only: no attachment is seen.
    QVERIFY(!runHeaderRules(rules, RuleMessage::parse(other, 10, true)).flag);
}

void TestRuleWiring::afterSend()
{
    StoreFixture s;
    TRulesExec none;
    none.setRules({});
    const QString file = s.download(s.inbox(), StoreFixture::message("Sent report"));
    QCOMPARE(runAfterSendRules(none, file, {}).action, RuleSendDecision::Action::File);

    TRulesExec rules;
    std::vector<TRule> list(2);
    list[0].Id = 1;
    list[0].Execute = RuleExecute::AfterSend;
    list[0].Action = RuleAction::MoveToFolder;
    list[0].Data = QStringLiteral("Reports");
    list[0].Conditions.emplace_back(RuleField::Subject, QStringLiteral("report"));
    list[1].Id = 2;
    list[1].Execute = RuleExecute::AfterReceive;
    list[1].Action = RuleAction::Delete;
    rules.setRules(std::move(list));
    const RuleSendDecision decision = runAfterSendRules(rules, file, {});
    QCOMPARE(decision.action, RuleSendDecision::Action::MoveToFolder);
    QCOMPARE(decision.folderPath, QStringLiteral("Reports"));
}

void TestRuleWiring::manualRun()
{
    StoreFixture s;
    const int archive = s.dm->EnsureFolder(QStringLiteral("Archive\\"));
    QList<qint64> ids;
    for (const char *subject : {"Invoice 1", "Hello", "Invoice 2"}) {
        const ReceiveOutcome o = s.dm->AddReceivedMessage(s.download(s.inbox(), StoreFixture::message(subject)), s.inbox());
        ids << o.messageId;
    }
    TRulesExec rules;
    std::vector<TRule> list(3);
    list[0].Id = 1;
    list[0].Execute = RuleExecute::Manually;
    list[0].Action = RuleAction::MoveToFolder;
    list[0].Data = QStringLiteral("Archive");
    list[0].Conditions.emplace_back(RuleField::Subject, QStringLiteral("invoice"));
    list[1].Id = 2;
    list[1].Execute = RuleExecute::Manually;
    list[1].Action = RuleAction::Flag;
    list[2].Id = 3;
    list[2].Execute = RuleExecute::Manually;
    list[2].Action = RuleAction::Delete;
    list[2].Conditions.emplace_back(RuleField::Subject, QStringLiteral("hello"));
    rules.setRules(std::move(list));

    const ManualRunResult moved = runRuleOverMessages(*s.dm, rules, 1, s.inbox(), ids, {});
    QCOMPARE(moved.matched, 2);
    QCOMPARE(moved.removed, (QList<qint64>{ids[0], ids[2]}));
    QCOMPARE(s.dm->LocateMessage(ids[0])->folderId, archive);

    const ManualRunResult flagged = runRuleOverMessages(*s.dm, rules, 2, s.inbox(), ids, {});
    QCOMPARE(flagged.flagged, QList<qint64>{ids[1]});   // the others left the folder
    QVERIFY(s.dm->StatusOfRecord(ids[1]) & MailStatus::Flag);

    const ManualRunResult deleted = runRuleOverMessages(*s.dm, rules, 3, s.inbox(), ids, {});
    QCOMPARE(deleted.removed, QList<qint64>{ids[1]});
    QVERIFY(!s.dm->LocateMessage(ids[1]).has_value());
    s.verifyStore();
}

QTEST_GUILESS_MAIN(TestRuleWiring)
#include "tst_rulewiring.moc"
