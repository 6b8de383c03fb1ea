// The rule engine and the spam defences as the program puts them together: a data module
// started on a fresh profile the way main() starts it, rules stored in its settings
// database, mail arriving through the hooks of a run.
#include "app/ServiceWiring.h"
#include "mailflow/ArrivalFiling.h"
#include "mailflow/MessageSummary.h"
#include "mailflow/TransferHooks.h"
#include "rules/Rules.h"
#include "shell/SysVar.h"
#include "store/DM.h"
#include "store/MailFileName.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Builds a complete raw message with CRLF line ends and a blank line between header and body. The
// subject and sender go in unescaped, so callers pass text that is already valid in a header. The
// body is just "Hello.", which holds none of the words the rules here look for, so a match can
// come only from the subject.
QByteArray message(const QByteArray &subject, const QByteArray &from = "\"Alice Martin\" <alice@example.com>")
{
    return "Received: KorvoMailAccount Home\r\n"
           "From: " + from + "\r\n"
           "To: Bob <bob@example.org>\r\n"
           "Subject: " + subject + "\r\n"
           "Date: Tue, 1 Jul 2003 10:52:37 +0200\r\n"
           "\r\nHello.\r\n";
}

// A profile as the program makes it on first start, with its data module started.
class Profile
{
    QTemporaryDir m_dir; // outlives the data module

public:
    Profile()
    {
        // The order matters: LoadSettings gets the temporary folder through profileFolder, the two
        // database paths are read from the settings only after it has run, and the data module
        // starts only once it has both paths.
        settings.profileFolder = m_dir.path();
        LoadSettings(settings);
        dm.setSettingsPath(settings.Database.SettingsPath);
        dm.setMailPath(settings.Database.MailPath);
        dm.Start();
    }

    // Stores one active rule with exactly one condition straight in the settings database. A
    // running ServiceWiring is not told about it. The return type has to be void because QVERIFY
    // leaves the function with a bare return.
    void addRule(int id, int execute, int action, const QString &data, int field, const QString &value)
    {
        QSqlQuery q(dm.settingsConnection());
        q.prepare(QStringLiteral("INSERT INTO Rules (Id, Active, \"Order\", Name, Execute, Action, Data) "
                                 "VALUES (?, 1, ?, ?, ?, ?, ?)"));
        // The values are bound in the order of the placeholders. The id is bound twice, so rule 2
        // also gets Order 2 and the name "rule 2"; Active is the literal 1 in the statement.
        for (const QVariant &v : {QVariant(id), QVariant(id), QVariant(QStringLiteral("rule %1").arg(id)),
                                  QVariant(execute), QVariant(action), QVariant(data)})
            q.addBindValue(v);
        QVERIFY(q.exec());
        QSqlQuery c(dm.settingsConnection());
        c.prepare(QStringLiteral("INSERT INTO RuleConditions (RuleId, Field, Value) VALUES (?, ?, ?)"));
        c.addBindValue(id);
        c.addBindValue(field);
        c.addBindValue(value);
        QVERIFY(c.exec());
    }

    void addAccount(const QString &name, const QString &address)
    {
        QSqlQuery q(dm.settingsConnection());
        q.prepare(QStringLiteral("INSERT INTO Accounts (Name, UserMailAddress, Active) VALUES (?, ?, 1)"));
        q.addBindValue(name);
        q.addBindValue(address);
        QVERIFY(q.exec());
    }

    // A message downloaded the way the worker writes it, filed through a run's hooks.
    ReceiveOutcome receive(TransferHooks &hooks, const QByteArray &raw)
    {
        // No separator is added here, so MailPath has to end in one.
        const QString download = settings.Database.MailPath + QStringLiteral("Mail.~tmp");
        QFile file(download);
        if (!file.open(QIODevice::WriteOnly) || file.write(raw) != raw.size())
            return {};
        // Closing flushes the buffered bytes to disk before the filing code is given the path.
        file.close();
        return fileDownloadedMessage(dm, hooks, download, inbox(), MailStatus::Unread, nullptr);
    }

    int inbox() const { return dm.requiredFolderId(RequiredFolderKind::Inbox); }
    // The cast gives QCOMPARE the same type on both sides, as it does not compare an int with a
    // container's size type.
    int outboxCount() const { return int(dm.folderMessages(dm.requiredFolderId(RequiredFolderKind::Outbox)).size()); }
    QString path(const QString &name) const { return m_dir.filePath(name); }

    Settings settings;
    TDM1 dm;
};

} // namespace

// Each test, and each data row, builds its own Profile and ServiceWiring, so no rule, account or
// message carries over from one to the next.
class TestServiceWiring : public QObject
{
    Q_OBJECT

private slots:
    void storedRuleActsOnArrivingMail_data();
    void storedRuleActsOnArrivingMail();
    void reloadTakesTheRulesAsStoredNow();
    void runHooksUseTheRulesAndAccountsOfNow();
};

void TestServiceWiring::storedRuleActsOnArrivingMail_data()
{
    // The column names and types must match the QFETCH calls in the test, and each row must stream
    // its values in this order.
    QTest::addColumn<int>("action");
    QTest::addColumn<QByteArray>("subject");
    QTest::addColumn<QString>("folder");   // empty: the Inbox
    QTest::addColumn<bool>("flagged");
    QTest::addColumn<bool>("deleted");
    // The rule looks for "project" in lower case, while the subjects say "Project", "PROJECT" and
    // "project": the rows also show that matching ignores case.
    QTest::newRow("move") << RuleAction::MoveToFolder << QByteArray("Project plan") << "Work" << false << false;
    QTest::newRow("flag") << RuleAction::Flag << QByteArray("PROJECT news") << QString() << true << false;
    QTest::newRow("delete") << RuleAction::Delete << QByteArray("project spam") << QString() << false << true;
    // Uses the delete action on purpose: a rule that fired wrongly would change the result from
    // Stored to Deleted.
    QTest::newRow("no match") << RuleAction::Delete << QByteArray("Lunch") << QString() << false << false;
}

void TestServiceWiring::storedRuleActsOnArrivingMail()
{
    QFETCH(int, action);
    QFETCH(QByteArray, subject);
    QFETCH(QString, folder);
    QFETCH(bool, flagged);
    QFETCH(bool, deleted);

    Profile p;
    const int work = p.dm.EnsureFolder(QStringLiteral("Work\\"));
    // The rule is stored before Start, which loads the rules; one added later would wait for
    // reloadRules. Data is "Work" in every row, though only the move row expects that folder.
    p.addRule(1, RuleExecute::AfterReceive, action, QStringLiteral("Work"), RuleField::Subject, QStringLiteral("project"));
    ServiceWiring wiring(p.dm, p.settings);
    // No spam filter library is built beside this test: the error is reported, the rules
    // work all the same.
    QCOMPARE(wiring.Start(), QStringList{QStringLiteral("Can not find spam filter library.")});

    // The temporary shared pointer keeps the hooks alive until the end of this statement, long
    // enough for receive to use the reference.
    const ReceiveOutcome outcome = p.receive(*wiring.transferHooksForRun(), message(subject));
    QCOMPARE(outcome.result, deleted ? ReceiveOutcome::Result::Deleted : ReceiveOutcome::Result::Stored);
    // A deleted message has no stored record whose folder and flag could be compared.
    if (deleted)
        return;
    QCOMPARE(outcome.folderId, folder.isEmpty() ? p.inbox() : work);
    // The status is a set of bits, so only the flag bit is masked out and turned into a bool to
    // compare with the column.
    QCOMPARE(bool(p.dm.StatusOfRecord(outcome.messageId) & MailStatus::Flag), flagged);
}

void TestServiceWiring::reloadTakesTheRulesAsStoredNow()
{
    Profile p;
    ServiceWiring wiring(p.dm, p.settings);
    wiring.Start();
    p.addRule(1, RuleExecute::AfterReceive, RuleAction::Flag, {}, RuleField::Subject, QStringLiteral("urgent"));
    // These hooks are made after the rule was stored, yet the message stays unflagged: new hooks
    // alone do not pick up a changed "After receive" rule.
    const ReceiveOutcome before = p.receive(*wiring.transferHooksForRun(), message("Urgent"));
    QVERIFY(!(p.dm.StatusOfRecord(before.messageId) & MailStatus::Flag));

    wiring.reloadRules();
    // Same subject as before, so the reload is the only difference between the two outcomes.
    const ReceiveOutcome after = p.receive(*wiring.transferHooksForRun(), message("Urgent"));
    QVERIFY(p.dm.StatusOfRecord(after.messageId) & MailStatus::Flag);
}

void TestServiceWiring::runHooksUseTheRulesAndAccountsOfNow()
{
    Profile p;
    ServiceWiring wiring(p.dm, p.settings);
    wiring.Start();
    QFile answer(p.path(QStringLiteral("away.eml")));
    QVERIFY(answer.open(QIODevice::WriteOnly));
    answer.write("From: bob@example.org\r\nSubject: Away\r\n\r\nBack on Monday.\r\n");
    answer.close();
    // For a reply the rule's data is the path of the message file to answer with, which is why
    // that file is written and closed first.
    p.addRule(1, RuleExecute::AfterReceive, RuleAction::Reply, answer.fileName(), RuleField::Subject, QStringLiteral("question"));
    p.addRule(2, RuleExecute::AfterSend, RuleAction::MoveToFolder, QStringLiteral("Reports"), RuleField::Subject,
              QStringLiteral("report"));
    wiring.reloadRules();

    // The reply goes to the Outbox the data module keeps.
    QCOMPARE(p.receive(*wiring.transferHooksForRun(), message("A question")).result, ReceiveOutcome::Result::Stored);
    QCOMPARE(p.outboxCount(), 1);

    // An account added since: a run started now knows its address, and its own mail is not answered.
    p.addAccount(QStringLiteral("Home"), QStringLiteral("alice@example.com"));
    // Taken after the account was added, and kept, because the checks below need hooks that are
    // older than the rules stored later.
    const std::shared_ptr<TransferHooks> hooks = wiring.transferHooksForRun();
    QCOMPARE(p.receive(*hooks, message("Another question")).result, ReceiveOutcome::Result::Stored);
    QCOMPARE(p.outboxCount(), 1);

    // The run's "After send" rules are those stored when it started; the header pass uses
    // the data module's engine.
    const QString sent = p.path(QStringLiteral("sent.eml"));
    QFile sentFile(sent);
    QVERIFY(sentFile.open(QIODevice::WriteOnly));
    sentFile.write(message("Monthly report"));
    sentFile.close();
    QCOMPARE(hooks->afterSendRule(sent).folderPath, QStringLiteral("Reports"));
    p.addRule(4, RuleExecute::AfterReceive, RuleAction::Flag, {}, RuleField::Subject, QStringLiteral("header check"));
    // The older hooks see rule 4 after this reload, since their header pass goes through the
    // shared engine.
    wiring.reloadRules();
    MessageSummary header = MessageSummary::ofHeader(message("header check"), 100);
    QVERIFY(hooks->afterReceiveHeaderRule(header).flag);
    // Stored without a reload: the existing hooks must miss it, while hooks made afterwards find
    // it, as "After send" rules are read when the hooks are made.
    p.addRule(3, RuleExecute::AfterSend, RuleAction::Delete, {}, RuleField::Subject, QStringLiteral("summary"));
    const QString summary = p.path(QStringLiteral("summary.eml"));
    QFile summaryFile(summary);
    QVERIFY(summaryFile.open(QIODevice::WriteOnly));
    summaryFile.write(message("Weekly summary"));
    summaryFile.close();
    QVERIFY(!hooks->afterSendRule(summary).remove);
    QVERIFY(wiring.transferHooksForRun()->afterSendRule(summary).remove);
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc include below is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestServiceWiring)
#include "tst_servicewiring.moc"
