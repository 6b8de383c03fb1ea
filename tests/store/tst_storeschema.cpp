// The tables as created: names, fields in order, declared widths, keys and idempotent
// creation; and the width rules of the store layer.
#include "shell/KorvoError.h"
#include "store/StoreDatabase.h"
#include "store/StoreSchema.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The tables each database must hold, written out here so that a change of the program's
// schema shows as a failure: every field as "Name TYPE" (NOT NULL where a value is required),
// in order, and every index but the primary key, with its fields.
struct ExpectedIndex
{
    QString name; // as created: the table's name, "_" and the index's own name
    QStringList fields;
    bool unique = false;
};

struct ExpectedTable
{
    QString name;
    QStringList fields;
    QList<ExpectedIndex> indexes;
};

const QList<ExpectedTable> SettingsTables = {
    {"Texts",
     {"ID INTEGER", "SignatureId INTEGER", "RuleId INTEGER", "Name VARCHAR(60)", "UsageCount INTEGER", "Text TEXT",
      "Files TEXT"},
     {}},
    {"Accounts",
     {"ID INTEGER", "Name VARCHAR(40) NOT NULL", "UserName VARCHAR(40)", "UserOrg VARCHAR(40)",
      "UserMailAddress VARCHAR(80)", "UserReplyAddress VARCHAR(80)", "UserOrganization VARCHAR(80)",
      "Active BOOLEAN", "SMTP VARCHAR(128)", "POP3 VARCHAR(128)", "POP3Account VARCHAR(40)",
      "POP3Password VARCHAR(250)", "POP3KeepPassword BOOLEAN", "Connection VARCHAR(250)", "Default BOOLEAN",
      "ServerType VARCHAR(10)", "MoveDlToDel BOOLEAN", "SMTPAuthentication BOOLEAN", "SMTPUsername VARCHAR(40)",
      "SMTPPassword VARCHAR(250)", "IMAPInbox VARCHAR(40)", "IncomingSecurity INTEGER", "IncomingPort INTEGER",
      "OutgoingSecurity INTEGER", "OutgoingPort INTEGER"},
     {{"Accounts_iName", {"Name"}}}},
    {"AddresseGroup", {"Id INTEGER", "ParentId INTEGER", "Name VARCHAR(30)"}, {{"AddresseGroup_iParentId", {"ParentId"}}}},
    {"Addresses",
     {"GroupId INTEGER", "ID INTEGER", "LastName VARCHAR(40)", "FirstName VARCHAR(40)", "MiddleName VARCHAR(40)",
      "Title VARCHAR(20)", "Company VARCHAR(40)", "Address1 VARCHAR(40)", "Address2 VARCHAR(40)",
      "Address3 VARCHAR(40)", "Zip VARCHAR(20)", "City VARCHAR(30)", "State VARCHAR(30)", "Country VARCHAR(10)",
      "Picture BLOB", "PictureExt VARCHAR(4)", "DefSubject VARCHAR(64)", "DefaultEditor INTEGER", "Notes TEXT"},
     {{"Addresses_iGroupId", {"GroupId"}}}},
    {"AddressesItems", {"AddressId INTEGER", "Id INTEGER", "Name VARCHAR(20)", "Text VARCHAR(80)"},
     {{"AddressesItems_Name", {"Name"}}, {"AddressesItems_Text", {"Text"}}}},
    {"BlacklistHosts",
     {"ID INTEGER", "Name VARCHAR(80)", "Address VARCHAR(128)", "BlockCount INTEGER", "Active BOOLEAN",
      "URL VARCHAR(125)"},
     {{"BlacklistHosts_IName", {"Name"}}}},
    {"Forward", {"Name VARCHAR(32)", "MailAddress VARCHAR(250)", "Subject VARCHAR(64)"}, {}},
    {"RuleConditions", {"RuleId INTEGER", "Id INTEGER", "Field INTEGER", "Value VARCHAR(80)"}, {}},
    {"Rules",
     {"Id INTEGER", "Active BOOLEAN", "Order INTEGER", "Name VARCHAR(40)", "Execute INTEGER", "Action INTEGER",
      "Data VARCHAR(250)"},
     {}},
    {"Signatures",
     {"Priority INTEGER", "ID INTEGER", "RuleId INTEGER", "Col INTEGER", "Row INTEGER", "Signature TEXT",
      "Name VARCHAR(60)", "Default BOOLEAN", "DefaultNew BOOLEAN"},
     {}},
    {"CertificatePins",
     {"ID INTEGER", "Account VARCHAR(80) NOT NULL", "Host VARCHAR(128) NOT NULL", "Port INTEGER",
      "Fingerprint VARCHAR(64) NOT NULL"},
     {{"CertificatePins_iServer", {"Account", "Host", "Port"}, true}}},
};

const QList<ExpectedTable> MailTables = {
    {"Mails",
     {"FolderId INTEGER", "ID INTEGER", "Received DATETIME", "FromName VARCHAR(128)", "FromAddress VARCHAR(128)",
      "ToName VARCHAR(128)", "ToAddress VARCHAR(128)", "Subject VARCHAR(128)", "Priority INTEGER",
      "Account INTEGER", "MailFile VARCHAR(29)", "Attachment BOOLEAN"},
     {{"Mails_iID", {"ID"}, true}, {"Mails_iFromAddress", {"FromAddress"}}, {"Mails_iToAddress", {"ToAddress"}}}},
    {"Folders",
     {"ID INTEGER", "Type INTEGER", "UnreadMails INTEGER", "Expanded BOOLEAN", "Path VARCHAR(250)", "Top INTEGER",
      "Left INTEGER", "Width INTEGER", "Height INTEGER"},
     {{"Folders_iPath", {"Path"}}}},
    {"ServerCopies", {"Account INTEGER NOT NULL", "Key BLOB NOT NULL"}, {}},
};

QString quoted(const QString &name)
{
    return '"' + name + '"';
}

// The names of the tables or indexes of the database, in creation order, without SQLite's own.
QStringList namesOf(QSqlDatabase db, const char *type, const QString &table = {})
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT name FROM sqlite_master WHERE type = ? AND name NOT LIKE 'sqlite_%'")
              + (table.isEmpty() ? "" : " AND tbl_name = ?") + " ORDER BY rowid");
    q.addBindValue(QString::fromLatin1(type));
    if (!table.isEmpty())
        q.addBindValue(table);
    QStringList names;
    if (q.exec())
        while (q.next())
            names << q.value(0).toString();
    return names;
}

} // namespace

class TestStoreSchema : public QObject
{
    Q_OBJECT

private slots:
    void databasesHoldTheTables_data();
    void databasesHoldTheTables();
    void tablesMatchTheDescription_data();
    void tablesMatchTheDescription();
    void creatingAgainLeavesRowsAlone();
    void missingMailsTableIsCreatedAlone();
    void idsAreNeverReused();
    void mailIdsAreUniqueAcrossFolders();
    void accountNameIsRequired();
    void textIsCutOnCharacterBoundary_data();
    void textIsCutOnCharacterBoundary();
    void dateTimesRoundTripAsSortableText();

private:
    StoreDatabase database(bool mail) const;

    QTemporaryDir m_dir;
};

void TestStoreSchema::databasesHoldTheTables_data()
{
    QTest::addColumn<bool>("mail");
    QTest::newRow("settings database") << false;
    QTest::newRow("mail database") << true;
}

void TestStoreSchema::databasesHoldTheTables()
{
    QFETCH(bool, mail);
    QStringList expected;
    for (const ExpectedTable &t : mail ? MailTables : SettingsTables)
        expected << t.name;
    QCOMPARE(namesOf(database(mail).connection(), "table"), expected);
}

void TestStoreSchema::tablesMatchTheDescription_data()
{
    QTest::addColumn<bool>("mail");
    QTest::addColumn<int>("table");
    for (int i = 0; i < SettingsTables.size(); ++i)
        QTest::newRow(qPrintable(SettingsTables[i].name)) << false << i;
    for (int i = 0; i < MailTables.size(); ++i)
        QTest::newRow(qPrintable(MailTables[i].name)) << true << i;
}

void TestStoreSchema::tablesMatchTheDescription()
{
    QFETCH(bool, mail);
    QFETCH(int, table);
    const ExpectedTable &def = (mail ? MailTables : SettingsTables)[table];
    StoreDatabase db = database(mail);

    QSqlQuery q(db.connection());
    QVERIFY(q.exec("PRAGMA table_info(" + quoted(def.name) + ")"));
    QStringList fields;
    while (q.next())
        fields << q.value("name").toString() + ' ' + q.value("type").toString()
                + (q.value("notnull").toBool() ? " NOT NULL" : "");
    QCOMPARE(fields, def.fields);

    // The indexes besides the primary key, each with its fields and uniqueness.
    QStringList indexes = namesOf(db.connection(), "index", def.name);
    indexes.removeAll(def.name + "_Primary");
    QStringList expected;
    for (const ExpectedIndex &index : def.indexes)
        expected << index.name;
    indexes.sort();
    expected.sort();
    QCOMPARE(indexes, expected);
    for (const ExpectedIndex &index : def.indexes) {
        QVERIFY(q.exec("PRAGMA index_list(" + quoted(def.name) + ")"));
        while (q.next())
            if (q.value("name").toString() == index.name)
                QCOMPARE(q.value("unique").toBool(), index.unique);
        QVERIFY(q.exec("PRAGMA index_info(" + quoted(index.name) + ")"));
        QStringList indexFields;
        while (q.next())
            indexFields << q.value("name").toString();
        QCOMPARE(indexFields, index.fields);
    }
}

// The settings or the mail database as a new profile gets it.
StoreDatabase TestStoreSchema::database(bool mail) const
{
    const QString folder = m_dir.path() + (mail ? "/mail" : "/settings");
    mail ? CreateMailDatabase(folder) : CreateSettingsDatabase(folder);
    return StoreDatabase(folder + '/' + (mail ? StoreSchema::MailDatabaseFile : StoreSchema::SettingsDatabaseFile));
}

void TestStoreSchema::creatingAgainLeavesRowsAlone()
{
    const QString folder = m_dir.path() + "/again";
    CreateSettingsDatabase(folder);
    {
        StoreDatabase db(folder + "/" + StoreSchema::SettingsDatabaseFile);
        QSqlQuery q(db.connection());
        QVERIFY(q.exec("INSERT INTO \"Rules\" (\"Active\", \"Order\", \"Name\") VALUES (1, 4, 'keep me')"));
    }
    CreateSettingsDatabase(folder);
    StoreDatabase db(folder + "/" + StoreSchema::SettingsDatabaseFile);
    QSqlQuery q(db.connection());
    QVERIFY(q.exec("SELECT \"Name\", \"Order\" FROM \"Rules\""));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QString("keep me"));
    QCOMPARE(q.value(1).toInt(), 4);
}

void TestStoreSchema::missingMailsTableIsCreatedAlone()
{
    const QString folder = m_dir.path() + "/partial";
    CreateMailDatabase(folder);
    {
        StoreDatabase db(folder + "/" + StoreSchema::MailDatabaseFile);
        QSqlQuery q(db.connection());
        QVERIFY(q.exec("INSERT INTO \"Folders\" (\"UnreadMails\", \"Path\") VALUES (7, 'Inbox\\')"));
        QVERIFY(q.exec("DROP TABLE \"Mails\""));
    }
    CreateMailDatabase(folder);
    StoreDatabase db(folder + "/" + StoreSchema::MailDatabaseFile);
    QSqlQuery q(db.connection());
    QVERIFY(q.exec("SELECT COUNT(*) FROM \"Mails\""));
    QVERIFY(q.exec("SELECT \"UnreadMails\", \"Path\" FROM \"Folders\""));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 7);
    QCOMPARE(q.value(1).toString(), QString("Inbox\\"));
}

void TestStoreSchema::idsAreNeverReused()
{
    const QString folder = m_dir.path() + "/ids";
    CreateMailDatabase(folder);
    StoreDatabase db(folder + "/" + StoreSchema::MailDatabaseFile);
    QSqlQuery q(db.connection());
    QVERIFY(q.exec("INSERT INTO \"Mails\" (\"FolderId\", \"MailFile\") VALUES (1, 'a')"));
    QVERIFY(q.exec("INSERT INTO \"Mails\" (\"FolderId\", \"MailFile\") VALUES (1, 'b')"));
    const qint64 last = q.lastInsertId().toLongLong();
    QVERIFY(q.exec("DELETE FROM \"Mails\" WHERE \"ID\" = " + QString::number(last)));
    QVERIFY(q.exec("INSERT INTO \"Mails\" (\"FolderId\", \"MailFile\") VALUES (1, 'c')"));
    QVERIFY(q.lastInsertId().toLongLong() > last);
}

void TestStoreSchema::mailIdsAreUniqueAcrossFolders()
{
    const QString folder = m_dir.path() + "/unique";
    CreateMailDatabase(folder);
    StoreDatabase db(folder + "/" + StoreSchema::MailDatabaseFile);
    QSqlQuery q(db.connection());
    QVERIFY(q.exec("INSERT INTO \"Mails\" (\"FolderId\", \"ID\", \"MailFile\") VALUES (1, 10, 'a')"));
    QVERIFY(!q.exec("INSERT INTO \"Mails\" (\"FolderId\", \"ID\", \"MailFile\") VALUES (2, 10, 'b')"));
}

void TestStoreSchema::accountNameIsRequired()
{
    const QString folder = m_dir.path() + "/accounts";
    CreateSettingsDatabase(folder);
    StoreDatabase db(folder + "/" + StoreSchema::SettingsDatabaseFile);
    QSqlQuery q(db.connection());
    QVERIFY(!q.exec("INSERT INTO \"Accounts\" (\"Name\") VALUES ('')"));
    QVERIFY(!q.exec("INSERT INTO \"Accounts\" (\"UserName\") VALUES ('x')"));
    QVERIFY(q.exec("INSERT INTO \"Accounts\" (\"Name\", \"Default\") VALUES ('Home', 1)"));
}

void TestStoreSchema::textIsCutOnCharacterBoundary_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    const QString a127(127, 'a');
    QTest::newRow("fits") << QString("short") << QString("short");
    QTest::newRow("exactly 128") << QString(128, 'b') << QString(128, 'b');
    QTest::newRow("cut to 128") << QString(200, 'c') << QString(128, 'c');
    // U+1F600 is two UTF-16 units; half of it would be a broken character.
    QTest::newRow("surrogate pair at the cut") << a127 + QString::fromUtf8("\xF0\x9F\x98\x80") + "zz" << a127;
}

void TestStoreSchema::textIsCutOnCharacterBoundary()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(StoreSchema::fitText("Mails", "Subject", text), expected);
}

void TestStoreSchema::dateTimesRoundTripAsSortableText()
{
    const QDateTime early(QDate(2003, 7, 1), QTime(10, 52, 37), Qt::OffsetFromUTC, 7200);
    const QDateTime late(QDate(2003, 7, 1), QTime(9, 0), Qt::UTC);
    QCOMPARE(StoreSchema::dateTimeFromText(StoreSchema::dateTimeText(early)), early);
    QVERIFY(StoreSchema::dateTimeText(early) < StoreSchema::dateTimeText(late));
}

QTEST_GUILESS_MAIN(TestStoreSchema)
#include "tst_storeschema.moc"
