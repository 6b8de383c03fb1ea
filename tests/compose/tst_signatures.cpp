// The choice of signatures and texts on an in-memory settings database: the default and
// the rule-chosen signature, putting a signature into a text and replacing it, the
// numbered text list and its usage counts, and names compared without regard to case.
#include "compose/Signatures.h"
#include "compose/TextSnippets.h"
#include "rules/Rules.h"
#include "rules/SignatureRules.h"
#include "store/StoreSchema.h"

#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

namespace {

// Rules answered from a fixed set, counting how often each is asked.
class FixedRules : public ISignatureRules
{
public:
    explicit FixedRules(QSet<int> matching) : m_matching(std::move(matching)) {}
    // Counted so that the tests can tell whether cached rule answers are dropped once for each
    // choice.
    void ResetRuleCache() override { ++resets; }
    bool ruleMatches(int ruleId) override
    {
        // Every question is noted, also those answered with no, so a test can check which IDs were
        // never asked.
        asked << ruleId;
        return m_matching.contains(ruleId);
    }
    int resets = 0;
    QList<int> asked;

private:
    QSet<int> m_matching;
};

// Builds a snippet in memory without storing it. The default of -1 stands for no rule and no
// signature, and the name doubles as the text.
TextSnippet text(const QString &name, int usage = 0, int ruleId = -1, int signatureId = -1)
{
    TextSnippet t;
    t.name = name;
    t.usageCount = usage;
    t.ruleId = ruleId;
    t.signatureId = signatureId;
    t.text = name;
    return t;
}

QStringList namesOf(const QList<TextListEntry> &list)
{
    QStringList names;
    for (const TextListEntry &entry : list)
        names << entry.name;
    return names;
}

} // namespace

class TestSignatures : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void defaultSignature_data();
    void defaultSignature();
    void ruleChosenSignature();
    void onlySignatureRulesChoose();
    void appendSignature_data();
    void appendSignature();
    void replaceSignature();
    void storedTextsLoseTheirFinalBreak();
    void numberedTextList();
    void equalCountsAndNamesIgnoreCase();
    void offeredTexts();
    void usageIsAddedBack();
    void namesAreUniqueWithoutRegardToCase();

private:
    int addSignature(int priority, const QString &name, int ruleId = -1, bool isDefault = false);
    int addText(const QString &name, int usage, const QString &stored = QStringLiteral("x\r\n"));
    int usageOf(int textId);

    QSqlDatabase m_db;
};

void TestSignatures::init()
{
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("signatures"));
    m_db.setDatabaseName(QStringLiteral(":memory:"));
    QVERIFY(m_db.open());
    QSqlQuery q(m_db);
    // The tables are created from StoreSchema's own statements, so the tests follow a change to
    // the schema without a copy of it here.
    for (const char *table : {"Signatures", "Texts"})
        for (const QString &sql : StoreSchema::createTableStatements(StoreSchema::table(QLatin1String(table))))
            QVERIFY2(q.exec(sql), qPrintable(q.lastError().text()));
}

void TestSignatures::cleanup()
{
    m_db.close();
    // The handle held by the member must be released before the connection is removed by name.
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("signatures"));
}

// Saves through saveSignature, which fills in the ID, and then sets the priority directly. The
// second step is needed because saving puts a new signature after the others, while the tests want
// an order that differs from the order of insertion.
int TestSignatures::addSignature(int priority, const QString &name, int ruleId, bool isDefault)
{
    Signature signature;
    signature.ruleId = ruleId;
    signature.name = name;
    signature.text = QStringLiteral("-- \n") + name;
    signature.isDefault = isDefault;
    saveSignature(m_db, signature);
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("UPDATE \"Signatures\" SET \"Priority\" = ? WHERE \"ID\" = ?"));
    q.addBindValue(priority);
    q.addBindValue(signature.id);
    // qFatal instead of QVERIFY, whose plain return does not fit a function that returns a value.
    if (!q.exec())
        qFatal("%s", qPrintable(q.lastError().text()));
    return signature.id;
}

// Inserts the row by SQL instead of saveTextSnippet, so the stored text is exactly what the test
// passes, with or without a final line break.
int TestSignatures::addText(const QString &name, int usage, const QString &stored)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("INSERT INTO \"Texts\" (\"SignatureId\", \"RuleId\", \"Name\", \"UsageCount\", \"Text\", "
                             "\"Files\") VALUES (-1, -1, ?, ?, ?, '')"));
    q.addBindValue(name);
    q.addBindValue(usage);
    q.addBindValue(stored);
    if (!q.exec())
        qFatal("%s", qPrintable(q.lastError().text()));
    return q.lastInsertId().toInt();
}

// Gives -1 for a text that no longer exists, which cannot be confused with a count of 0.
int TestSignatures::usageOf(int textId)
{
    const std::optional<TextSnippet> snippet = locateTextSnippet(m_db, textId);
    return snippet ? snippet->usageCount : -1;
}

void TestSignatures::defaultSignature_data()
{
    QTest::addColumn<QList<bool>>("defaults");   // one signature per entry, priority = place
    QTest::addColumn<int>("expected");           // place of the chosen one, -1 none
    QTest::newRow("empty table") << QList<bool>{} << -1;
    QTest::newRow("none marked: first by priority") << QList<bool>{false, false} << 0;
    QTest::newRow("the marked one") << QList<bool>{false, true, false} << 1;
}

void TestSignatures::defaultSignature()
{
    QFETCH(QList<bool>, defaults);
    QFETCH(int, expected);
    QList<int> ids;
    // Inserted in reverse so that the table's order, not the IDs, decides.
    for (qsizetype place = defaults.size() - 1; place >= 0; --place)
        ids.prepend(addSignature(int(place), QStringLiteral("S%1").arg(place), -1, defaults.at(place)));
    // Because of the prepending, ids.at(place) is the signature with that priority. With two
    // unmarked ones S0 is inserted last and is still expected, as its priority is 0. The empty
    // table has no ID to look up, hence the separate -1.
    QCOMPARE(DefaultSignatureId(m_db), expected < 0 ? -1 : ids.at(expected));
}

void TestSignatures::ruleChosenSignature()
{
    // Priority runs against both insertion and rule number: First has priority 1 but is added last
    // and has the higher rule ID 12. With both rules matching, only the priority explains why it
    // is chosen.
    const int plain = addSignature(0, QStringLiteral("Plain"), -1, true);
    const int second = addSignature(2, QStringLiteral("Second"), 11);
    const int first = addSignature(1, QStringLiteral("First"), 12);

    FixedRules both({11, 12});
    QCOMPARE(SignatureForMessage(m_db, both), first);
    // One reset for one choice, so answers about an earlier message are not used again.
    QCOMPARE(both.resets, 1);
    FixedRules one({11});
    QCOMPARE(SignatureForMessage(m_db, one), second);
    // A signature without a rule is chosen only as the default.
    FixedRules none({});
    QCOMPARE(SignatureForMessage(m_db, none), plain);
    // The -1 of a signature without a rule must not reach the rules as if it were an ID.
    QVERIFY(!none.asked.contains(-1));
}

void TestSignatures::onlySignatureRulesChoose()
{
    // The real engine: an invoice rule of the signature moment, and a receive rule that
    // would match anything and must not take part.
    TRule invoices;
    invoices.Id = 5;
    invoices.Execute = RuleExecute::SelectSignature;
    // Written in lower case, while the message below says "Invoice", so the match has to ignore
    // case.
    invoices.Conditions.emplace_back(RuleField::Subject, QStringLiteral("invoice"));
    TRule receive;
    receive.Id = 6;
    receive.Execute = RuleExecute::AfterReceive;
    TRulesExec engine;
    // The engine gets both rules, so leaving out the receive rule is up to the evaluation and not
    // to this list.
    engine.setRules({invoices, receive});

    // Fallback comes first by priority and hangs on the receive rule 6. If that rule took part,
    // Fallback would win over Billing for the invoice as well.
    const int fallback = addSignature(0, QStringLiteral("Fallback"), 6);
    const int billing = addSignature(1, QStringLiteral("Billing"), 5);
    const auto message = [](const QByteArray &subject) {
        const QByteArray raw = "From: a@example.org\r\nSubject: " + subject + "\r\n\r\nText\r\n";
        return RuleMessage::parse(raw, raw.size());
    };
    MessageSignatureRules invoice(engine, message("Your Invoice 42"), 0);
    QCOMPARE(SignatureForMessage(m_db, invoice), billing);
    MessageSignatureRules other(engine, message("Lunch"), 0);
    // No signature rule matches and none is marked as default, so the first by priority is taken.
    QCOMPARE(SignatureForMessage(m_db, other), fallback);
}

void TestSignatures::appendSignature_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("signature");
    QTest::addColumn<int>("col");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("caret");
    // Column and row count from 1, the caret from 0. An empty text gets no extra line break, so
    // the signature starts at 0 and so does the caret.
    QTest::newRow("empty text, caret at the start") << "" << "\n-- \nAnna" << 1 << 1 << "\n-- \nAnna" << 0;
    // "Hi Bob," and the added break take 8 characters and "-- " with its break 4 more, so row 2
    // starts at 12 and column 3 is position 14.
    QTest::newRow("after the last line") << "Hi Bob," << "-- \nAnna" << 3 << 2 << "Hi Bob,\n-- \nAnna" << 14;
    // Row 1 is "ab", so column 9 is pulled back to the end of that line, position 2, and does not
    // run on into "cd".
    QTest::newRow("column past the line's end") << "" << "ab\ncd" << 9 << 1 << "ab\ncd" << 2;
    // Row 7 becomes the last row, "cd". It starts at 2 + 3 = 5, and column 2 gives 6.
    QTest::newRow("row past the last line") << "x" << "ab\ncd" << 2 << 7 << "x\nab\ncd" << 6;
}

void TestSignatures::appendSignature()
{
    QFETCH(QString, text);
    QFETCH(QString, signature);
    QFETCH(int, col);
    QFETCH(int, row);
    Signature s;
    s.text = signature;
    s.col = col;
    s.row = row;
    const SignaturePlacement placed = AppendSignature(text, s);
    // QTEST compares with the named column of the current data row, so these columns need no
    // QFETCH.
    QTEST(placed.text, "expected");
    QTEST(int(placed.caret), "caret");
}

void TestSignatures::replaceSignature()
{
    Signature anna;
    anna.text = QStringLiteral("-- \nAnna");
    Signature work;
    work.text = QStringLiteral("-- \nA. Berg\nWork Ltd.");
    work.col = 4;
    work.row = 2;

    // Holds the signature twice, once as the user's own and once quoted with "> ". Only the first
    // may be replaced, and the text after it has to stay.
    const QString body = QStringLiteral("Hello\n-- \nAnna\n\n> -- \n> Anna");
    const std::optional<SignaturePlacement> replaced = replaceSignatureText(body, anna, work);
    QVERIFY(replaced);
    QCOMPARE(replaced->text, QStringLiteral("Hello\n-- \nA. Berg\nWork Ltd.\n\n> -- \n> Anna"));
    QCOMPARE(replaced->start, qsizetype(6));
    // The signature starts at 6, its first line with the break takes 4 characters, and column 4
    // lies 3 further on: 13, just before "Berg".
    QCOMPARE(replaced->caret, qsizetype(6 + 4 + 3));
    // The user took the signature out: nothing is replaced.
    QVERIFY(!replaceSignatureText(QStringLiteral("Hello"), anna, work));
    // A signature with an empty text gives nothing to search for, so there is no replacement
    // either.
    QVERIFY(!replaceSignatureText(body, Signature(), work));
}

void TestSignatures::storedTextsLoseTheirFinalBreak()
{
    const int hello = addText(QStringLiteral("Hello"), 0, QStringLiteral("Hello\r\n"));
    // Two breaks at the end: only the last one belongs to the storage format, the other is part of
    // the text and must survive.
    const int lines = addText(QStringLiteral("Lines"), 0, QStringLiteral("one\r\ntwo\r\n\r\n"));
    const int bare = addText(QStringLiteral("Bare"), 0, QStringLiteral("no break"));
    QCOMPARE(locateTextSnippet(m_db, hello)->text, QStringLiteral("Hello"));
    QCOMPARE(locateTextSnippet(m_db, lines)->text, QStringLiteral("one\ntwo\n"));
    // A text without the final break keeps all its characters.
    QCOMPARE(locateTextSnippet(m_db, bare)->text, QStringLiteral("no break"));

    // The name holds both kinds of quote, so saving and looking it up fail if it is pasted
    // unescaped into the SQL.
    TextSnippet withFiles = text(QStringLiteral("O'Brien \"quoted\""));
    withFiles.text = QStringLiteral("a\nb");
    withFiles.files = {QStringLiteral("/tmp/a b.pdf"), QStringLiteral("/tmp/c.txt")};
    saveTextSnippet(m_db, withFiles);
    QSqlQuery q(m_db);
    QVERIFY(q.exec(QStringLiteral("SELECT \"Text\", \"Files\" FROM \"Texts\" WHERE \"ID\" = %1").arg(withFiles.id)));
    QVERIFY(q.next());
    // The reverse of loading: each line break becomes CR LF and a final one is added. The file
    // list below is joined with CR LF too, but gets none at its end.
    QCOMPARE(q.value(0).toString(), QStringLiteral("a\r\nb\r\n"));
    QCOMPARE(q.value(1).toString(), QStringLiteral("/tmp/a b.pdf\r\n/tmp/c.txt"));
    const std::optional<TextSnippet> byName = textSnippetByName(m_db, QStringLiteral("O'Brien \"quoted\""));
    QVERIFY(byName);
    QCOMPARE(byName->files, withFiles.files);
    // The lookup by name is exact about case, unlike the check for names already taken.
    QVERIFY(!textSnippetByName(m_db, QStringLiteral("o'brien \"quoted\"")));
}

void TestSignatures::numberedTextList()
{
    // Ten texts used 10, 9, ..., 1 times, and one never used.
    QList<TextSnippet> snippets;
    // Added from the least to the most used, so the expected order can only come from sorting. The
    // two-digit names keep T02 before T10 when sorted by name.
    for (int used = 1; used <= 10; ++used)
        snippets << text(QStringLiteral("T%1").arg(used, 2, 10, QLatin1Char('0')), used);
    snippets << text(QStringLiteral("A never"), 0);
    const QList<TextListEntry> list = buildTextList(snippets, TextOffer());
    QCOMPARE(list.size(), 11);
    // The first place is T10 with number 1 and count 10, the ninth is T02 with number 9 and count
    // 2. T01 has been used too, but finds no number left.
    for (int place = 0; place < NumberedTexts; ++place) {
        QCOMPARE(list.at(place).number, place + 1);
        QCOMPARE(list.at(place).sortCount, 10 - place);
    }
    // The least used one is listed among the texts without number, by name.
    QCOMPARE(namesOf(list.mid(NumberedTexts)), (QStringList{"A never", "T01"}));
    QCOMPARE(list.at(9).number, 0);
}

void TestSignatures::equalCountsAndNamesIgnoreCase()
{
    const QList<TextSnippet> snippets{text("Zebra", 5), text("ärger", 5), text("apple", 5), text("Ähre", 5),
                                       text("Ørn", 0), text("øre", 0), text("Eis", 0)};
    const QList<TextListEntry> list = buildTextList(snippets, TextOffer());
    // The used texts come first, then the unused, each group by name with case ignored. Umlauts
    // are not sorted as their base letter: "Ähre" follows "Zebra", and "øre" comes before "Ørn"
    // because e precedes n.
    QCOMPARE(namesOf(list), (QStringList{"apple", "Zebra", "Ähre", "ärger", "Eis", "øre", "Ørn"}));
    QCOMPARE(list.at(3).number, 4);
    // Numbers are still free here, but a text that was never used does not get one.
    QCOMPARE(list.at(4).number, 0);
}

void TestSignatures::offeredTexts()
{
    const int signature = 7;
    const QList<TextSnippet> snippets{text("Always"), text("By rule and signature", 0, 3, signature),
                                       text("Other rule", 0, 4)};
    FixedRules rules({3});

    // Without a source message there is nothing to ask a rule about, so a bound text is offered
    // only through its signature.
    TextOffer newMail;
    newMail.currentSignatureId = signature;
    QCOMPARE(namesOf(buildTextList(snippets, newMail)), (QStringList{"Always", "By rule and signature"}));
    newMail.currentSignatureId = 8;
    QCOMPARE(namesOf(buildTextList(snippets, newMail)), QStringList{"Always"});

    TextOffer reply;
    reply.hasSource = true;
    // Signature 8 does not fit, so the text bound to signature 7 is offered through rule 3 alone:
    // one of the two is enough.
    reply.currentSignatureId = 8;
    reply.rules = &rules;
    QCOMPARE(namesOf(buildTextList(snippets, reply)), (QStringList{"Always", "By rule and signature"}));
    // Building the list resets the rules once, although two of the texts have a rule.
    QCOMPARE(rules.resets, 1);
    FixedRules noMatch({});
    reply.rules = &noMatch;
    QCOMPARE(namesOf(buildTextList(snippets, reply)), QStringList{"Always"});

    // Lifts the restrictions: all three texts are listed although neither rule nor signature fits.
    reply.showAll = true;
    QCOMPARE(buildTextList(snippets, reply).size(), 3);
}

void TestSignatures::usageIsAddedBack()
{
    const int tenth = addText(QStringLiteral("Tenth"), 1);
    const int other = addText(QStringLiteral("Other"), 4);
    const int gone = addText(QStringLiteral("Gone"), 2);
    QSqlQuery q(m_db);
    QVERIFY(q.exec(QStringLiteral("DELETE FROM \"Texts\" WHERE \"ID\" = %1").arg(gone)));
    // The counts are added to the stored ones and do not replace them: 1 + 2 gives 3, and 4 + 0
    // stays 4. The entry for the deleted text must neither fail nor create its row again.
    addTextUsage(m_db, {{tenth, 2}, {other, 0}, {gone, 3}});
    QCOMPARE(usageOf(tenth), 3);
    QCOMPARE(usageOf(other), 4);
    QCOMPARE(loadTextSnippets(m_db).size(), 2);
}

void TestSignatures::namesAreUniqueWithoutRegardToCase()
{
    const int arger = addSignature(0, QStringLiteral("Ärger"));
    addSignature(1, QStringLiteral("Work"));
    // The last argument is the ID to leave out of the comparison, and -1 leaves out none. With its
    // own ID a signature may keep its name or change just the case.
    QVERIFY(signatureNameTaken(m_db, QStringLiteral("äRGER"), -1));
    QVERIFY(signatureNameTaken(m_db, QStringLiteral("WORK"), arger));
    QVERIFY(!signatureNameTaken(m_db, QStringLiteral("ärger"), arger));
    // Only case is ignored, not the umlaut, so "Arger" is a different name.
    QVERIFY(!signatureNameTaken(m_db, QStringLiteral("Arger"), -1));

    const int sigma = addText(QStringLiteral("ΣΟΦΙΑ"), 0);
    // SQLite's built-in NOCASE folds only ASCII letters, so Greek names and umlauts show that the
    // comparison goes beyond it.
    QVERIFY(textNameTaken(m_db, QStringLiteral("σοφια"), -1));
    QVERIFY(!textNameTaken(m_db, QStringLiteral("σοφια"), sigma));
    QVERIFY(!textNameTaken(m_db, QStringLiteral("σοφία"), -1));

    // A new signature goes after the others.
    Signature added;
    added.name = QStringLiteral("New");
    saveSignature(m_db, added);
    // No priority was set by hand here, so the place at the end comes from saveSignature itself.
    QCOMPARE(loadSignatures(m_db).last().id, added.id);
}

QTEST_GUILESS_MAIN(TestSignatures)
#include "tst_signatures.moc"
