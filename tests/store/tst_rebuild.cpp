// Rebuilding the mail database from the message files on disk.
#include "common/StoreFixture.h"

#include "store/RebuildDb.h"
#include "store/StoreSchema.h"

#include <QSqlQuery>

namespace {

QStringList snapshot(TDM1 &dm)
{
    QSqlQuery q(dm.mailConnection());
    q.exec("SELECT f.\"Path\", m.\"Received\", m.\"FromName\", m.\"FromAddress\", m.\"ToName\", m.\"ToAddress\", "
           "m.\"Subject\", m.\"Priority\", m.\"Account\", m.\"MailFile\", m.\"Attachment\" "
           "FROM \"Mails\" m JOIN \"Folders\" f ON f.\"ID\" = m.\"FolderId\" ORDER BY f.\"Path\", m.\"MailFile\"");
    QStringList rows;
    while (q.next()) {
        QStringList fields;
        for (int i = 0; i < 11; ++i)
            fields << q.value(i).toString();
        rows << fields.join('|');
    }
    return rows;
}

} // namespace

class TestRebuild : public QObject
{
    Q_OBJECT

private slots:
    void rebuildGivesTheSameRows();
    void rebuildOverSeveralBatchesGivesTheSameRows();
    void directoriesBecomeFolders();
    void fileWithoutAccountLineGetsDefaultAccount();
    void reservedEmptyNamesAreCleared();
    void cancelKeepsWhatWasRegistered();
    void damagedDatabaseIsReplaced();
};

void TestRebuild::rebuildGivesTheSameRows()
{
    StoreFixture s;
    QSqlQuery q(s.dm->settingsConnection());
    QVERIFY(q.exec("INSERT INTO \"Accounts\" (\"Name\") VALUES ('Home')"));
    s.dm->LoadAccountNames();
    const int sub = s.dm->EnsureFolder("Lists\\Qt\\");
    const int outbox = s.folder(RequiredFolderKind::Outbox);
    for (const char *file : {"nested-exe.eml", "three-recipients-receipt.eml", "harmless-attachments.eml"})
        s.dm->AddReceivedMessage(s.download(s.inbox(), StoreFixture::readFixture(file)), s.inbox());
    for (int i = 0; i < 20; ++i) {
        const ReceiveOutcome o = s.dm->AddReceivedMessage(
                s.download(i % 2 ? sub : s.inbox(), StoreFixture::message("m" + QByteArray::number(i))),
                i % 2 ? sub : s.inbox());
        if (i % 3 == 0)
            s.dm->ClearStatusBits(o.messageId, MailStatus::Unread);
    }
    s.dm->MoveMessage(s.dm->folderMessages(s.inbox()).first().id, outbox);
    const QStringList before = snapshot(*s.dm);
    const int inboxUnread = s.dm->folderById(s.inbox())->UnreadMails;

    MailDatabaseRebuild rebuild(*s.dm);
    const RebuildResult result = rebuild.run();
    QCOMPARE(result.failures, 0);
    QCOMPARE(result.mails, int(before.size()));
    QVERIFY(!result.cancelled);
    QCOMPARE(snapshot(*s.dm), before);
    QCOMPARE(s.dm->folderById(s.dm->requiredFolderId(RequiredFolderKind::Inbox))->UnreadMails, inboxUnread);
    // The Outbox counts what waits in it, whatever the status bits say.
    QCOMPARE(s.dm->folderById(s.dm->requiredFolderId(RequiredFolderKind::Outbox))->UnreadMails, 1);
    s.verifyStore();
}

void TestRebuild::rebuildOverSeveralBatchesGivesTheSameRows()
{
    // More files than one read batch holds: the next batch is read while this one is
    // inserted, and no file may be lost or counted twice at the seams.
    StoreFixture s;
    for (int i = 0; i < 2500; ++i) {
        const ReceiveOutcome o = s.dm->AddReceivedMessage(
                s.download(s.inbox(), StoreFixture::message("b" + QByteArray::number(i))), s.inbox());
        if (i % 7 == 0)
            s.dm->ClearStatusBits(o.messageId, MailStatus::Unread);
    }
    const QStringList before = snapshot(*s.dm);
    const int inboxUnread = s.dm->folderById(s.inbox())->UnreadMails;

    const RebuildResult result = MailDatabaseRebuild(*s.dm).run();
    QCOMPARE(result.failures, 0);
    QCOMPARE(result.mails, 2500);
    QCOMPARE(snapshot(*s.dm), before);
    QCOMPARE(s.dm->folderById(s.inbox())->UnreadMails, inboxUnread);
    QCOMPARE(s.dm->folderMessages(s.inbox()).size(), 2500);
    s.verifyStore();
}

void TestRebuild::directoriesBecomeFolders()
{
    StoreFixture s;
    const int gone = s.dm->EnsureFolder("Gone\\");
    s.dm->StoreMessage(StoreFixture::message("in gone"), gone, 0, StoreSchema::NoAccount);
    QVERIFY(QDir(s.dm->folderDirectory(gone)).removeRecursively());
    QVERIFY(QDir().mkpath(s.mailPath() + "By hand/Deeper"));
    QFile f(s.mailPath() + "By hand/Deeper/00000C2003070110523712300.kvf");
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(StoreFixture::message("virus and unread"));
    f.close();
    QFile link(s.dm->folderDirectory(s.folder(RequiredFolderKind::SearchResult)) + "link1");
    QVERIFY(link.open(QIODevice::WriteOnly));
    link.write("Inbox\\0000042003070110523712300.kvf");
    link.close();

    MailDatabaseRebuild(*s.dm).run();
    QCOMPARE(s.dm->folderIdOfPath("Gone\\"), -1);
    QVERIFY(s.dm->folderIdOfPath("By hand\\") > 0);
    const int deeper = s.dm->folderIdOfPath("By hand\\Deeper\\");
    QVERIFY(deeper > 0);
    QCOMPARE(s.dm->folderById(deeper)->UnreadMails, 1);
    const QList<MailRow> rows = s.dm->folderMessages(deeper);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(StatusOfFileName(rows.first().mailFile), MailStatus::Unread | MailStatus::Virus);
    QVERIFY(s.dm->folderMessages(s.folder(RequiredFolderKind::SearchResult)).isEmpty());
    s.verifyStore();
}

void TestRebuild::fileWithoutAccountLineGetsDefaultAccount()
{
    StoreFixture s;
    QSqlQuery q(s.dm->settingsConnection());
    QVERIFY(q.exec("INSERT INTO \"Accounts\" (\"Name\", \"Default\") VALUES ('Main', 1)"));
    const int main = q.lastInsertId().toInt();
    s.dm->LoadAccountNames();
    s.download(s.inbox(), StoreFixture::readFixture("cr-only-no-account.eml"));
    MailDatabaseRebuild(*s.dm).run();
    const QList<MailRow> rows = s.dm->folderMessages(s.inbox());
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().account, main);
    QCOMPARE(rows.first().subject, QString::fromUtf8("café plans"));
}

void TestRebuild::reservedEmptyNamesAreCleared()
{
    StoreFixture s;
    const QString reserved = s.dm->NewMailFileName(s.inbox(), MailStatus::Unread);
    const RebuildResult result = MailDatabaseRebuild(*s.dm).run();
    QCOMPARE(result.failures, 0);
    QCOMPARE(result.mails, 0);
    QVERIFY(!QFile::exists(s.dm->folderDirectory(s.inbox()) + reserved));
}

void TestRebuild::cancelKeepsWhatWasRegistered()
{
    StoreFixture s;
    for (int i = 0; i < 600; ++i)
        s.download(s.inbox(), StoreFixture::message("c" + QByteArray::number(i)));
    MailDatabaseRebuild rebuild(*s.dm);
    connect(&rebuild, &MailDatabaseRebuild::mailProgress, &rebuild, [&rebuild](int percent) {
        if (percent >= 10)
            rebuild.cancel();
    });
    const RebuildResult result = rebuild.run();
    QVERIFY(result.cancelled);
    QVERIFY(result.mails > 0 && result.mails < 600);
    QCOMPARE(s.dm->folderList().size(), 6);
    QCOMPARE(s.tableCount("SELECT COUNT(*) FROM \"Mails\""), result.mails);
    QCOMPARE(s.dm->folderById(s.inbox())->UnreadMails, result.mails);
}

void TestRebuild::damagedDatabaseIsReplaced()
{
    StoreFixture s;
    s.download(s.inbox(), StoreFixture::message("survivor"));
    s.dm->OpenMailDatabase(false, true);
    QFile db(s.mailPath() + StoreSchema::MailDatabaseFile);
    QVERIFY(db.open(QIODevice::WriteOnly));
    db.write(QByteArray(8192, 'x'));
    db.close();
    QFile::remove(db.fileName() + "-wal");
    QFile::remove(db.fileName() + "-shm");
    const RebuildResult result = MailDatabaseRebuild(*s.dm).run();
    QCOMPARE(result.mails, 1);
    QCOMPARE(s.dm->folderMessages(s.inbox()).first().subject, QString("survivor"));
}

QTEST_GUILESS_MAIN(TestRebuild)
#include "tst_rebuild.moc"
