// The rule engine: conditions, order, the cache, loading from the tables, language guess.
#include "rules/Language.h"
#include "rules/Rules.h"
#include "store/StoreSchema.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

namespace {

RuleMessage message(const QString &from, const QStringList &to = {}, qint64 size = 0)
{
    RuleMessage m;
    m.from = from;
    m.to = to;
    m.size = size;
    return m;
}

RuleMessage fixture(const char *name)
{
    QFile file(QStringLiteral(KORVO_TEST_DATA_DIR "/messages/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray raw = file.readAll();
    return RuleMessage::parse(raw, raw.size());
}

TRule rule(int id, int order, int action, std::initializer_list<std::pair<int, QString>> conditions,
           int execute = RuleExecute::AfterReceive, const QString &data = QStringLiteral("data"))
{
    TRule r;
    r.Id = id;
    r.Order = order;
    r.Action = action;
    r.Execute = execute;
    r.Data = data;
    r.Name = QStringLiteral("rule %1").arg(id);
    for (const auto &[field, value] : conditions)
        r.Conditions.emplace_back(field, value);
    return r;
}

const QString English = QStringLiteral(
        "Thank you for your letter of last week. We have looked at the proposal and would like to meet "
        "with you next month to talk about the plans for the new building and the garden around it.");
const QString German = QStringLiteral(
        "Vielen Dank für Ihren Brief der letzten Woche. Wir haben uns den Vorschlag angesehen und würden "
        "uns gerne im nächsten Monat mit Ihnen treffen, um über die Pläne für das neue Haus zu sprechen.");

} // namespace

Q_DECLARE_METATYPE(RuleMessage)

class TestRules : public QObject
{
    Q_OBJECT

private slots:
    void condition_data();
    void condition();
    void parsedMessage();
    void ruleOrderAndConditions();
    void invalidPatternFailsOnlyItsRule();
    void matchedData_data();
    void matchedData();
    void ruleById();
    void loadFromTables();
    void detectLanguage();
    void misspeltWords();
    void languageCondition();
};

void TestRules::condition_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<RuleMessage>("message");
    QTest::addColumn<bool>("holds");

    const RuleMessage john = message(QStringLiteral("\"John Smith\" <js@example.com>"),
                                      {QStringLiteral("Anna <anna@example.org>"), QStringLiteral("Bob <bob@example.net>")});
    QTest::newRow("from name anchored, any case") << RuleField::FromName << "^john" << john << true;
    QTest::newRow("from address tests the address only") << RuleField::FromAddress << "^john" << john << false;
    QTest::newRow("from address") << RuleField::FromAddress << "@EXAMPLE\\.com$" << john << true;
    // Lower-casing the pattern would turn \D into \d, \S into \s, \W into \w and \B into \b.
    QTest::newRow("\\D keeps its meaning") << RuleField::FromName << "^\\D+$" << john << true;
    QTest::newRow("\\S keeps its meaning") << RuleField::FromName << "^\\S+ \\S+$" << john << true;
    QTest::newRow("\\W keeps its meaning") << RuleField::FromName << "n\\Ws" << john << true;
    QTest::newRow("\\B keeps its meaning") << RuleField::FromName << "o\\Bh" << john << true;
    QTest::newRow("upper-case class") << RuleField::FromName << "[A-Z]{4} SMITH" << john << true;
    QTest::newRow("to name, second entry") << RuleField::ToName << "^bob$" << john << true;
    QTest::newRow("to address, no entry") << RuleField::ToAddress << "carol@" << john << false;
    QTest::newRow("to address, first entry") << RuleField::ToAddress << "anna@example\\.org" << john << true;
    QTest::newRow("invalid pattern") << RuleField::FromName << "(john" << john << false;

    RuleMessage text = john;
    text.subject = QStringLiteral("Invoice NUMBER 7");
    text.plainText = QStringLiteral("Please find the Invoice attached.");
    QTest::newRow("subject contains, any case") << RuleField::Subject << "number 7" << text << true;
    QTest::newRow("subject is plain text, not a pattern") << RuleField::Subject << "n.mber" << text << false;
    QTest::newRow("message contains") << RuleField::Message << "INVOICE IS ATTACHED" << text << false;
    QTest::newRow("message contains, any case") << RuleField::Message << "the invoice" << text << true;

    QTest::newRow("size less than 0 never") << RuleField::SizeLessThan << "0" << message({}, {}, 0) << false;
    QTest::newRow("size greater than 0") << RuleField::SizeGreaterThan << "0" << message({}, {}, 1) << true;
    QTest::newRow("size less than 1 kb") << RuleField::SizeLessThan << "1" << message({}, {}, 1023) << true;
    QTest::newRow("size 1024 not less than 1 kb") << RuleField::SizeLessThan << "1" << message({}, {}, 1024) << false;
    QTest::newRow("size not a number") << RuleField::SizeGreaterThan << "abc" << message({}, {}, 1) << true;
    // Values times 1024 above 2^31 and sizes above 4 GB.
    QTest::newRow("size greater than 4 GB") << RuleField::SizeGreaterThan << "4194304"
                                            << message({}, {}, 4294967297LL) << true;
    QTest::newRow("size less than 95 GB") << RuleField::SizeLessThan << "99999999"
                                          << message({}, {}, 5000000000LL) << true;
    QTest::newRow("size not greater than 95 GB") << RuleField::SizeGreaterThan << "99999999"
                                                 << message({}, {}, 5000000000LL) << false;

    RuleMessage p4 = john;
    p4.priority = 4;
    RuleMessage p3 = john;
    QTest::newRow("priority 3 holds for 4") << RuleField::Priority << "3" << p4 << true;
    QTest::newRow("priority 3 not for 3") << RuleField::Priority << "3" << p3 << false;

    RuleMessage attached = john;
    attached.attachmentCount = 1;
    QTest::newRow("attachment") << RuleField::Attachment << "1" << attached << true;
    QTest::newRow("no attachment") << RuleField::Attachment << "1" << john << false;
    QTest::newRow("unknown field") << 42 << "x" << john << false;
}

void TestRules::condition()
{
    QFETCH(int, field);
    QFETCH(QString, value);
    QFETCH(RuleMessage, message);
    QFETCH(bool, holds);
    const TRuleCond cond(field, value);
    QCOMPARE(cond.Holds(message, -1, QLatin1String(DefaultDictionaryFolder)), holds);
}

void TestRules::parsedMessage()
{
    const RuleMessage nested = fixture("nested-attachment.eml");
    QCOMPARE(nested.priority, 4);
    QCOMPARE(nested.to.size(), 2);
    QCOMPARE(nested.subject, QStringLiteral("Quarterly numbers"));
    // An attachment inside a second-level multipart does not count.
    QCOMPARE(nested.attachmentCount, 0);
    QVERIFY(nested.plainText.contains(QStringLiteral("numbers for the quarter")));
    const RuleMessage attached = fixture("attachment.eml");
    QCOMPARE(attached.attachmentCount, 1);
    QCOMPARE(attached.priority, 3);
    // The header pass sees no body.
    const RuleMessage header = RuleMessage::parse(attached.raw, 10, true);
    QCOMPARE(header.attachmentCount, 0);
    QVERIFY(header.plainText.isEmpty());
    QCOMPARE(header.subject, QStringLiteral("Report"));
}

void TestRules::ruleOrderAndConditions()
{
    TRulesExec exec;
    std::vector<TRule> rules;
    rules.push_back(rule(9, 1, RuleAction::Delete, {}));
    rules.push_back(rule(3, 1, RuleAction::Flag, {{RuleField::Subject, QStringLiteral("a")}}));
    rules.push_back(rule(5, 0, RuleAction::Download,
                         {{RuleField::Subject, QStringLiteral("x")}, {RuleField::FromAddress, QStringLiteral("^js@")}}));
    rules.push_back(rule(1, 0, RuleAction::Forward, {}, RuleExecute::AfterSend));
    exec.setRules(std::move(rules));

    RuleMessage m = message(QStringLiteral("js@example.com"));
    m.subject = QStringLiteral("abc");
    // Rule 5 needs both conditions; rule 3 and 9 share Order 1 and run by Id.
    QCOMPARE(exec.RunRules(RuleExecute::AfterReceive, m).ruleId, 3);
    m.subject = QStringLiteral("yz");
    QCOMPARE(exec.RunRules(RuleExecute::AfterReceive, m).ruleId, 9);
    m.subject = QStringLiteral("xa");
    QCOMPARE(exec.RunRules(RuleExecute::AfterReceive, m).action, RuleAction::Download);
    QCOMPARE(exec.RunRules(RuleExecute::AfterSend, m).ruleId, 1);
    QCOMPARE(exec.RunRules(RuleExecute::Manually, m).action, RuleAction::NoRule);
    QCOMPARE(exec.RunRules(RuleExecute::Manually, m).ruleId, -1);
    QVERIFY(exec.HasAfterSendRules());
}

void TestRules::invalidPatternFailsOnlyItsRule()
{
    TRulesExec exec;
    std::vector<TRule> rules;
    rules.push_back(rule(1, 0, RuleAction::Delete, {{RuleField::FromAddress, QStringLiteral("[unclosed")}}));
    rules.push_back(rule(2, 1, RuleAction::Flag, {{RuleField::FromAddress, QStringLiteral("example")}}));
    exec.setRules(std::move(rules));
    const RuleMatch match = exec.RunRules(RuleExecute::AfterReceive, message(QStringLiteral("a@example.com")));
    QCOMPARE(match.ruleId, 2);
    QCOMPARE(match.action, RuleAction::Flag);
    const QStringList invalid = exec.invalidRules();
    QCOMPARE(invalid.size(), 1);
    QVERIFY(invalid.first().contains(QStringLiteral("[unclosed")));
}

void TestRules::matchedData_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<bool>("hasData");
    for (int a = RuleAction::Flag; a <= RuleAction::RunApplication; ++a)
        QTest::addRow("%s", qPrintable(ruleActionCaptions().at(a)))
                << a << (a == RuleAction::MoveToFolder || a == RuleAction::Reply || a == RuleAction::Forward
                         || a == RuleAction::RunApplication);
}

void TestRules::matchedData()
{
    QFETCH(int, action);
    QFETCH(bool, hasData);
    TRulesExec exec;
    std::vector<TRule> rules;
    rules.push_back(rule(1, 0, action, {}, RuleExecute::AfterReceive, QStringLiteral("Work\\Projects")));
    exec.setRules(std::move(rules));
    const RuleMatch match = exec.RunRules(RuleExecute::AfterReceive, message({}));
    QCOMPARE(match.action, action);
    QCOMPARE(match.data, hasData ? QStringLiteral("Work\\Projects") : QString());
}

void TestRules::ruleById()
{
    TRulesExec exec;
    std::vector<TRule> rules;
    rules.push_back(rule(4, 0, RuleAction::Flag, {{RuleField::Subject, QStringLiteral("hello")}},
                         RuleExecute::SelectSignature));
    exec.setRules(std::move(rules));
    RuleMessage m;
    m.subject = QStringLiteral("Hello there");
    QVERIFY(exec.RunRuleById(4, m));
    m.subject = QStringLiteral("other");
    QVERIFY(exec.RunRuleById(4, m)); // from the cache
    exec.ResetRuleCache();
    QVERIFY(!exec.RunRuleById(4, m));
    m.subject = QStringLiteral("hello");
    QVERIFY(!exec.RunRuleById(4, m)); // cached as not matching
    QVERIFY(!exec.RunRuleById(-1, m));
    QVERIFY(!exec.RunRuleById(99, m));
    // A rule with no condition matches every message.
    std::vector<TRule> any;
    any.push_back(rule(7, 0, RuleAction::Flag, {}, RuleExecute::SelectSignature));
    exec.setRules(std::move(any));
    QVERIFY(exec.RunRuleById(7, RuleMessage{}));
}

void TestRules::loadFromTables()
{
    QTemporaryDir dir;
    CreateSettingsDatabase(dir.path());
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("rules"));
        db.setDatabaseName(QDir(dir.path()).filePath(QLatin1String(StoreSchema::SettingsDatabaseFile)));
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral(
                "INSERT INTO Rules (Id, Active, \"Order\", Name, Execute, Action, Data) VALUES "
                "(1, 1, 2, 'Late', 0, 0, ''), (2, 0, 0, 'Off', 0, 2, ''), (3, 1, 1, 'Work', 0, 1, 'Work'), "
                "(4, 1, 0, 'Manual', 2, 2, '')")));
        QVERIFY(q.exec(QStringLiteral(
                "INSERT INTO RuleConditions (RuleId, Id, Field, Value) VALUES "
                "(3, 1, 1, '@work\\.example$'), (3, 2, 4, 'report'), (2, 3, 4, '')")));
        TRulesExec exec;
        exec.LoadRules(db);
        QCOMPARE(exec.rulesOf(RuleExecute::AfterReceive),
                 (QList<QPair<int, QString>>{{3, QStringLiteral("Work")}, {1, QStringLiteral("Late")}}));
        QCOMPARE(exec.rulesOf(RuleExecute::Manually), (QList<QPair<int, QString>>{{4, QStringLiteral("Manual")}}));
        RuleMessage m = message(QStringLiteral("boss@work.example"));
        m.subject = QStringLiteral("Weekly REPORT");
        const RuleMatch match = exec.RunRules(RuleExecute::AfterReceive, m);
        QCOMPARE(match.ruleId, 3);
        QCOMPARE(match.data, QStringLiteral("Work"));
        m.subject = QStringLiteral("Lunch");
        QCOMPARE(exec.RunRules(RuleExecute::AfterReceive, m).ruleId, 1);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("rules"));
}

void TestRules::detectLanguage()
{
    const QList<int> available = AvailableLanguages();
    if (!available.contains(5) || !available.contains(9))
        QSKIP("hunspell-en-us and hunspell-de-de are needed");
    const LanguageGuess english = DetectLanguage(English);
    QCOMPARE(english.language, 5);
    QVERIFY(english.score > 0.8);
    QCOMPARE(DetectLanguage(German).language, 9);
    QCOMPARE(DetectLanguage(QString()).language, 0);
    QCOMPARE(DetectLanguage(QStringLiteral("12 345 67")).score, 0.0);
    // A folder without dictionaries detects nothing.
    QTemporaryDir empty;
    QCOMPARE(DetectLanguage(English, empty.path()).language, 0);
}

void TestRules::misspeltWords()
{
    const QList<int> available = AvailableLanguages();
    if (!available.contains(5) || !available.contains(9))
        QSKIP("hunspell-en-us and hunspell-de-de are needed");
    const QString folder = QLatin1String(DefaultDictionaryFolder);
    const auto words = [](const QString &line, const QList<SpellingMark> &marks) {
        QStringList found;
        for (const SpellingMark &mark : marks)
            found << line.mid(mark.start, mark.length);
        return found;
    };
    const QString english = QStringLiteral("Teh quick brown fox, don't jump over 3rd-party fnces.");
    QCOMPARE(words(english, MisspeltWords(english, 5, folder)), (QStringList{"Teh", "fnces"}));
    const QString german = QStringLiteral("Grüße aus Köln, schöne Strasse und Grüsse");
    QCOMPARE(words(german, MisspeltWords(german, 9, folder)), (QStringList{"Strasse", "Grüsse"}));
    // Quoted lines, unknown languages and missing dictionaries mark nothing.
    QVERIFY(MisspeltWords(QStringLiteral("> Teh fnces"), 5, folder).isEmpty());
    QVERIFY(MisspeltWords(english, 0, folder).isEmpty());
    QTemporaryDir empty;
    QVERIFY(MisspeltWords(english, 5, empty.path()).isEmpty());
    QVERIFY(spellingSuggestions(QStringLiteral("wrold"), 5, folder).contains(QStringLiteral("world")));
    QVERIFY(spellingSuggestions(QStringLiteral("Strase"), 9, folder).contains(QStringLiteral("Straße")));
    QCOMPARE(dictionaryFolderFor(5, {empty.path(), folder}), folder);
    QCOMPARE(dictionaryFolderFor(5, {empty.path()}), QString());
}

void TestRules::languageCondition()
{
    if (!AvailableLanguages().contains(9))
        QSKIP("hunspell-de-de is needed");
    TRulesExec exec;
    std::vector<TRule> rules;
    rules.push_back(rule(1, 0, RuleAction::Delete, {{RuleField::Language, QStringLiteral("0")}}));
    rules.push_back(rule(2, 1, RuleAction::Flag, {{RuleField::Language, QStringLiteral("9")}}));
    exec.setRules(std::move(rules));
    RuleMessage m;
    m.plainText = German;
    // "Any" never holds when the engine detects the language itself.
    QCOMPARE(exec.RunRules(RuleExecute::AfterReceive, m).ruleId, 2);
    m.plainText = English;
    QCOMPARE(exec.RunRules(RuleExecute::AfterReceive, m).ruleId, -1);
    m.plainText = QStringLiteral("xq zzv qqp");
    QCOMPARE(exec.RunRules(RuleExecute::AfterReceive, m).ruleId, -1);
    // A language the caller detected is taken as it is.
    QVERIFY(exec.RunRuleById(2, RuleMessage{}, 9));
    exec.ResetRuleCache();
    QVERIFY(exec.RunRuleById(1, RuleMessage{}, 0));
}

QTEST_GUILESS_MAIN(TestRules)
#include "tst_rules.moc"
