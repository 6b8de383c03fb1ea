// UnreadMails of every folder equals the number of its unread message files (for the
// Outbox: of its waiting messages) after any sequence of operations, also while the
// send/receive worker stores mail and the main thread marks mail read.
#include "common/StoreFixture.h"

#include "shell/KorvoError.h"
#include "store/StoreSchema.h"

#include <QRandomGenerator>
#include <QSqlQuery>
#include <QThread>

#include <atomic>

namespace {

QList<qint64> messageIds(TDM1 &dm, int folderId = -1)
{
    QSqlQuery q(dm.mailConnection());
    if (folderId < 0) {
        q.exec("SELECT \"ID\" FROM \"Mails\"");
    } else {
        q.prepare("SELECT \"ID\" FROM \"Mails\" WHERE \"FolderId\" = ?");
        q.addBindValue(folderId);
        q.exec();
    }
    QList<qint64> ids;
    while (q.next())
        ids << q.value(0).toLongLong();
    return ids;
}

} // namespace

class TestUnreadInvariant : public QObject
{
    Q_OBJECT

private slots:
    void randomSequence();
    void workerStoresWhileMainThreadMarksRead();
};

void TestUnreadInvariant::randomSequence()
{
    StoreFixture s;
    QList<int> folders;
    for (const RequiredFolder &r : TReqFolder)
        folders << s.dm->folderIdOfPath(r.path);
    folders << s.dm->EnsureFolder("Projects\\") << s.dm->EnsureFolder("Projects\\Old\\");
    const int searchResult = s.folder(RequiredFolderKind::SearchResult);
    const auto inSearchResult = [&](qint64 id) { return s.dm->LocateMessage(id)->folderId == searchResult; };
    QRandomGenerator random(20261216);
    for (int step = 0; step < 400; ++step) {
        const QList<qint64> ids = messageIds(*s.dm);
        const qint64 someId = ids.isEmpty() ? 0 : ids.at(random.bounded(int(ids.size())));
        const int someFolder = folders.at(random.bounded(int(folders.size())));
        const int bits = 1 << random.bounded(8);
        const QByteArray raw = StoreFixture::message("step " + QByteArray::number(step));
        switch (ids.isEmpty() ? 0 : random.bounded(7)) {
        case 0:
            s.dm->AddReceivedMessage(s.download(s.inbox(), raw, MailStatus::Unread | (bits & 0x31)), s.inbox());
            break;
        case 1:
            s.dm->StoreMessage(raw, someFolder, random.bounded(256), StoreSchema::NoAccount);
            break;
        case 2:
            // A message stored in "Search result" is no link: its status cannot change.
            if (inSearchResult(someId))
                QVERIFY_THROWS_EXCEPTION(KorvoError, s.dm->SetStatusBits(someId, bits));
            else
                s.dm->SetStatusBits(someId, bits);
            break;
        case 3:
        case 4: {
            const int cleared = random.bounded(2) ? MailStatus::Unread : bits;
            if (inSearchResult(someId))
                QVERIFY_THROWS_EXCEPTION(KorvoError, s.dm->ClearStatusBits(someId, cleared));
            else
                s.dm->ClearStatusBits(someId, cleared);
            break;
        }
        case 5:
            s.dm->MoveMessage(someId, someFolder);
            break;
        case 6:
            s.dm->deleteMessage(someId);
            break;
        }
        if (step % 20 == 0)
            s.verifyStore();
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(QString("after step %1").arg(step)));
    }
    s.verifyStore();
}

void TestUnreadInvariant::workerStoresWhileMainThreadMarksRead()
{
    StoreFixture s;
    const int inbox = s.inbox();
    std::atomic<bool> done{false};
    QStringList errors;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        try {
            for (int i = 0; i < 300; ++i)
                s.dm->AddReceivedMessage(s.download(inbox, StoreFixture::message("n" + QByteArray::number(i))), inbox);
        } catch (const std::exception &e) {
            errors << QString::fromUtf8(e.what());
        }
        done = true;
    }));
    worker->start();
    QRandomGenerator random(7);
    int marked = 0;
    while (!done) {
        const QList<qint64> ids = messageIds(*s.dm, inbox);
        if (ids.isEmpty())
            continue;
        const qint64 id = ids.at(random.bounded(int(ids.size())));
        random.bounded(3) ? s.dm->ClearStatusBits(id, MailStatus::Unread) : s.dm->SetStatusBits(id, MailStatus::Unread);
        ++marked;
    }
    worker->wait();
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
    QVERIFY(marked > 0);
    QCOMPARE(messageIds(*s.dm, inbox).size(), 300);
    s.verifyStore();
}

QTEST_GUILESS_MAIN(TestUnreadInvariant)
#include "tst_unreadinvariant.moc"
