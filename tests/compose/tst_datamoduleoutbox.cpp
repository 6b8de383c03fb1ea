/*
 * Queues messages through a DataModuleOutbox wrapped around the store's TDM1 and compares three
 * views of the outcome: the files in the Outbox directory, the rows of the Outbox folder and the
 * waiting count. Two tests follow a queueing that succeeds, down to the transfer request it may
 * raise. The others make the encoding or a database write fail and expect the three views to agree
 * that nothing is there. The store belongs to a single test, since init builds it and cleanup
 * drops it, so outboxFiles works only between those two.
 */
#include "common/StoreFixture.h"
#include "compose/DataModuleOutbox.h"
#include "compose/MessageBuilder.h"
#include "shell/KorvoError.h"

#include <QSignalSpy>
#include <QThread>

// Queueing into a real mail store: the file is in the Outbox before its row, the row holds
// the sending account, and a failure leaves neither.
class TestDataModuleOutbox : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void queuedMessageHasFileAndRow();
    void sendNowStartsASendOnlyRun();
    void failedEncodeLeavesNothing();
    void refusedRowLeavesNoFile_data();
    void refusedRowLeavesNoFile();

private:
    MessageBuilder message(const QString &attachment = QString());
    QStringList outboxFiles() const;

    std::unique_ptr<StoreFixture> m_store;
};

void TestDataModuleOutbox::init()
{
    m_store = std::make_unique<StoreFixture>();
}

void TestDataModuleOutbox::cleanup()
{
    m_store.reset();
}

// The attachment is merely named here and its path must not be checked yet:
// failedEncodeLeavesNothing passes a path that does not exist and expects the exception later,
// from QueueOutgoingMessage.
MessageBuilder TestDataModuleOutbox::message(const QString &attachment)
{
    MessageBuilder builder;
    ComposedMessage &m = builder.message();
    m.from = "\"Anna Berg\" <anna@example.org>";
    m.to = {"bob@example.org", "Carl <carl@example.org>"};
    m.subject = "Queued";
    m.priority = 1;
    std::vector<AttachmentFile> files;
    if (!attachment.isEmpty())
        files.push_back({attachment, "data.bin"});
    addPlainLayout(builder, "Hello", files);
    return builder;
}

QStringList TestDataModuleOutbox::outboxFiles() const
{
    const int outbox = m_store->folder(RequiredFolderKind::Outbox);
    // Hidden files are listed as well, so a leftover whose name starts with a dot would fail the
    // comparisons too.
    return QDir(m_store->dm->folderDirectory(outbox)).entryList(QDir::Files | QDir::Hidden);
}

void TestDataModuleOutbox::queuedMessageHasFileAndRow()
{
    QTemporaryDir dir;
    const QString attachment = dir.filePath("data.bin");
    QFile file(attachment);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(300000, '\x7f'));
    file.close();

    TDM1 &dm = *m_store->dm;
    const int outbox = m_store->folder(RequiredFolderKind::Outbox);
    QSignalSpy added(&dm, &TDM1::messageAdded);
    DataModuleOutbox store(dm);
    const MessageBuilder builder = message(attachment);
    // The last three values are expected back as the row's priority 1, account 4 and attachment
    // flag.
    const OutboxEntry entry{"Anna Berg", "anna@example.org", builder.message().to, "Queued", 1, 4, true};
    const qint64 id = QueueOutgoingMessage(builder, entry, false, false, store);

    const auto row = dm.LocateMessage(id);
    QVERIFY(row);
    QCOMPARE(row->folderId, outbox);
    QCOMPARE(row->fromName, QStringLiteral("Anna Berg"));
    QCOMPARE(row->fromAddress, QStringLiteral("anna@example.org"));
    // Both recipients share one column, joined by a comma without a blank, with each text kept as
    // it was given.
    QCOMPARE(row->toAddress, QStringLiteral("bob@example.org,Carl <carl@example.org>"));
    QCOMPARE(row->subject, QStringLiteral("Queued"));
    QCOMPARE(row->priority, 1);
    QCOMPARE(row->account, 4);
    QVERIFY(row->attachment);
    QCOMPARE(StatusOfFileName(row->mailFile), 0);
    QCOMPARE(outboxFiles(), QStringList{row->mailFile});

    QFile stored(dm.messageFilePath(*row));
    QVERIFY(stored.open(QIODevice::ReadOnly));
    const QByteArray content = stored.readAll();
    // The blank between the quoted name and the angle bracket in message() is gone in the encoded
    // header.
    QVERIFY(content.startsWith("From: \"Anna Berg\"<anna@example.org>\r\n"));
    // The closing boundary of the outermost part comes last, so finding it at the end shows that
    // the file was written to its end.
    QVERIFY(content.endsWith("--" + builder.top()->boundary + "--\r\n"));

    QCOMPARE(store.OutboxCount(), 1);
    QCOMPARE(added.size(), 1);
    QCOMPARE(added.first().at(1).toLongLong(), id);
}

void TestDataModuleOutbox::sendNowStartsASendOnlyRun()
{
    TDM1 &dm = *m_store->dm;
    QList<TransferRequest> requests;
    // The worker is an empty thread that ends at once: the request is noted and nothing is
    // transferred.
    dm.setTransferWorkerFactory([&](const TransferRequest &request) -> QThread * {
        requests << request;
        return QThread::create([] {});
    });
    DataModuleOutbox store(dm);
    QueueOutgoingMessage(message(), {}, true, false, store);
    // Waits for the first run to end, so that the unchanged request count below cannot be put down
    // to a transfer still in progress.
    QTRY_VERIFY(!dm.isTransferRunning());
    QCOMPARE(requests.size(), 1);
    QVERIFY(requests.first().send);
    QVERIFY(!requests.first().receive);
    QVERIFY(requests.first().silent());

    // With the fourth argument true the message is queued, making the count 2, but no second
    // request is raised although the third argument is still true.
    QueueOutgoingMessage(message(), {}, true, true, store);
    QCOMPARE(requests.size(), 1);
    QCOMPARE(store.OutboxCount(), 2);
}

void TestDataModuleOutbox::failedEncodeLeavesNothing()
{
    DataModuleOutbox store(*m_store->dm);
    MessageBuilder builder = message("/nonexistent/data.bin");
    QVERIFY_THROWS_EXCEPTION(KorvoError, QueueOutgoingMessage(builder, {}, true, false, store));
    QCOMPARE(outboxFiles(), QStringList());
    QVERIFY(m_store->dm->folderMessages(m_store->folder(RequiredFolderKind::Outbox)).isEmpty());
    QCOMPARE(store.OutboxCount(), 0);
}

void TestDataModuleOutbox::refusedRowLeavesNoFile_data()
{
    // The text completes the CREATE TRIGGER statement of the test, naming the operation and the
    // table that will refuse.
    QTest::addColumn<QString>("refused");
    QTest::newRow("row") << QStringLiteral(R"(INSERT ON "Mails")");
    // The row and the waiting count are one step: a refused count takes the row back.
    QTest::newRow("waiting count") << QStringLiteral(R"(UPDATE ON "Folders")");
}

void TestDataModuleOutbox::refusedRowLeavesNoFile()
{
    QFETCH(QString, refused);
    QSqlQuery trigger(m_store->dm->mailConnection());
    // RAISE(ABORT) undoes only the refused statement and leaves an open transaction standing, so a
    // row inserted before a refused count disappears only if the queueing rolls it back.
    QVERIFY(trigger.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE %1 BEGIN SELECT RAISE(ABORT, 'refused'); END")
                             .arg(refused)));
    DataModuleOutbox store(*m_store->dm);
    QSignalSpy added(m_store->dm.get(), &TDM1::messageAdded);
    QVERIFY_THROWS_EXCEPTION(KorvoError, QueueOutgoingMessage(message(), {}, true, false, store));
    QCOMPARE(outboxFiles(), QStringList());
    QVERIFY(m_store->dm->folderMessages(m_store->folder(RequiredFolderKind::Outbox)).isEmpty());
    QCOMPARE(store.OutboxCount(), 0);
    // Listeners must not hear of a message whose row was taken back.
    QCOMPARE(added.size(), 0);
}

QTEST_GUILESS_MAIN(TestDataModuleOutbox)
#include "tst_datamoduleoutbox.moc"
