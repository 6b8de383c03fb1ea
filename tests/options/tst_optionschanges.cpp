// What the Options dialog stores: the active languages file, the signature order and
// default, the blacklist servers added, changed and deleted, and the switch to another
// mail database.
#include "common/StoreFixture.h"
#include "options/DatabaseSwitch.h"
#include "options/OptionsLists.h"
#include "rules/ActiveLanguages.h"
#include "store/StoreSchema.h"

#include <QSqlQuery>
#include <QTemporaryDir>

namespace {

// The marker for a file that cannot be opened keeps a missing file apart from an empty one, which
// gives an empty array.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Lists the priorities by ID, the order in which the tests add the signatures, so a position
// always means the same signature however the priorities change. A failed query gives an empty
// list, which then fails the comparison.
QList<int> signaturePriorities(const QSqlDatabase &db)
{
    QSqlQuery q(db);
    QList<int> list;
    if (q.exec(QStringLiteral("SELECT \"Priority\" FROM \"Signatures\" ORDER BY \"ID\"")))
        while (q.next())
            list << q.value(0).toInt();
    return list;
}

// Inserts straight into the table, past the code under test. A ruleId of -1 ties the signature to
// no rule. QVERIFY leaves only this helper when the insert fails: the test is marked as failed but
// runs on.
void addSignature(const QSqlDatabase &db, int priority, const QString &name, int ruleId = -1, bool isDefault = false)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO \"Signatures\" (\"Priority\", \"RuleId\", \"Name\", \"Default\") VALUES (?, ?, ?, ?)"));
    q.addBindValue(priority);
    q.addBindValue(ruleId);
    q.addBindValue(name);
    q.addBindValue(isDefault);
    QVERIFY(q.exec());
}

// Sorted by name, so the result does not depend on the IDs the rows were given.
QStringList blacklistNames(const QSqlDatabase &db)
{
    QSqlQuery q(db);
    QStringList names;
    if (q.exec(QStringLiteral("SELECT \"Name\" FROM \"BlacklistHosts\" ORDER BY \"Name\"")))
        while (q.next())
            names << q.value(0).toString();
    return names;
}

// A row with just a name and an address, "First" giving "first.example.org"; the other fields keep
// the defaults of BlacklistRow.
BlacklistRow server(const QString &name)
{
    BlacklistRow row;
    row.name = name;
    row.address = name.toLower() + QStringLiteral(".example.org");
    return row;
}

} // namespace

// The signature and blacklist tests follow one pattern: load() fills a changes object from the
// settings tables, the edits work on its rows by list index, and save() writes them back. The
// results are then read with plain SQL or through a second, freshly loaded object, so that state
// kept in memory cannot hide a missing write.
class TestOptionsChanges : public QObject
{
    Q_OBJECT

private slots:
    void activeLanguagesFile_data();
    void activeLanguagesFile();
    void signaturePrioritiesAfterOneMove();
    void signatureDefaultIsOneRow();
    void signatureAndTextRuleTexts();
    void twoNewBlacklistServersGetTheirOwnIds();
    void blacklistDeleteRemovesExactlyTheSelectedRows();
    void acceptedAddressesKeepTheirLines();
    void switchToAValidDatabase();
    void switchToAFolderWithoutDatabase_data();
    void switchToAFolderWithoutDatabase();
};

void TestOptionsChanges::activeLanguagesFile_data()
{
    QTest::addColumn<QList<int>>("checked");
    QTest::addColumn<QByteArray>("text");
    // Each language is a colon and its number in three digits, so 5 and 16 give ":005:016".
    QTest::newRow("English and Swedish") << QList<int>{5, 16} << QByteArray(":005:016");
    // The file must be written even with nothing checked; fileBytes() would otherwise return its
    // marker for a missing file.
    QTest::newRow("none") << QList<int>{} << QByteArray();
    QTest::newRow("Afrikaans first") << QList<int>{1, 9, 15} << QByteArray(":001:009:015");
}

void TestOptionsChanges::activeLanguagesFile()
{
    QFETCH(QList<int>, checked);
    QFETCH(QByteArray, text);
    QTemporaryDir profile;
    writeActiveLanguagesFile(profile.path(), checked);
    QCOMPARE(fileBytes(profile.filePath(QLatin1String(ActiveLanguagesFileName))), text);
    // Read back as the engine reads it: English always, and nothing beyond the records.
    QList<int> expected = checked;
    // Language 5 is added on reading even if it was not checked: {1, 9, 15} comes back as {1, 5,
    // 9, 15}, while the file itself stays without it.
    if (!expected.contains(5))
        expected << 5;
    std::sort(expected.begin(), expected.end());
    QCOMPARE(LoadActiveLanguages(profile.path()), expected);
    for (int language : checked)
        QVERIFY(activeLanguagesTextHas(text, language));
}

void TestOptionsChanges::signaturePrioritiesAfterOneMove()
{
    StoreFixture s;
    const QSqlDatabase db = s.dm->settingsConnection();
    // The gaps between 5, 7 and 9 show whether save() left the rows alone or numbered them anew.
    addSignature(db, 5, QStringLiteral("A"));
    addSignature(db, 7, QStringLiteral("B"));
    addSignature(db, 9, QStringLiteral("C"));

    SignatureChanges unchanged;
    unchanged.load(db);
    // The first row cannot go up nor the last one down. Such a refused move returns false and must
    // not count as a change, so the save that follows keeps the old numbers.
    QVERIFY(!unchanged.move(0, -1));
    QVERIFY(!unchanged.move(2, 1));
    unchanged.save(db);
    QCOMPARE(signaturePriorities(db), (QList<int>{5, 7, 9}));

    SignatureChanges moved;
    moved.load(db);
    // One real move makes save() number all the rows from 0 by their position, and the gaps
    // disappear: 5, 7, 9 becomes 0, 2, 1 in ID order.
    QVERIFY(moved.move(2, -1));
    moved.save(db);
    // By ID: A first, C second, B third.
    QCOMPARE(signaturePriorities(db), (QList<int>{0, 2, 1}));
    SignatureChanges reloaded;
    reloaded.load(db);
    // load() sorts by priority, so index 1 is now C although it was added last.
    QCOMPARE(reloaded.rows().at(1).name, QStringLiteral("C"));
}

void TestOptionsChanges::signatureDefaultIsOneRow()
{
    StoreFixture s;
    const QSqlDatabase db = s.dm->settingsConnection();
    addSignature(db, 0, QStringLiteral("A"), -1, true);
    addSignature(db, 1, QStringLiteral("B"));
    SignatureChanges changes;
    changes.load(db);
    // The argument is the row's index in the list. Setting B must also clear the mark on A, since
    // the query below allows one default row only.
    changes.setDefault(1);
    changes.save(db);
    QSqlQuery q(db);
    QVERIFY(q.exec(QStringLiteral("SELECT \"Name\" FROM \"Signatures\" WHERE \"Default\" <> 0")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("B"));
    QVERIFY(!q.next());
}

void TestOptionsChanges::signatureAndTextRuleTexts()
{
    StoreFixture s;
    const QSqlDatabase db = s.dm->settingsConnection();
    QSqlQuery q(db);
    QVERIFY(q.exec(QStringLiteral("INSERT INTO \"Rules\" (\"Name\") VALUES ('Customers')")));
    const int rule = q.lastInsertId().toInt();
    addSignature(db, 0, QStringLiteral("always"), -1);
    addSignature(db, 1, QStringLiteral("customers"), rule);
    // No rule has this ID, as the table holds just the one inserted above.
    addSignature(db, 2, QStringLiteral("gone"), rule + 100);
    QVERIFY(q.exec(QStringLiteral("INSERT INTO \"Texts\" (\"RuleId\", \"Name\") VALUES (%1, 'Hello')").arg(rule)));
    SignatureChanges signatures;
    signatures.load(db);
    QCOMPARE(signatures.rows().at(0).ruleText, QStringLiteral("[Always used]"));
    QCOMPARE(signatures.rows().at(1).ruleText, QStringLiteral("Customers"));
    QCOMPARE(signatures.rows().at(2).ruleText, QStringLiteral("[Rule deleted]"));
    const QList<TextRow> texts = loadTextRows(db);
    QCOMPARE(texts.size(), 1);
    QCOMPARE(texts.at(0).ruleText, QStringLiteral("Customers"));
    // Works on the table at once, with no save() to follow, and takes the ID and not a list index.
    deleteTextRow(db, texts.at(0).id);
    QVERIFY(loadTextRows(db).isEmpty());
}

void TestOptionsChanges::twoNewBlacklistServersGetTheirOwnIds()
{
    StoreFixture s;
    const QSqlDatabase db = s.dm->settingsConnection();
    BlacklistChanges changes;
    changes.load(db);
    // insertAfter() returns the index of the new row, and -1 puts it at the front. The result is
    // passed on to place the next row behind it.
    const int first = changes.insertAfter(-1, server(QStringLiteral("First")));
    const int second = changes.insertAfter(first, server(QStringLiteral("Second")));
    QCOMPARE(second, first + 1);
    changes.save(db);
    QCOMPARE(blacklistNames(db), (QStringList{QStringLiteral("First"), QStringLiteral("Second")}));
    // save() writes the new IDs back into the rows. Two rows added before the same save must each
    // get their own, or a later change to one would reach the other.
    QVERIFY(changes.rows().at(0).id >= 0);
    QVERIFY(changes.rows().at(1).id >= 0);
    QVERIFY(changes.rows().at(0).id != changes.rows().at(1).id);

    // Saving again adds nothing; a changed box is stored.
    changes.setActive(1, false);
    // The rows carry their IDs by now, so this save updates them; inserting again would leave four
    // names in the table.
    changes.save(db);
    QCOMPARE(blacklistNames(db).size(), 2);
    QSqlQuery q(db);
    QVERIFY(q.exec(QStringLiteral("SELECT \"Active\" FROM \"BlacklistHosts\" WHERE \"Name\" = 'Second'")) && q.next());
    QVERIFY(!q.value(0).toBool());
}

void TestOptionsChanges::blacklistDeleteRemovesExactlyTheSelectedRows()
{
    StoreFixture s;
    const QSqlDatabase db = s.dm->settingsConnection();
    BlacklistChanges stored;
    stored.load(db);
    // Appends each name: the index is -1 for the empty list, then 0, 1 and 2.
    for (const QString &name : {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")})
        stored.insertAfter(int(stored.rows().size()) - 1, server(name));
    stored.save(db);

    BlacklistChanges changes;
    changes.load(db);
    // The list is now A, B, C, D, New at indexes 0 to 4. The indexes handed to remove() are out of
    // order and all refer to this list: taking B out first would move D from 3 to 2, so removal
    // must allow for the shift.
    changes.insertAfter(3, server(QStringLiteral("New")));   // not stored yet
    // B and D (stored) and New (not stored) are selected; A and C stay, in the list and the table.
    changes.remove(db, {4, 1, 3});
    QStringList listed;
    for (const BlacklistRow &row : changes.rows())
        listed << row.name;
    QCOMPARE(listed, (QStringList{QStringLiteral("A"), QStringLiteral("C")}));
    // remove() has already deleted the stored rows, before any save(); the save below must not
    // bring them back.
    QCOMPARE(blacklistNames(db), (QStringList{QStringLiteral("A"), QStringLiteral("C")}));
    changes.save(db);
    QCOMPARE(blacklistNames(db), (QStringList{QStringLiteral("A"), QStringLiteral("C")}));
}

void TestOptionsChanges::acceptedAddressesKeepTheirLines()
{
    QTemporaryDir profile;
    // A profile without the file reads as an empty list, not as an error.
    QVERIFY(readAcceptedAddressesFile(profile.path()).isEmpty());
    // Mixed case and a backslash in the lines show that they are kept as typed, neither lowered
    // nor unescaped.
    const QStringList lines{QStringLiteral("Me@Example.org"), QStringLiteral(".*@mycompany\\.com")};
    writeAcceptedAddressesFile(profile.path(), lines);
    QCOMPARE(readAcceptedAddressesFile(profile.path()), lines);
}

void TestOptionsChanges::switchToAValidDatabase()
{
    StoreFixture s;
    QTemporaryDir other;
    // The folder does not exist yet, so creating the database has to create it as well. The slash
    // at the end counts, because mailPath() is compared with this exact text.
    const QString folder = other.path() + QStringLiteral("/Mails2/");
    // Both functions return an error text, empty on success. The database has to be created first,
    // as the switch refuses a folder without one.
    QCOMPARE(createNewMailDatabase(folder), QString());
    QCOMPARE(switchMailDatabase(*s.dm, folder), QString());
    QCOMPARE(s.dm->mailPath(), folder);
    // The required folders exist there, and mail is stored there.
    const int inbox = s.dm->requiredFolderId(RequiredFolderKind::Inbox);
    QVERIFY(inbox > 0);
    const qint64 id = s.dm->StoreMessage(StoreFixture::message("Moved"), inbox, MailStatus::Unread, 0);
    QVERIFY(QFile::exists(s.dm->messageFilePath(*s.dm->LocateMessage(id))));
    QVERIFY(s.dm->messageFilePath(*s.dm->LocateMessage(id)).startsWith(folder));
}

void TestOptionsChanges::switchToAFolderWithoutDatabase_data()
{
    QTest::addColumn<QByteArray>("databaseBytes"); // "-": no file at all
    // "-" stands for no file, since an empty array already means a file of no bytes.
    QTest::newRow("empty folder") << QByteArray("-");
    QTest::newRow("a file that is no database") << QByteArray("not a database");
    QTest::newRow("an empty file") << QByteArray();
}

void TestOptionsChanges::switchToAFolderWithoutDatabase()
{
    QFETCH(QByteArray, databaseBytes);
    StoreFixture s;
    const QString oldPath = s.dm->mailPath();
    // This ID is looked up again after the failed switch, to show that the old database is still
    // the one in use.
    const qint64 before = s.dm->StoreMessage(StoreFixture::message("Before"), s.inbox(), MailStatus::Unread, 0);
    QTemporaryDir other;
    const QString databaseFile = other.filePath(QLatin1String(StoreSchema::MailDatabaseFile));
    // The file object closes at the end of this block, so the bytes are on disk before the switch
    // is tried.
    if (databaseBytes != "-") {
        QFile f(databaseFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(databaseBytes);
    }
    const QString error = switchMailDatabase(*s.dm, other.path() + QLatin1Char('/'));
    QVERIFY2(error.startsWith(QStringLiteral("Can not find mail database.")), qPrintable(error));
    // The open database is the old one, still usable; the other folder got nothing.
    QCOMPARE(s.dm->mailPath(), oldPath);
    QVERIFY(s.dm->LocateMessage(before));
    // A higher ID than before shows that numbering goes on in the same database.
    QVERIFY(s.dm->StoreMessage(StoreFixture::message("After"), s.inbox(), MailStatus::Unread, 0) > before);
    QCOMPARE(QFile::exists(databaseFile), databaseBytes != "-");
    // A refused file keeps its exact bytes, and where there was none, none is created.
    QCOMPARE(fileBytes(databaseFile), databaseBytes == "-" ? QByteArray("<missing>") : databaseBytes);
    s.verifyStore();
}

QTEST_GUILESS_MAIN(TestOptionsChanges)
#include "tst_optionschanges.moc"
