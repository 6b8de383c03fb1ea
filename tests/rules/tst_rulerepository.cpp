// The rules as the rules windows store them: a rule and its conditions are written
// together or not at all, ids are never handed out twice, and rules that could not run as
// written are refused with a reason.
#include "common/StoreFixture.h"
#include "rules/RuleRepository.h"
#include "rules/Rules.h"
#include "shell/KorvoError.h"

#include <QFile>
#include <QSqlQuery>

namespace {

QList<RuleConditionRow> subjectIs(const QString &text)
{
    return {{RuleField::Subject, text}};
}

RuleRow newRule(const QString &name, int action = RuleAction::Flag, const QString &data = {})
{
    RuleRow r;
    r.name = name;
    r.action = action;
    r.data = data;
    return r;
}

// Makes every insert of a condition with this value fail inside the database, as a full
// disk or a broken file would.
void failConditionInserts(const QSqlDatabase &db, const QString &value)
{
    QSqlQuery q(db);
    QVERIFY(q.exec(QStringLiteral("CREATE TRIGGER fail_condition BEFORE INSERT ON \"RuleConditions\" "
                                  "WHEN NEW.\"Value\" = '%1' BEGIN SELECT RAISE(ABORT, 'disk full'); END")
                           .arg(value)));
}

int count(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
    return q.exec(sql) && q.next() ? q.value(0).toInt() : -1;
}

} // namespace

class TestRuleRepository : public QObject
{
    Q_OBJECT

private slots:
    void savedRuleIsActiveExactlyWithConditions();
    void failedConditionInsertKeepsRuleAsItWas();
    void failedConditionInsertStoresNoNewRule();
    void deletedIdIsNeverReused();
    void refusals_data();
    void refusals();
    void namesDifferingInCaseAreDistinct();
    void orderAndActiveFollowTheList();
    void deleteNamesUsersAndRemovesConditions();
};

void TestRuleRepository::savedRuleIsActiveExactlyWithConditions()
{
    StoreFixture s;
    RuleRepository repo(s.dm->settingsConnection());
    const int bare = repo.saveRule(newRule(QStringLiteral("bare")), {});
    const int withConditions = repo.saveRule(newRule(QStringLiteral("two")),
                                             {{RuleField::Subject, QStringLiteral("a")}, {RuleField::Priority, QStringLiteral("3")}});
    QVERIFY(!repo.rule(bare)->active);
    QVERIFY(repo.rule(withConditions)->active);
    QCOMPARE(repo.rule(withConditions)->order, 0);
    const QList<RuleConditionRow> expected{{RuleField::Subject, QStringLiteral("a")}, {RuleField::Priority, QStringLiteral("3")}};
    QCOMPARE(repo.conditions(withConditions), expected);

    // Editing replaces the conditions; a rule edited to have none is stored inactive.
    RuleRow edited = *repo.rule(withConditions);
    QCOMPARE(repo.saveRule(edited, {}), withConditions);
    QVERIFY(!repo.rule(withConditions)->active);
    QVERIFY(repo.conditions(withConditions).isEmpty());
}

void TestRuleRepository::failedConditionInsertKeepsRuleAsItWas()
{
    StoreFixture s;
    RuleRepository repo(s.dm->settingsConnection());
    const int id = repo.saveRule(newRule(QStringLiteral("invoices")), subjectIs(QStringLiteral("invoice")));
    failConditionInserts(s.dm->settingsConnection(), QStringLiteral("boom"));

    RuleRow changed = *repo.rule(id);
    changed.name = QStringLiteral("renamed");
    changed.action = RuleAction::Delete;
    QVERIFY_THROWS_EXCEPTION(KorvoError, repo.saveRule(changed, {{RuleField::Subject, QStringLiteral("fine")},
                                                                  {RuleField::Subject, QStringLiteral("boom")}}));
    const RuleRow after = *repo.rule(id);
    QCOMPARE(after.name, QStringLiteral("invoices"));
    QCOMPARE(after.action, RuleAction::Flag);
    QVERIFY(after.active);
    QCOMPARE(repo.conditions(id), subjectIs(QStringLiteral("invoice")));

    // The engine loads the rule as it was.
    TRulesExec engine;
    engine.LoadRules(s.dm->settingsConnection());
    QCOMPARE(engine.rulesOf(RuleExecute::AfterReceive).size(), 1);
}

void TestRuleRepository::failedConditionInsertStoresNoNewRule()
{
    StoreFixture s;
    RuleRepository repo(s.dm->settingsConnection());
    failConditionInserts(s.dm->settingsConnection(), QStringLiteral("boom"));
    QVERIFY_THROWS_EXCEPTION(KorvoError, repo.saveRule(newRule(QStringLiteral("new")), subjectIs(QStringLiteral("boom"))));
    QCOMPARE(count(s.dm->settingsConnection(), QStringLiteral("SELECT COUNT(*) FROM \"Rules\"")), 0);
    QCOMPARE(count(s.dm->settingsConnection(), QStringLiteral("SELECT COUNT(*) FROM \"RuleConditions\"")), 0);
}

void TestRuleRepository::deletedIdIsNeverReused()
{
    StoreFixture s;
    RuleRepository repo(s.dm->settingsConnection());
    repo.saveRule(newRule(QStringLiteral("first")), subjectIs(QStringLiteral("a")));
    const int last = repo.saveRule(newRule(QStringLiteral("last")), subjectIs(QStringLiteral("b")));
    // A signature that chose the deleted rule must not come to follow the next new one.
    QSqlQuery q(s.dm->settingsConnection());
    q.prepare(QStringLiteral("INSERT INTO \"Signatures\" (\"Priority\", \"RuleId\", \"Name\") VALUES (0, ?, 'Work')"));
    q.addBindValue(last);
    QVERIFY(q.exec());
    repo.deleteRule(last);
    const int next = repo.saveRule(newRule(QStringLiteral("next")), subjectIs(QStringLiteral("c")));
    QVERIFY2(next > last, qPrintable(QStringLiteral("new id %1, deleted id %2").arg(next).arg(last)));
    QVERIFY(repo.signatureUsingRule(next).isEmpty());
}

void TestRuleRepository::refusals_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("data");
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("refusal"); // the start of the message; empty: stored

    const QString noProgram = QDir::tempPath() + QStringLiteral("/korvo-no-such-program");
    QTest::newRow("good pattern") << RuleAction::Flag << QString() << RuleField::FromName << QStringLiteral("^anna") << QString();
    QTest::newRow("pattern that does not compile") << RuleAction::Flag << QString() << RuleField::FromAddress
                                                   << QStringLiteral("(unclosed") << QStringLiteral("The pattern \"(unclosed\"");
    QTest::newRow("brackets in a plain subject are text") << RuleAction::Flag << QString() << RuleField::Subject
                                                          << QStringLiteral("(unclosed") << QString();
    QTest::newRow("forward to an address") << RuleAction::Forward << QStringLiteral("boss@example.com")
                                           << RuleField::Subject << QStringLiteral("x") << QString();
    QTest::newRow("forward to no address") << RuleAction::Forward << QStringLiteral("boss") << RuleField::Subject
                                           << QStringLiteral("x") << QStringLiteral("\"boss\" is not a valid e-mail address.");
    QTest::newRow("forward with nothing") << RuleAction::Forward << QString() << RuleField::Subject << QStringLiteral("x")
                                          << QStringLiteral("\"\" is not a valid e-mail address.");
    QTest::newRow("run a program with parameters") << RuleAction::RunApplication << QStringLiteral("/bin/sh %%PLAINTEXT%%")
                                                   << RuleField::Subject << QStringLiteral("x") << QString();
    QTest::newRow("run a program found on the path") << RuleAction::RunApplication << QStringLiteral("sh -c")
                                                     << RuleField::Subject << QStringLiteral("x") << QString();
    QTest::newRow("run a missing program") << RuleAction::RunApplication << noProgram << RuleField::Subject
                                           << QStringLiteral("x") << QStringLiteral("The application \"%1\"").arg(noProgram);
    QTest::newRow("run a file that is not executable") << RuleAction::RunApplication << QStringLiteral("/etc/passwd")
                                                       << RuleField::Subject << QStringLiteral("x")
                                                       << QStringLiteral("The application \"/etc/passwd\"");
    QTest::newRow("run a folder") << RuleAction::RunApplication << QStringLiteral("/tmp") << RuleField::Subject
                                  << QStringLiteral("x") << QStringLiteral("The application \"/tmp\"");
}

void TestRuleRepository::refusals()
{
    QFETCH(int, action);
    QFETCH(QString, data);
    QFETCH(int, field);
    QFETCH(QString, value);
    QFETCH(QString, refusal);
    StoreFixture s;
    RuleRepository repo(s.dm->settingsConnection());
    const RuleRow rule = newRule(QStringLiteral("rule"), action, data);
    const QList<RuleConditionRow> conditions{{field, value}};
    const QString answer = repo.Check(rule, conditions);
    if (refusal.isEmpty()) {
        QCOMPARE(answer, QString());
        QVERIFY(repo.saveRule(rule, conditions) > 0);
        return;
    }
    QVERIFY2(answer.startsWith(refusal), qPrintable(answer));
    QVERIFY_THROWS_EXCEPTION(KorvoError, repo.saveRule(rule, conditions));
    QVERIFY(repo.rules().isEmpty());
}

void TestRuleRepository::namesDifferingInCaseAreDistinct()
{
    StoreFixture s;
    RuleRepository repo(s.dm->settingsConnection());
    const int first = repo.saveRule(newRule(QStringLiteral("Work")), {});
    QVERIFY(repo.saveRule(newRule(QStringLiteral("work")), {}) > first);
    QCOMPARE(repo.Check(newRule(QStringLiteral("Work")), {}), QString::fromLatin1(DuplicateRuleNameText));
    // A rule keeps its own name when edited.
    QCOMPARE(repo.Check(*repo.rule(first), {}), QString());
    QCOMPARE(repo.Check(newRule(QStringLiteral("  ")), {}), QStringLiteral("Required value is missing."));
}

void TestRuleRepository::orderAndActiveFollowTheList()
{
    StoreFixture s;
    RuleRepository repo(s.dm->settingsConnection());
    const int a = repo.saveRule(newRule(QStringLiteral("a")), subjectIs(QStringLiteral("a")));
    const int b = repo.saveRule(newRule(QStringLiteral("b")), {});
    const int c = repo.saveRule(newRule(QStringLiteral("c")), subjectIs(QStringLiteral("c")));
    repo.saveOrderAndActive({{c, true}, {a, false}, {b, true}});
    const QList<RuleRow> rules = repo.rules();
    QCOMPARE(rules.size(), 3);
    QCOMPARE(rules.at(0).id, c);
    QCOMPARE(rules.at(1).id, a);
    QCOMPARE(rules.at(2).id, b);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(rules.at(i).order, i);
    QVERIFY(!rules.at(1).active);
    QVERIFY(rules.at(2).active);
}

void TestRuleRepository::deleteNamesUsersAndRemovesConditions()
{
    StoreFixture s;
    RuleRepository repo(s.dm->settingsConnection());
    const int id = repo.saveRule(newRule(QStringLiteral("used")), subjectIs(QStringLiteral("x")));
    QSqlQuery q(s.dm->settingsConnection());
    for (const QString &sql : {QStringLiteral("INSERT INTO \"Signatures\" (\"Priority\", \"RuleId\", \"Name\") VALUES (0, %1, 'Private')"),
                               QStringLiteral("INSERT INTO \"Signatures\" (\"Priority\", \"RuleId\", \"Name\") VALUES (1, %1, 'Later')"),
                               QStringLiteral("INSERT INTO \"Texts\" (\"RuleId\", \"Name\") VALUES (%1, 'Thanks')")})
        QVERIFY(q.exec(sql.arg(id)));
    QCOMPARE(repo.signatureUsingRule(id), QStringLiteral("Private"));
    QCOMPARE(repo.textUsingRule(id), QStringLiteral("Thanks"));
    repo.deleteRule(id);
    QVERIFY(!repo.rule(id));
    QCOMPARE(count(s.dm->settingsConnection(), QStringLiteral("SELECT COUNT(*) FROM \"RuleConditions\"")), 0);
}

QTEST_GUILESS_MAIN(TestRuleRepository)
#include "tst_rulerepository.moc"
