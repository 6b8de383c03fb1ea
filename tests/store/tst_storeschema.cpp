// The tables as created: names, fields in order, declared widths, keys and idempotent
// creation; and the width rules of the store layer.
#include "shell/KorvoError.h"
#include "store/StoreDatabase.h"
#include "store/StoreSchema.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

class TestStoreSchema : public QObject
{
    Q_OBJECT

private slots:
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
    QTemporaryDir m_dir;
};

void TestStoreSchema::tablesMatchTheDescription_data()
{
    QTest::addColumn<bool>("mail");
    QTest::addColumn<QString>("table");
    for (const TableDef &t : StoreSchema::settingsTables())
        QTest::newRow(qPrintable(t.name)) << false << t.name;
    for (const TableDef &t : StoreSchema::mailTables())
        QTest::newRow(qPrintable(t.name)) << true << t.name;
}

void TestStoreSchema::tablesMatchTheDescription()
{
    QFETCH(bool, mail);
    QFETCH(QString, table);
    const QString folder = m_dir.path() + (mail ? "/mail" : "/settings");
    mail ? CreateMailDatabase(folder) : CreateSettingsDatabase(folder);
    StoreDatabase db(folder + '/' + (mail ? StoreSchema::MailDatabaseFile : StoreSchema::SettingsDatabaseFile));
    const TableDef &def = StoreSchema::table(table);

    QSqlQuery q(db.connection());
    QVERIFY(q.exec("PRAGMA table_info(" + StoreSchema::quoted(table) + ")"));
    int column = 0;
    while (q.next()) {
        QVERIFY(column < def.fields.size());
        const FieldDef &f = def.fields[column++];
        QCOMPARE(q.value("name").toString(), f.name);
        if (f.type == FieldType::String)
            QCOMPARE(q.value("type").toString(), QStringLiteral("VARCHAR(%1)").arg(f.width));
    }
    QCOMPARE(column, def.fields.size());

    // Every named index exists under the table's prefix, with its fields and uniqueness.
    for (const IndexDef &index : def.indexes) {
        if (index.name == "Primary")
            continue;
        const QString name = table + '_' + index.name;
        QVERIFY(q.exec("PRAGMA index_list(" + StoreSchema::quoted(table) + ")"));
        bool found = false;
        while (q.next())
            if (q.value("name").toString() == name) {
                found = true;
                QCOMPARE(q.value("unique").toBool(), index.unique);
            }
        QVERIFY2(found, qPrintable(name));
        QVERIFY(q.exec("PRAGMA index_info(" + StoreSchema::quoted(name) + ")"));
        QStringList fields;
        while (q.next())
            fields << q.value("name").toString();
        QCOMPARE(fields, index.fields);
    }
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
