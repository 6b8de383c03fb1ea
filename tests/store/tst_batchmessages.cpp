// Moving and deleting many messages at once: one transaction, exact counts, and nothing
// changed when it fails.
#include "common/StoreFixture.h"

#include "shell/KorvoError.h"
#include "store/StoreSchema.h"

#include <QSignalSpy>
#include <QSqlQuery>

namespace {

QStringList kvfFiles(const QString &directory)
{
    return QDir(directory).entryList({"*.kvf"}, QDir::Files | QDir::Hidden);
}

// Every file of the folder's directory, whatever its name: nothing may be left beside them.
QStringList allFiles(const QString &directory)
{
    return QDir(directory).entryList(QDir::Files | QDir::Hidden);
}

int folderOf(const StoreFixture &s, qint64 id)
{
    const std::optional<MailRow> row = s.dm->LocateMessage(id);
    return row ? row->folderId : -1;
}

} // namespace

class TestBatchMessages : public QObject
{
    Q_OBJECT

private slots:
    void moveKeepsCounts_data();
    void moveKeepsCounts();
    void moveReportsOncePerFolder();
    void fileThatCannotBePlacedStays();
    void failedMoveChangesNothing();
    void deleteKeepsCounts();
    void failedDeleteChangesNothing();
    void trash_data();
    void trash();
    void searchResultRowMovesItsMessage();
    void statusOfManyKeepsCounts();
    void statusThroughSearchResultChangesItsMessage();
    void failedStatusOfManyChangesNothing();
    void storeManyCountsWhatIsUnread();
    void failedStoreManyLeavesNothing();

private:
    // A link file of the search result names the real message by folder and file name; it
    // carries the message's status, so "Search result" counts it when it is unread.
    static qint64 addLink(StoreFixture &s, const MailRow &real, const QString &folderPath = "Inbox\\")
    {
        const int searchResult = s.folder(RequiredFolderKind::SearchResult);
        const QString linkName = s.dm->NewMailFileName(searchResult, StatusOfFileName(real.mailFile));
        QFile link(s.dm->folderDirectory(searchResult) + linkName);
        if (!link.open(QIODevice::WriteOnly))
            return -1;
        link.write((folderPath + real.mailFile).toUtf8());
        link.close();
        MailRow linkRow = real;
        linkRow.folderId = searchResult;
        linkRow.mailFile = linkName;
        return s.dm->addMessageRow(linkRow);
    }

    // n messages in the folder, every second one unread; returns their IDs.
    static QList<qint64> fill(StoreFixture &s, int folderId, int n)
    {
        QList<qint64> ids;
        for (int i = 0; i < n; ++i)
            ids << s.dm->StoreMessage(StoreFixture::message("m" + QByteArray::number(i)), folderId,
                                      i % 2 == 0 ? MailStatus::Unread : 0, 0);
        return ids;
    }
};

void TestBatchMessages::moveKeepsCounts_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<int>("fromUnreadAfter");
    QTest::addColumn<int>("toUnreadAfter");
    // Seven messages move, four of them unread; one read and one unread stay behind.
    QTest::newRow("Inbox to a folder of its own") << "Inbox\\" << "Work\\" << 1 << 4;
    QTest::newRow("Outbox counts every message") << "Outbox\\" << "Sent Items\\" << 2 << 4;
    QTest::newRow("into the Outbox every message counts") << "Inbox\\" << "Outbox\\" << 1 << 7;
}

void TestBatchMessages::moveKeepsCounts()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(int, fromUnreadAfter);
    QFETCH(int, toUnreadAfter);
    StoreFixture s;
    const int source = s.dm->EnsureFolder(from);
    const int target = s.dm->EnsureFolder(to);
    const QList<qint64> ids = fill(s, source, 9);
    const QList<qint64> moving = ids.mid(0, 7);
    QCOMPARE(s.dm->moveMessages(moving, target), moving);
    for (const qint64 id : moving)
        QCOMPARE(folderOf(s, id), target);
    QCOMPARE(folderOf(s, ids[7]), source);
    QCOMPARE(kvfFiles(s.dm->folderDirectory(source)).size(), 2);
    QCOMPARE(kvfFiles(s.dm->folderDirectory(target)).size(), 7);
    QCOMPARE(s.dm->folderById(source)->UnreadMails, fromUnreadAfter);
    QCOMPARE(s.dm->folderById(target)->UnreadMails, toUnreadAfter);
    s.verifyStore();
    // Asked again, nothing is left to move.
    QCOMPARE(s.dm->moveMessages(moving, target), QList<qint64>{});
}

void TestBatchMessages::moveReportsOncePerFolder()
{
    StoreFixture s;
    const int work = s.dm->EnsureFolder("Work\\");
    const QList<qint64> ids = fill(s, s.inbox(), 4);
    QSignalSpy removed(s.dm.get(), &TDM1::messagesRemoved);
    QSignalSpy added(s.dm.get(), &TDM1::messagesAdded);
    QSignalSpy unread(s.dm.get(), &TDM1::folderUnreadChanged);
    s.dm->moveMessages(ids, work);
    QCOMPARE(removed.size(), 1);
    QCOMPARE(removed[0][0].toInt(), s.inbox());
    QCOMPARE(removed[0][1].value<QList<qint64>>(), ids);
    QCOMPARE(added.size(), 1);
    QCOMPARE(added[0][0].toInt(), work);
    QCOMPARE(unread.size(), 2);
}

void TestBatchMessages::fileThatCannotBePlacedStays()
{
    StoreFixture s;
    const int work = s.dm->EnsureFolder("Work\\");
    const QList<qint64> ids = fill(s, s.inbox(), 3);
    const QString lost = s.dm->messageFilePath(*s.dm->LocateMessage(ids[1]));
    QVERIFY(QFile::remove(lost));
    QCOMPARE(s.dm->moveMessages(ids, work), (QList<qint64>{ids[0], ids[2]}));
    QCOMPARE(folderOf(s, ids[1]), s.inbox());
    QCOMPARE(s.dm->folderById(s.inbox())->UnreadMails, 0);
    QCOMPARE(s.dm->folderById(work)->UnreadMails, 2);
}

void TestBatchMessages::failedMoveChangesNothing()
{
    StoreFixture s;
    const int work = s.dm->EnsureFolder("Work\\");
    const QList<qint64> ids = fill(s, s.inbox(), 5);
    const QStringList inboxBefore = allFiles(s.dm->folderDirectory(s.inbox()));
    QSqlQuery q(s.dm->mailConnection());
    // The fourth row refuses to change, after three others have.
    QVERIFY(q.exec(QString("CREATE TRIGGER \"refuse\" BEFORE UPDATE ON \"Mails\" WHEN NEW.\"ID\" = %1 "
                           "BEGIN SELECT RAISE(ABORT, 'refused'); END").arg(ids[3])));
    QVERIFY_THROWS_EXCEPTION(KorvoError, s.dm->moveMessages(ids, work));
    for (const qint64 id : ids)
        QCOMPARE(folderOf(s, id), s.inbox());
    QCOMPARE(allFiles(s.dm->folderDirectory(s.inbox())), inboxBefore);
    QCOMPARE(allFiles(s.dm->folderDirectory(work)), QStringList{});
    QCOMPARE(s.dm->folderById(s.inbox())->UnreadMails, 3);
    QCOMPARE(s.dm->folderById(work)->UnreadMails, 0);
    s.verifyStore();
}

void TestBatchMessages::deleteKeepsCounts()
{
    StoreFixture s;
    const QList<qint64> ids = fill(s, s.inbox(), 5);
    QCOMPARE(s.dm->deleteMessages(ids.mid(0, 4)), ids.mid(0, 4));
    for (const qint64 id : ids.mid(0, 4))
        QVERIFY(!s.dm->LocateMessage(id));
    QCOMPARE(allFiles(s.dm->folderDirectory(s.inbox())).size(), 1);
    QCOMPARE(s.dm->folderById(s.inbox())->UnreadMails, 1);
    s.verifyStore();
}

void TestBatchMessages::failedDeleteChangesNothing()
{
    StoreFixture s;
    const QList<qint64> ids = fill(s, s.inbox(), 5);
    const QStringList before = allFiles(s.dm->folderDirectory(s.inbox()));
    QSqlQuery q(s.dm->mailConnection());
    QVERIFY(q.exec(QString("CREATE TRIGGER \"refuse\" BEFORE DELETE ON \"Mails\" WHEN OLD.\"ID\" = %1 "
                           "BEGIN SELECT RAISE(ABORT, 'refused'); END").arg(ids[4])));
    QVERIFY_THROWS_EXCEPTION(KorvoError, s.dm->deleteMessages(ids));
    for (const qint64 id : ids)
        QVERIFY(s.dm->LocateMessage(id));
    QCOMPARE(allFiles(s.dm->folderDirectory(s.inbox())), before);
    QCOMPARE(s.dm->folderById(s.inbox())->UnreadMails, 3);
    s.verifyStore();
}

void TestBatchMessages::trash_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("from the Inbox: moved to Deleted Items") << "Inbox\\" << false;
    QTest::newRow("from Deleted Items: gone") << "Deleted Items\\" << true;
}

void TestBatchMessages::trash()
{
    QFETCH(QString, folder);
    QFETCH(bool, deleted);
    StoreFixture s;
    const int source = s.dm->folderIdOfPath(folder);
    const int deletedItems = s.folder(RequiredFolderKind::DeletedItems);
    const QList<qint64> ids = fill(s, source, 3);
    QCOMPARE(s.dm->trashMessages(source, ids), ids);
    for (const qint64 id : ids)
        QCOMPARE(folderOf(s, id), deleted ? -1 : deletedItems);
    QCOMPARE(kvfFiles(s.dm->folderDirectory(deletedItems)).size(), deleted ? 0 : 3);
    QCOMPARE(s.dm->folderById(deletedItems)->UnreadMails, deleted ? 0 : 2);
    s.verifyStore();
}

void TestBatchMessages::searchResultRowMovesItsMessage()
{
    StoreFixture s;
    const int work = s.dm->EnsureFolder("Work\\");
    const int searchResult = s.folder(RequiredFolderKind::SearchResult);
    const qint64 real = fill(s, s.inbox(), 1).first();
    const MailRow row = *s.dm->LocateMessage(real);
    const qint64 linkId = addLink(s, row);
    const QString linkName = s.dm->LocateMessage(linkId)->mailFile;
    QCOMPARE(s.dm->folderById(searchResult)->UnreadMails, 1);
    QSignalSpy removed(s.dm.get(), &TDM1::messagesRemoved);
    QCOMPARE(s.dm->moveMessages({linkId}, work), QList<qint64>{real});
    QCOMPARE(folderOf(s, real), work);
    QVERIFY(QFile::exists(s.dm->messageFilePath(*s.dm->LocateMessage(real))));
    // The link would name the old place of the file: its row and file are gone.
    QCOMPARE(folderOf(s, linkId), -1);
    QVERIFY(!QFile::exists(s.dm->folderDirectory(searchResult) + linkName));
    QCOMPARE(s.dm->folderById(searchResult)->UnreadMails, 0);
    QCOMPARE(s.dm->folderById(work)->UnreadMails, 1);
    QCOMPARE(s.dm->folderById(s.inbox())->UnreadMails, 0);
    bool linkReported = false;
    for (const QList<QVariant> &signal : std::as_const(removed))
        linkReported |= signal.at(0).toInt() == searchResult && signal.at(1).value<QList<qint64>>() == QList<qint64>{linkId};
    QVERIFY(linkReported);
    s.verifyStore();
    QVERIFY_THROWS_EXCEPTION(KorvoError, s.dm->moveMessages({real}, searchResult));
}

void TestBatchMessages::statusOfManyKeepsCounts()
{
    StoreFixture s;
    const int work = s.dm->EnsureFolder("Work\\");
    // Inbox: 0, 2, 4 unread; Work: 0 unread.
    const QList<qint64> inbox = fill(s, s.inbox(), 5);
    const QList<qint64> other = fill(s, work, 2);
    QSignalSpy changed(s.dm.get(), &TDM1::messagesChanged);
    // Read ones, a message twice and a message that is gone are skipped.
    QCOMPARE(s.dm->changeStatusBits({inbox[0], inbox[1], inbox[2], inbox[2], other[0], 999999}, MailStatus::Unread, false),
             (QList<qint64>{inbox[0], inbox[2], other[0]}));
    QCOMPARE(changed.size(), 2);
    QCOMPARE(s.dm->folderById(s.inbox())->UnreadMails, 1);
    QCOMPARE(s.dm->folderById(work)->UnreadMails, 0);
    for (const qint64 id : {inbox[0], inbox[2], other[0]})
        QCOMPARE(s.dm->StatusOfRecord(id) & MailStatus::Unread, 0);
    QCOMPARE(allFiles(s.dm->folderDirectory(s.inbox())).size(), 5);
    s.verifyStore();

    QCOMPARE(s.dm->changeStatusBits(inbox, MailStatus::Unread | MailStatus::Flag, true).size(), 5);
    QCOMPARE(s.dm->folderById(s.inbox())->UnreadMails, 5);
    QCOMPARE(s.dm->StatusOfRecord(inbox[1]), MailStatus::Unread | MailStatus::Flag);
    s.verifyStore();
    QVERIFY_THROWS_EXCEPTION(KorvoError, s.dm->changeStatusBits(inbox, 0x100, true));
}

void TestBatchMessages::statusThroughSearchResultChangesItsMessage()
{
    StoreFixture s;
    const int searchResult = s.folder(RequiredFolderKind::SearchResult);
    const QList<qint64> inbox = fill(s, s.inbox(), 3);
    const qint64 linkId = addLink(s, *s.dm->LocateMessage(inbox[0]));
    QCOMPARE(s.dm->folderById(searchResult)->UnreadMails, 1);
    const auto linkIsTrue = [&] {
        const MailRow link = *s.dm->LocateMessage(linkId);
        const MailRow real = *s.dm->LocateMessage(inbox[0]);
        QCOMPARE(s.dm->ReadSearchResultLink(link.mailFile), s.dm->messageFilePath(real));
        QCOMPARE(StatusOfFileName(link.mailFile), StatusOfFileName(real.mailFile));
        QCOMPARE(allFiles(s.dm->folderDirectory(searchResult)), QStringList{link.mailFile});
    };

    // Read through its link: the message itself is read, and the link names its new file.
    QSignalSpy changed(s.dm.get(), &TDM1::messagesChanged);
    QCOMPARE(s.dm->changeStatusBits({linkId}, MailStatus::Unread, false), (QList<qint64>{inbox[0], linkId}));
    QCOMPARE(changed.size(), 2);
    QCOMPARE(s.dm->StatusOfRecord(inbox[0]), 0);
    QCOMPARE(s.dm->folderById(s.inbox())->UnreadMails, 1);
    QCOMPARE(s.dm->folderById(searchResult)->UnreadMails, 0);
    linkIsTrue();
    s.verifyStore();

    // Changed in its own folder, the message keeps its link true as well; the link and the
    // message in one request change the message once.
    s.dm->SetStatusBits(inbox[0], MailStatus::Flag);
    linkIsTrue();
    s.dm->changeStatusBits({inbox[0], linkId}, MailStatus::Unread, true);
    QCOMPARE(s.dm->StatusOfRecord(inbox[0]), MailStatus::Unread | MailStatus::Flag);
    QCOMPARE(s.dm->folderById(s.inbox())->UnreadMails, 2);
    QCOMPARE(s.dm->folderById(searchResult)->UnreadMails, 1);
    linkIsTrue();
    s.verifyStore();

    // A link whose message is gone says so, and nothing of the request changes.
    const qint64 broken = addLink(s, *s.dm->LocateMessage(inbox[2]), "Work\\");
    QVERIFY_THROWS_EXCEPTION(KorvoError, s.dm->changeStatusBits({inbox[1], broken}, MailStatus::Flag, true));
    QCOMPARE(s.dm->StatusOfRecord(inbox[1]), 0);
    QCOMPARE(s.dm->StatusOfRecord(inbox[2]), MailStatus::Unread);
    QVERIFY_THROWS_EXCEPTION(KorvoError, s.dm->ClearStatusBits(broken, MailStatus::Unread));
    s.verifyStore();
}

void TestBatchMessages::failedStatusOfManyChangesNothing()
{
    StoreFixture s;
    const QList<qint64> ids = fill(s, s.inbox(), 5);
    const QStringList before = allFiles(s.dm->folderDirectory(s.inbox()));
    QSqlQuery q(s.dm->mailConnection());
    QVERIFY(q.exec(QString("CREATE TRIGGER \"refuse\" BEFORE UPDATE ON \"Mails\" WHEN NEW.\"ID\" = %1 "
                           "BEGIN SELECT RAISE(ABORT, 'refused'); END").arg(ids[4])));
    QVERIFY_THROWS_EXCEPTION(KorvoError, s.dm->changeStatusBits(ids, MailStatus::Unread, false));
    QCOMPARE(allFiles(s.dm->folderDirectory(s.inbox())), before);
    QCOMPARE(s.dm->folderById(s.inbox())->UnreadMails, 3);
    for (const qint64 id : {ids[0], ids[2]})
        QCOMPARE(s.dm->StatusOfRecord(id) & MailStatus::Unread, MailStatus::Unread);
    s.verifyStore();
}

void TestBatchMessages::storeManyCountsWhatIsUnread()
{
    StoreFixture s;
    const int folder = s.dm->EnsureFolder("Imported\\");
    QSignalSpy added(s.dm.get(), &TDM1::messagesAdded);
    const QList<qint64> ids = s.dm->storeMessages({{StoreFixture::message("a"), 0},
                                                   {StoreFixture::message("b"), MailStatus::Unread | MailStatus::Flag},
                                                   {StoreFixture::message("c"), MailStatus::Unread}},
                                                  folder, StoreSchema::NoAccount);
    QCOMPARE(ids.size(), 3);
    QCOMPARE(added.size(), 1);
    QCOMPARE(s.dm->folderById(folder)->UnreadMails, 2);
    QCOMPARE(s.dm->LocateMessage(ids[1])->subject, QStringLiteral("b"));
    QCOMPARE(StatusOfFileName(s.dm->LocateMessage(ids[1])->mailFile), MailStatus::Unread | MailStatus::Flag);
    // Only the message files are left in the directory, no file written on the way.
    QCOMPARE(allFiles(s.dm->folderDirectory(folder)).size(), 3);
    s.verifyStore();
}

void TestBatchMessages::failedStoreManyLeavesNothing()
{
    // A reader that fails on the third message of the batch, after two files are written.
    struct FailingSource : MessageHeaderSource
    {
        ParsedMessage parse(const QByteArray &raw) const override
        {
            if (raw.contains("Subject: bad"))
                throw KorvoError("Mail file error.");
            return MimeHeaderSource().parse(raw);
        }
    };
    StoreFixture s;
    const int folder = s.dm->EnsureFolder("Imported\\");
    s.dm->setHeaderSource(std::make_shared<FailingSource>());
    QVERIFY_THROWS_EXCEPTION(KorvoError, s.dm->storeMessages({{StoreFixture::message("a"), MailStatus::Unread},
                                                              {StoreFixture::message("b"), 0},
                                                              {StoreFixture::message("bad"), 0}},
                                                             folder, StoreSchema::NoAccount));
    QCOMPARE(allFiles(s.dm->folderDirectory(folder)), QStringList());
    QCOMPARE(s.tableCount("SELECT COUNT(*) FROM \"Mails\""), 0);
    QCOMPARE(s.dm->folderById(folder)->UnreadMails, 0);
    s.verifyStore();
}

QTEST_GUILESS_MAIN(TestBatchMessages)
#include "tst_batchmessages.moc"
