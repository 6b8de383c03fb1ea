// The data module: folders, arriving and stored messages, status bits, links and runs.
#include "common/StoreFixture.h"

#include "shell/KorvoError.h"
#include "store/RebuildDb.h"
#include "store/StoreSchema.h"

#include <QLockFile>
#include <QSignalSpy>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

namespace {

QStringList kvfFiles(const QString &directory)
{
    return QDir(directory).entryList({"*.kvf"}, QDir::Files);
}

} // namespace

class TestDataModule : public QObject
{
    Q_OBJECT

private slots:
    void startMakesRequiredFolders();
    void lowerCaseInboxRowIsTheInbox();
    void movedMailFolderAsksForRebuild();
    void olderProfileGainsLaterTablesAndFields();
    void optimizeKeepsTheRows();
    void badFolderNamesAreRefused_data();
    void badFolderNamesAreRefused();
    void receivedMessageFillsItsRow();
    void dangerousAttachmentMarksVirus();
    void duplicateIsDroppedWithItsFile();
    void messageWithSeveralRecipientsIsNeverADuplicate();
    void serverCopyIsRememberedWithItsRow();
    void storedMessageHasNoAccount();
    void writtenFileIsFiledWithItsRow_data();
    void writtenFileIsFiledWithItsRow();
    void statusBits_data();
    void statusBits();
    void statusOfAnUnlinkedSearchResultIsRefused();
    void failedRowUpdatePutsTheFileBack();
    void missingFileLeavesTheRowAlone();
    void tooLongMailFileIsRefused();
    void searchResultLink_data();
    void searchResultLink();
    void accountFromReceivedLine();
    void deleteFolderTakesSubFoldersOnly();
    void renameFolderTakesSubFolders();
    void folderTree();
    void transferRunsOneAtATime();
    void transferRefusedWhileAnotherProcessRuns();
    void previousCorrespondence();
};

void TestDataModule::startMakesRequiredFolders()
{
    StoreFixture s;
    for (const RequiredFolder &r : TReqFolder) {
        QVERIFY(s.dm->folderIdOfPath(r.path) > 0);
        QVERIFY(QDir(s.mailPath() + QString(r.path).chopped(1)).exists());
    }
    QCOMPARE(s.tableCount("SELECT COUNT(*) FROM \"Folders\""), 6);
    // Starting again finds them all and adds nothing.
    TDM1 again;
    startStore(again, s.profile().path());
    QCOMPARE(s.tableCount("SELECT COUNT(*) FROM \"Folders\""), 6);
}

void TestDataModule::lowerCaseInboxRowIsTheInbox()
{
    StoreFixture s;
    QSqlQuery q(s.dm->mailConnection());
    QVERIFY(q.exec("UPDATE \"Folders\" SET \"Path\" = 'inbox\\' WHERE \"Path\" = 'Inbox\\'"));
    TDM1 again;
    startStore(again, s.profile().path());
    QCOMPARE(s.tableCount("SELECT COUNT(*) FROM \"Folders\""), 6);
    QCOMPARE(again.folderById(again.requiredFolderId(RequiredFolderKind::Inbox))->Path, QString("inbox\\"));
}

void TestDataModule::movedMailFolderAsksForRebuild()
{
    QTemporaryDir profile;
    QVERIFY(QDir().mkpath(profile.path() + "/Mails/Inbox"));
    TDM1 dm;
    dm.setMailPath(profile.path() + "/Mails");
    dm.setSettingsPath(profile.path() + "/Data");
    try {
        dm.Start();
        QFAIL("started without a mail database");
    } catch (const KorvoError &e) {
        QCOMPARE(e.message(), QString("Can not find mail database.\rIf the mail directory has changed,\r"
                                      "please run Rebuild database."));
    }
    QVERIFY(!dm.isMailDatabaseOpen());
    QVERIFY(!dm.OpenMailDatabase(true, true));
}

// The columns of a table, in order.
static QStringList columnsOf(QSqlDatabase db, const QString &table)
{
    QStringList names;
    QSqlQuery q(db);
    if (q.exec("PRAGMA table_info(\"" + table + "\")"))
        while (q.next())
            names << q.value("name").toString();
    return names;
}

void TestDataModule::olderProfileGainsLaterTablesAndFields()
{
    StoreFixture s;
    const QStringList laterAccountFields{"IncomingSecurity", "IncomingPort", "OutgoingSecurity", "OutgoingPort"};
    {
        // Make the profile one of an earlier version: no certificate pins, no server copies,
        // Accounts without the transport fields, and an account row in it.
        QSqlQuery settings(s.dm->settingsConnection());
        QVERIFY(settings.exec("DROP TABLE \"CertificatePins\""));
        for (const QString &field : laterAccountFields)
            QVERIFY2(settings.exec("ALTER TABLE \"Accounts\" DROP COLUMN \"" + field + "\""),
                     qPrintable(settings.lastError().text()));
        QVERIFY(settings.exec("INSERT INTO \"Accounts\" (\"Name\", \"POP3\") VALUES ('Old', 'pop.example.org')"));
        QSqlQuery mail(s.dm->mailConnection());
        QVERIFY(mail.exec("DROP TABLE \"ServerCopies\""));
    }
    QVERIFY(!columnsOf(s.dm->settingsConnection(), "Accounts").contains("IncomingSecurity"));

    s.dm->OpenSettingsDatabase(true);
    QVERIFY(s.dm->OpenMailDatabase(true, false));

    const QStringList accounts = columnsOf(s.dm->settingsConnection(), "Accounts");
    QCOMPARE(accounts.mid(accounts.size() - laterAccountFields.size()), laterAccountFields);
    QCOMPARE(columnsOf(s.dm->settingsConnection(), "CertificatePins"),
             (QStringList{"ID", "Account", "Host", "Port", "Fingerprint"}));
    QCOMPARE(columnsOf(s.dm->mailConnection(), "ServerCopies"), (QStringList{"Account", "Key"}));
    // The old row is still there, its new fields empty.
    QSqlQuery q(s.dm->settingsConnection());
    QVERIFY(q.exec("SELECT \"POP3\", \"IncomingSecurity\" FROM \"Accounts\" WHERE \"Name\" = 'Old'"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QString("pop.example.org"));
    QVERIFY(q.value(1).isNull());
    // The new table works as before.
    const ServerCopy copy{3, "uidl-9"};
    s.dm->AddReceivedMessage(s.download(s.inbox(), StoreFixture::message("after upgrade")), s.inbox(), &copy);
    QCOMPARE(s.dm->storedServerCopies(3), QSet<QByteArray>{"uidl-9"});

    // Opening again changes nothing.
    s.dm->OpenSettingsDatabase(true);
    QCOMPARE(columnsOf(s.dm->settingsConnection(), "Accounts"), accounts);
}

void TestDataModule::optimizeKeepsTheRows()
{
    StoreFixture s;
    s.dm->StoreMessage(StoreFixture::message("kept"), s.inbox(), MailStatus::Unread, StoreSchema::NoAccount);
    QStringList seen;
    s.dm->OptimizeDatabase([&seen](const QString &file, int percent) {
        seen << file + ' ' + QString::number(percent);
        return true;
    });
    QCOMPARE(seen, (QStringList{"Settings.db 0", "Settings.db 100", "Mail.db 0", "Mail.db 100"}));
    QCOMPARE(s.dm->folderMessages(s.inbox()).first().subject, QString("kept"));
    s.verifyStore();
}

void TestDataModule::badFolderNamesAreRefused_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("parent") << "..\\";
    QTest::newRow("parent inside") << "A\\..\\..\\Escaped\\";
    QTest::newRow("slash") << "A/B\\";
    QTest::newRow("control character") << "A\x01\\";
    QTest::newRow("empty") << "";
    QTest::newRow("no backslash") << "Plain";
    QTest::newRow("too long") << QString(250, 'x') + "\\";
}

void TestDataModule::badFolderNamesAreRefused()
{
    QFETCH(QString, path);
    StoreFixture s;
    QVERIFY_THROWS_EXCEPTION(KorvoError, s.dm->EnsureFolder(path));
    QCOMPARE(s.tableCount("SELECT COUNT(*) FROM \"Folders\""), 6);
    QVERIFY(!QDir(s.mailPath() + "../Escaped").exists());
}

void TestDataModule::receivedMessageFillsItsRow()
{
    StoreFixture s;
    QSqlQuery q(s.dm->settingsConnection());
    QVERIFY(q.exec("INSERT INTO \"Accounts\" (\"Name\", \"Default\") VALUES ('Other', 1)"));
    QVERIFY(q.exec("INSERT INTO \"Accounts\" (\"Name\") VALUES ('Home')"));
    const int home = q.lastInsertId().toInt();
    s.dm->LoadAccountNames();

    const QString path = s.download(s.inbox(), StoreFixture::readFixture("three-recipients-receipt.eml"));
    const ReceiveOutcome outcome = s.dm->AddReceivedMessage(path, s.inbox());
    QCOMPARE(outcome.result, ReceiveOutcome::Result::Stored);
    const std::optional<MailRow> row = s.dm->LocateMessage(outcome.messageId);
    QVERIFY(row);
    QCOMPARE(row->folderId, s.inbox());
    QCOMPARE(row->toAddress, QString("bob@example.org+"));
    QCOMPARE(row->toName, QString("Bob+"));
    QCOMPARE(row->fromAddress, QString("frank@example.com"));
    QCOMPARE(row->subject, QString("team meeting"));
    QCOMPARE(row->priority, 1);
    QCOMPARE(row->account, home);
    QCOMPARE(row->received, QDateTime(QDate(2003, 7, 4), QTime(9, 0), Qt::UTC));
    QCOMPARE(StatusOfFileName(row->mailFile), MailStatus::Unread | MailStatus::ReceiptRequested);
    QCOMPARE(s.dm->folderById(s.inbox())->UnreadMails, 1);
    s.verifyStore();
}

void TestDataModule::dangerousAttachmentMarksVirus()
{
    StoreFixture s;
    const QString path = s.download(s.inbox(), StoreFixture::readFixture("nested-exe.eml"));
    const ReceiveOutcome outcome = s.dm->AddReceivedMessage(path, s.inbox());
    QCOMPARE(s.dm->StatusOfRecord(outcome.messageId), MailStatus::Unread | MailStatus::Virus);
    QVERIFY(s.dm->LocateMessage(outcome.messageId)->attachment);
    s.verifyStore();
}

void TestDataModule::duplicateIsDroppedWithItsFile()
{
    StoreFixture s;
    s.dm->setDoNotSaveDuplicates(true);
    const QByteArray raw = StoreFixture::message("twice");
    s.dm->AddReceivedMessage(s.download(s.inbox(), raw), s.inbox());
    const ReceiveOutcome second = s.dm->AddReceivedMessage(s.download(s.inbox(), raw), s.inbox());
    QCOMPARE(second.result, ReceiveOutcome::Result::Duplicate);
    QCOMPARE(kvfFiles(s.dm->folderDirectory(s.inbox())).size(), 1);
    QCOMPARE(s.dm->folderById(s.inbox())->UnreadMails, 1);
    s.verifyStore();
}

void TestDataModule::messageWithSeveralRecipientsIsNeverADuplicate()
{
    StoreFixture s;
    s.dm->setDoNotSaveDuplicates(true);
    const QByteArray raw = StoreFixture::readFixture("three-recipients-receipt.eml");
    s.dm->AddReceivedMessage(s.download(s.inbox(), raw), s.inbox());
    const ReceiveOutcome second = s.dm->AddReceivedMessage(s.download(s.inbox(), raw), s.inbox());
    QCOMPARE(second.result, ReceiveOutcome::Result::Stored);
    QCOMPARE(s.tableCount("SELECT COUNT(*) FROM \"Mails\""), 2);
}

void TestDataModule::serverCopyIsRememberedWithItsRow()
{
    StoreFixture s;
    s.dm->setDoNotSaveDuplicates(true);
    const ServerCopy first{7, "uidl-1"};
    const ServerCopy again{7, "uidl-2"};
    const ServerCopy refused{7, "uidl-3"};
    const QByteArray raw = StoreFixture::message("remembered");
    s.dm->AddReceivedMessage(s.download(s.inbox(), raw), s.inbox(), &first);
    // A duplicate dropped by the store has been dealt with just the same.
    QCOMPARE(s.dm->AddReceivedMessage(s.download(s.inbox(), raw), s.inbox(), &again).result,
             ReceiveOutcome::Result::Duplicate);
    QCOMPARE(s.dm->storedServerCopies(7), (QSet<QByteArray>{"uidl-1", "uidl-2"}));
    QCOMPARE(s.dm->storedServerCopies(8), QSet<QByteArray>());

    // A row that is not stored leaves nothing remembered.
    QSqlQuery q(s.dm->mailConnection());
    QVERIFY(q.exec("CREATE TRIGGER \"refuse\" BEFORE INSERT ON \"Mails\" BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    QVERIFY_THROWS_EXCEPTION(KorvoError, s.dm->AddReceivedMessage(s.download(s.inbox(), StoreFixture::message("no")),
                                                                  s.inbox(), &refused));
    QVERIFY(q.exec("DROP TRIGGER \"refuse\""));
    QCOMPARE(s.dm->storedServerCopies(7), (QSet<QByteArray>{"uidl-1", "uidl-2"}));

    // The list is about the server, not the tables: a rebuild keeps it.
    MailDatabaseRebuild(*s.dm).run();
    QCOMPARE(s.dm->storedServerCopies(7), (QSet<QByteArray>{"uidl-1", "uidl-2"}));
    s.dm->forgetServerCopies(7, {"uidl-1", "unknown"});
    QCOMPARE(s.dm->storedServerCopies(7), QSet<QByteArray>{"uidl-2"});
}

void TestDataModule::storedMessageHasNoAccount()
{
    StoreFixture s;
    const int outbox = s.folder(RequiredFolderKind::Outbox);
    const qint64 inInbox = s.dm->StoreMessage(StoreFixture::message("read"), s.inbox(), 0, StoreSchema::NoAccount);
    const qint64 waiting = s.dm->StoreMessage(StoreFixture::message("queued"), outbox, 0, StoreSchema::NoAccount);
    QCOMPARE(s.dm->LocateMessage(inInbox)->account, StoreSchema::NoAccount);
    QCOMPARE(s.dm->folderById(s.inbox())->UnreadMails, 0);
    // The Outbox counts the messages waiting to be sent.
    QCOMPARE(s.dm->folderById(outbox)->UnreadMails, 1);
    QCOMPARE(s.dm->LocateMessage(waiting)->folderId, outbox);
    s.verifyStore();
}

void TestDataModule::writtenFileIsFiledWithItsRow_data()
{
    QTest::addColumn<QString>("name"); // empty: a file written under a new name
    QTest::addColumn<bool>("filed");
    QTest::newRow("written file") << QString() << true;
    QTest::newRow("file not there") << QStringLiteral("0000002003070110523712300.kvf") << false;
    QTest::newRow("path in the name") << QStringLiteral("../Inbox/0000002003070110523712300.kvf") << false;
}

void TestDataModule::writtenFileIsFiledWithItsRow()
{
    QFETCH(QString, name);
    QFETCH(bool, filed);
    StoreFixture s;
    const int outbox = s.folder(RequiredFolderKind::Outbox);
    if (name.isEmpty()) {
        name = s.dm->NewMailFileName(outbox, 0);
        QFile file(s.dm->folderDirectory(outbox) + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(StoreFixture::message("queued"));
    }
    MailRow row;
    row.folderId = outbox;
    row.received = QDateTime::currentDateTime();
    row.toAddress = QStringLiteral("a@example.org,Bea <b@example.org>");
    row.subject = QStringLiteral("queued");
    row.account = 3;
    row.mailFile = name;
    QSignalSpy added(s.dm.get(), &TDM1::messageAdded);
    QSignalSpy counted(s.dm.get(), &TDM1::folderUnreadChanged);
    if (!filed) {
        QVERIFY_THROWS_EXCEPTION(KorvoError, s.dm->addMessageRow(row));
        QCOMPARE(s.tableCount("SELECT COUNT(*) FROM \"Mails\""), 0);
        QCOMPARE(s.dm->folderById(outbox)->UnreadMails, 0);
        QCOMPARE(added.size(), 0);
        return;
    }
    const qint64 id = s.dm->addMessageRow(row);
    const std::optional<MailRow> stored = s.dm->LocateMessage(id);
    QVERIFY(stored);
    QCOMPARE(stored->toAddress, row.toAddress);
    QCOMPARE(stored->account, 3);
    QCOMPARE(stored->mailFile, name);
    QCOMPARE(s.dm->folderById(outbox)->UnreadMails, 1);
    QCOMPARE(added.size(), 1);
    QCOMPARE(counted.size(), 1);
    s.verifyStore();
}

void TestDataModule::statusBits_data()
{
    QTest::addColumn<int>("initial");
    QTest::addColumn<bool>("set");
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("unread");
    QTest::newRow("mark read") << MailStatus::Unread << false << MailStatus::Unread << 0 << 0;
    QTest::newRow("mark unread") << 0 << true << MailStatus::Unread << MailStatus::Unread << 1;
    QTest::newRow("unread again") << MailStatus::Unread << true << MailStatus::Unread << MailStatus::Unread << 1;
    QTest::newRow("read again") << 0 << false << MailStatus::Unread << 0 << 0;
    QTest::newRow("flag keeps unread") << MailStatus::Unread << true << MailStatus::Flag
                                       << (MailStatus::Unread | MailStatus::Flag) << 1;
    QTest::newRow("replied and forwarded") << 0 << true << (MailStatus::Reply | MailStatus::Forward) << 3 << 0;
}

void TestDataModule::statusBits()
{
    QFETCH(int, initial);
    QFETCH(bool, set);
    QFETCH(int, bits);
    QFETCH(int, expected);
    QFETCH(int, unread);
    StoreFixture s;
    const ReceiveOutcome added = s.dm->AddReceivedMessage(s.download(s.inbox(), StoreFixture::message("s"), initial),
                                                          s.inbox());
    const QString before = s.dm->LocateMessage(added.messageId)->mailFile;
    set ? s.dm->SetStatusBits(added.messageId, bits) : s.dm->ClearStatusBits(added.messageId, bits);
    const QString after = s.dm->LocateMessage(added.messageId)->mailFile;
    QCOMPARE(StatusOfFileName(after), expected);
    QCOMPARE(after.mid(6), before.mid(6));
    QCOMPARE(s.dm->folderById(s.inbox())->UnreadMails, unread);
    QVERIFY_THROWS_EXCEPTION(KorvoError, s.dm->SetStatusBits(added.messageId, 256));
    s.verifyStore();
}

void TestDataModule::statusOfAnUnlinkedSearchResultIsRefused()
{
    StoreFixture s;
    const int searchResult = s.folder(RequiredFolderKind::SearchResult);
    const qint64 id = s.dm->StoreMessage(StoreFixture::message("found"), searchResult, MailStatus::Unread,
                                         StoreSchema::NoAccount);
    // A message file in "Search result" is no link: no message is there to change.
    const QString before = s.dm->LocateMessage(id)->mailFile;
    QVERIFY_THROWS_EXCEPTION(KorvoError, s.dm->ClearStatusBits(id, MailStatus::Unread));
    QVERIFY_THROWS_EXCEPTION(KorvoError, s.dm->SetStatusBits(id, MailStatus::Flag));
    QCOMPARE(s.dm->LocateMessage(id)->mailFile, before);
    QCOMPARE(s.dm->folderById(searchResult)->UnreadMails, 1);
}

void TestDataModule::failedRowUpdatePutsTheFileBack()
{
    StoreFixture s;
    const ReceiveOutcome added = s.dm->AddReceivedMessage(s.download(s.inbox(), StoreFixture::message("x")), s.inbox());
    const QString before = s.dm->LocateMessage(added.messageId)->mailFile;
    QSqlQuery q(s.dm->mailConnection());
    QVERIFY(q.exec("CREATE TRIGGER \"refuse\" BEFORE UPDATE ON \"Mails\" BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    QVERIFY_THROWS_EXCEPTION(KorvoError, s.dm->ClearStatusBits(added.messageId, MailStatus::Unread));
    QCOMPARE(s.dm->LocateMessage(added.messageId)->mailFile, before);
    QCOMPARE(kvfFiles(s.dm->folderDirectory(s.inbox())), QStringList{before});
    QCOMPARE(s.dm->folderById(s.inbox())->UnreadMails, 1);
    s.verifyStore();
}

void TestDataModule::missingFileLeavesTheRowAlone()
{
    StoreFixture s;
    const ReceiveOutcome added = s.dm->AddReceivedMessage(s.download(s.inbox(), StoreFixture::message("x")), s.inbox());
    const std::optional<MailRow> row = s.dm->LocateMessage(added.messageId);
    QVERIFY(QFile::rename(s.dm->messageFilePath(*row), s.mailPath() + "elsewhere"));
    QVERIFY_THROWS_EXCEPTION(KorvoError, s.dm->ClearStatusBits(added.messageId, MailStatus::Unread));
    QCOMPARE(s.dm->LocateMessage(added.messageId)->mailFile, row->mailFile);
    QCOMPARE(s.dm->folderById(s.inbox())->UnreadMails, 1);
}

void TestDataModule::tooLongMailFileIsRefused()
{
    StoreFixture s;
    const QString name = "0000042003070110523712300.kvf.long";
    QFile f(s.dm->folderDirectory(s.inbox()) + name);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(StoreFixture::message("long"));
    f.close();
    QVERIFY_THROWS_EXCEPTION(KorvoError, s.dm->AddMessageFile(s.inbox(), true, name));
    QCOMPARE(s.tableCount("SELECT COUNT(*) FROM \"Mails\""), 0);
}

void TestDataModule::searchResultLink_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("message in the Inbox") << QByteArray("  Inbox\\0000042003070110523712300.kvf \r\n") << true;
    QTest::newRow("parent folders") << QByteArray("..\\..\\0000042003070110523712300.kvf") << false;
    QTest::newRow("parent inside") << QByteArray("Inbox\\..\\0000042003070110523712300.kvf") << false;
    QTest::newRow("absolute path") << QByteArray("/etc/passwd") << false;
    QTest::newRow("not a message file") << QByteArray("Inbox\\notes.txt") << false;
}

void TestDataModule::searchResultLink()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, accepted);
    StoreFixture s;
    QFile link(s.dm->folderDirectory(s.folder(RequiredFolderKind::SearchResult)) + "link1");
    QVERIFY(link.open(QIODevice::WriteOnly));
    link.write(text);
    link.close();
    if (accepted)
        QCOMPARE(s.dm->ReadSearchResultLink("link1"), s.mailPath() + "Inbox/0000042003070110523712300.kvf");
    else
        QVERIFY_THROWS_EXCEPTION(KorvoError, s.dm->ReadSearchResultLink("link1"));
    QVERIFY_THROWS_EXCEPTION(KorvoError, s.dm->ReadSearchResultLink("../Inbox"));
}

void TestDataModule::accountFromReceivedLine()
{
    StoreFixture s;
    QSqlQuery q(s.dm->settingsConnection());
    QVERIFY(q.exec("INSERT INTO \"Accounts\" (\"Name\", \"Default\") VALUES ('Main', 1)"));
    const int main = q.lastInsertId().toInt();
    QVERIFY(q.exec("INSERT INTO \"Accounts\" (\"Name\") VALUES ('Work')"));
    const int work = q.lastInsertId().toInt();
    s.dm->LoadAccountNames();
    QCOMPARE(s.dm->AccountFromReceivedLine("Received: KorvoMailAccount Work "), work);
    QCOMPARE(s.dm->AccountFromReceivedLine("Received: KorvoMailAccount Deleted"), main);
    QCOMPARE(s.dm->AccountFromReceivedLine("From: someone"), main);
    QCOMPARE(s.dm->AccountNameById(work), QString("Work"));
    QCOMPARE(s.dm->AccountNameById(999), QString("Unknown (default)"));
    QCOMPARE(s.dm->accountCount(), 2);
}

void TestDataModule::deleteFolderTakesSubFoldersOnly()
{
    StoreFixture s;
    const int a = s.dm->EnsureFolder("A\\");
    const int ab = s.dm->EnsureFolder("A\\B\\");
    const int ax = s.dm->EnsureFolder("Ax\\");
    s.dm->StoreMessage(StoreFixture::message("in ab"), ab, 0, StoreSchema::NoAccount);
    const qint64 keep = s.dm->StoreMessage(StoreFixture::message("in ax"), ax, 0, StoreSchema::NoAccount);
    s.dm->DeleteFolder(a);
    QVERIFY(!s.dm->folderById(a));
    QVERIFY(!s.dm->folderById(ab));
    QVERIFY(s.dm->folderById(ax));
    QCOMPARE(s.tableCount("SELECT COUNT(*) FROM \"Mails\""), 1);
    QVERIFY(s.dm->LocateMessage(keep));
    QVERIFY_THROWS_EXCEPTION(KorvoError, s.dm->DeleteFolder(s.inbox()));
}

void TestDataModule::renameFolderTakesSubFolders()
{
    StoreFixture s;
    const int a = s.dm->EnsureFolder("A\\");
    const int ab = s.dm->EnsureFolder("A\\B\\");
    const int ax = s.dm->EnsureFolder("Ax\\");
    s.dm->RenameFolderRow(a, "Z\\");
    QCOMPARE(s.dm->folderById(a)->Path, QString("Z\\"));
    QCOMPARE(s.dm->folderById(ab)->Path, QString("Z\\B\\"));
    QCOMPARE(s.dm->folderById(ax)->Path, QString("Ax\\"));
    QVERIFY_THROWS_EXCEPTION(KorvoError, s.dm->RenameFolderRow(a, "ax\\"));
    QVERIFY_THROWS_EXCEPTION(KorvoError, s.dm->RenameFolderRow(a, "..\\"));
    QVERIFY_THROWS_EXCEPTION(KorvoError, s.dm->RenameFolderRow(s.inbox(), "Post\\"));
    s.dm->LoadFolders();
    QCOMPARE(s.dm->folderById(ab)->Path, QString("Z\\B\\"));
}

void TestDataModule::folderTree()
{
    StoreFixture s;
    const int b = s.dm->EnsureFolder("A\\B\\");
    const int a = s.dm->EnsureFolder("A\\");
    s.dm->LoadFolders();
    const FolderTreeNode root = s.dm->FillFolderTree(FolderCheckKind::CheckBox);
    QCOMPARE(root.caption, QString("Korvo Mail"));
    QCOMPARE(root.typeCode, 0);
    QStringList captions;
    for (const FolderTreeNode &n : root.children)
        captions << n.caption;
    QCOMPARE(captions, (QStringList{"A", "Deleted Items", "Inbox", "Outbox", "Quarantine", "Search result", "Sent Items"}));
    const FolderTreeNode &nodeA = root.children.front();
    QCOMPARE(nodeA.folderId, a);
    QCOMPARE(nodeA.typeCode, 3);
    QVERIFY(nodeA.checkable);
    QCOMPARE(nodeA.children.size(), size_t(1));
    QCOMPARE(nodeA.children.front().folderId, b);
    QCOMPARE(root.children[2].typeCode, 2);
    QCOMPARE(root.children[3].typeCode, 4);
}

void TestDataModule::transferRunsOneAtATime()
{
    StoreFixture s;
    int made = 0;
    s.dm->setTransferWorkerFactory([&made](const TransferRequest &) {
        ++made;
        return QThread::create([] { QThread::msleep(200); });
    });
    QSignalSpy finished(s.dm.get(), &TDM1::transferFinished);
    QVERIFY(s.dm->StartTransfer(TransferRequest{}));
    QVERIFY(!s.dm->StartTransfer(TransferRequest{}));
    QVERIFY(s.dm->isTransferRunning());
    QVERIFY(finished.wait(5000));
    QCOMPARE(made, 1);
    QVERIFY(!s.dm->isTransferRunning());
    QVERIFY(s.dm->StartTransfer(TransferRequest{}));
    s.dm->stopTransferAndWait();
    QVERIFY(!s.dm->isTransferRunning());
}

void TestDataModule::transferRefusedWhileAnotherProcessRuns()
{
    StoreFixture s;
    s.dm->setTransferWorkerFactory([](const TransferRequest &) { return QThread::create([] {}); });
    QLockFile other(s.mailPath() + "SendReceive.lock");
    QVERIFY(other.tryLock(0));
    QVERIFY(s.dm->isTransferRunning());
    QVERIFY(!s.dm->StartTransfer(TransferRequest{}));
    other.unlock();
    QVERIFY(!s.dm->isTransferRunning());
}

void TestDataModule::previousCorrespondence()
{
    StoreFixture s;
    TDM1 &dm = *s.dm;
    const int sent = s.folder(RequiredFolderKind::SentItems);
    const int searchResult = s.folder(RequiredFolderKind::SearchResult);
    const auto add = [&](int folder, const char *from, const char *to, int minute) {
        MailRow row;
        row.folderId = folder;
        row.received = QDateTime(QDate(2003, 1, 1), QTime(10, minute), Qt::UTC);
        row.fromAddress = from;
        row.toAddress = to;
        row.subject = QString("at %1").arg(minute);
        row.mailFile = dm.NewMailFileName(folder, 0);
        return dm.addMessageRow(row);
    };
    const qint64 shown = add(s.inbox(), "ann@example.org", "me@example.org", 1);
    const qint64 fromAnn = add(s.inbox(), "ann@example.org", "me@example.org", 2);
    const qint64 toAnn = add(sent, "me@example.org", "ann@example.org", 3);
    const qint64 toSelf = add(sent, "ann@example.org", "ann@example.org", 4);
    add(searchResult, "ann@example.org", "me@example.org", 5);
    add(s.inbox(), "Ann@example.org", "me@example.org", 6);     // another address: exact match only
    add(s.inbox(), "bob@example.org", "me@example.org", 7);

    QList<qint64> ids;
    for (const MailRow &row : dm.PreviousCorrespondence("ann@example.org", shown))
        ids << row.id;
    // Newest first, both directions, a message to oneself once, neither the shown message
    // nor the links of "Search result".
    QCOMPARE(ids, (QList<qint64>{toSelf, toAnn, fromAnn}));
    QCOMPARE(dm.PreviousCorrespondence("ann@example.org", shown, 2).size(), 2);
    QVERIFY(dm.PreviousCorrespondence(QString(), shown).isEmpty());
    // An address that reads as SQL is only a value.
    QVERIFY(dm.PreviousCorrespondence("' OR 1=1 --", shown).isEmpty());

    // One statement that looks rows up through the address indexes, never by reading the table.
    QSqlQuery plan(dm.mailConnection());
    QVERIFY(plan.prepare("EXPLAIN QUERY PLAN " + TDM1::previousCorrespondenceSql()));
    plan.bindValue(":address", "ann@example.org");
    plan.bindValue(":shown", shown);
    plan.bindValue(":searchResult", searchResult);
    plan.bindValue(":limit", 199);
    QVERIFY2(plan.exec(), qPrintable(plan.lastError().text()));
    QStringList steps;
    while (plan.next())
        steps << plan.value(3).toString();
    const QString text = steps.join('\n');
    QVERIFY2(text.contains("Mails_iFromAddress") && text.contains("Mails_iToAddress"), qPrintable(text));
    QVERIFY2(!text.contains(QRegularExpression("SCAN (TABLE )?Mails\\b")), qPrintable(text));
}

QTEST_GUILESS_MAIN(TestDataModule)
#include "tst_datamodule.moc"
