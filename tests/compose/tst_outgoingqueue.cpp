/*
 * Checks how a finished message reaches the Outbox, which account sends it and how a read receipt
 * is built. A message goes from a MessageBuilder or SendReceipt into a file in a temporary Outbox
 * directory and on to FakeOutbox, which records its bytes and entry and renames the file. The
 * tests then compare those records, the count of send runs and the directory listing. QTest runs
 * init and cleanup around each test and data row, so accounts and files never carry over.
 */
#include "compose/MessageBuilder.h"
#include "compose/OutgoingQueue.h"
#include "shell/KorvoError.h"
#include "shell/SysVar.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

// Queueing into the Outbox through the store's seam, the sending account's fall-backs and
// read receipts.
class TestOutgoingQueue : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void findMailAccount_data();
    void findMailAccount();
    void noAccountAtAll();
    void queueHandsOverACompleteFile_data();
    void queueHandsOverACompleteFile();
    void failedEncodeLeavesNothing();
    void refusedRowLeavesNoFile();
    void receiptFromNamedAccount();
    void receiptWithoutAccount();
    void fromText();

private:
    void addAccount(int id, const QString &name, bool isDefault, const QString &userName = QStringLiteral("User"));
    QStringList outboxFiles() const;

    QTemporaryDir m_dir;
    QSqlDatabase m_db;
};

namespace {

// Stands in for the mail store: keeps what it was handed, as the Outbox would.
class FakeOutbox : public OutboxStore
{
public:
    explicit FakeOutbox(QString directory) : m_directory(std::move(directory)) {}

    QString outboxDirectory() override { return m_directory; }
    // Reads the file from disk at the moment of hand-over, so the recorded bytes show what the
    // caller had really written by then. The file is then renamed, and a caller that leaves its
    // own name behind shows up in the directory listing.
    qint64 addOutboxMessage(const QString &filePath, const OutboxEntry &entry) override
    {
        QFile file(filePath);
        if (!file.open(QIODevice::ReadOnly))
            throw KorvoError("Mail file error.");
        // Checked after the open, so even a refused message must have arrived as a readable file.
        if (refuse) {
            // A store that cannot insert the row removes the file it was given.
            QFile::remove(filePath);
            throw KorvoError("database is locked");
        }
        messages << file.readAll();
        entries << entry;
        // The message is already appended here, so the first one becomes 00001.kvf and the call
        // returns 1.
        const QString name = QStringLiteral("0000%1.kvf").arg(messages.size());
        QFile::rename(filePath, QDir(m_directory).filePath(name));
        return messages.size();
    }
    int OutboxCount() override { return int(messages.size()); }
    // Only counts the runs; nothing is sent.
    bool startSendOnly() override
    {
        ++sendRuns;
        return true;
    }

    QByteArrayList messages;
    QList<OutboxEntry> entries;
    int sendRuns = 0;
    bool refuse = false;

private:
    QString m_directory;
};

} // namespace

void TestOutgoingQueue::init()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(QDir().mkpath(m_dir.filePath("Outbox")));
    m_db = QSqlDatabase::addDatabase("QSQLITE", "accounts");
    m_db.setDatabaseName(":memory:");
    QVERIFY(m_db.open());
    QSqlQuery query(m_db);
    // addAccount inserts without naming columns, so the order of the columns here must match the
    // order of its values.
    QVERIFY(query.exec(R"(CREATE TABLE "Accounts" ("ID" INTEGER PRIMARY KEY AUTOINCREMENT, "Name" TEXT,
        "UserName" TEXT, "UserOrganization" TEXT, "UserMailAddress" TEXT, "Default" INTEGER))"));
}

void TestOutgoingQueue::cleanup()
{
    m_db.close();
    // The member's handle has to go before removeDatabase, or Qt warns that the connection is
    // still in use.
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase("accounts");
    // The directory lives as long as the test object, so its files are removed by hand between
    // tests.
    for (const QString &name : outboxFiles())
        QFile::remove(m_dir.filePath("Outbox/" + name));
}

void TestOutgoingQueue::addAccount(int id, const QString &name, bool isDefault, const QString &userName)
{
    QSqlQuery query(m_db);
    query.prepare(R"(INSERT INTO "Accounts" VALUES (?, ?, ?, ?, ?, ?))");
    for (const QVariant &value : {QVariant(id), QVariant(name), QVariant(userName), QVariant("Org " + name),
                                  QVariant(name.toLower() + "@example.org"), QVariant(isDefault ? 1 : 0)})
        query.addBindValue(value);
    QVERIFY(query.exec());
}

QStringList TestOutgoingQueue::outboxFiles() const
{
    // Hidden files are listed too, so a leftover temporary file with a leading dot would also fail
    // the comparisons.
    return QDir(m_dir.filePath("Outbox")).entryList(QDir::Files | QDir::Hidden);
}

void TestOutgoingQueue::findMailAccount_data()
{
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("noted");
    QTest::addColumn<bool>("secondIsDefault");
    QTest::addColumn<int>("found");

    // Account 2 is both noted and marked here, and the asked account 3 still wins.
    QTest::newRow("the asked account") << 3 << 2 << true << 3;
    // No row has ID 9. Account 2 is not marked, so it can only be found through the noted ID,
    // ahead of the first row.
    QTest::newRow("gone: the noted default") << 9 << 2 << false << 2;
    // Neither -1 nor 0 is the ID of a row, so the mark on account 2 decides, although account 1
    // comes first.
    QTest::newRow("no noted default: the first marked") << -1 << 0 << true << 2;
    QTest::newRow("none marked: the first row") << -1 << 0 << false << 1;
}

void TestOutgoingQueue::findMailAccount()
{
    QFETCH(int, asked);
    QFETCH(int, noted);
    QFETCH(bool, secondIsDefault);
    QFETCH(int, found);
    addAccount(1, "First", false);
    addAccount(2, "Second", secondIsDefault);
    addAccount(3, "Third", false);
    const auto account = FindMailAccount(m_db, asked, noted);
    // Returns from the test on an empty result, so the next line can dereference it.
    QVERIFY(account);
    QCOMPARE(account->id, found);
    QCOMPARE(accountNames(m_db), (QStringList{"First", "Second", "Third"}));
}

void TestOutgoingQueue::noAccountAtAll()
{
    QVERIFY(!FindMailAccount(m_db, -1, 0));
    QVERIFY(!FindMailAccount(m_db, 1, 1));
}

void TestOutgoingQueue::queueHandsOverACompleteFile_data()
{
    QTest::addColumn<bool>("sendNow");
    QTest::addColumn<bool>("offline");
    QTest::addColumn<int>("runs");
    QTest::newRow("send now") << true << false << 1;
    // The message is still queued while offline; only the send run is held back.
    QTest::newRow("send now while offline") << true << true << 0;
    QTest::newRow("send later") << false << false << 0;
}

void TestOutgoingQueue::queueHandsOverACompleteFile()
{
    QFETCH(bool, sendNow);
    QFETCH(bool, offline);
    QFETCH(int, runs);

    const QString attachment = m_dir.filePath("a.pdf");
    QFile file(attachment);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Large enough that a file handed over before all of it was written would lack its end.
    file.write(QByteArray(100000, 'x'));
    file.close();

    MessageBuilder builder;
    builder.message().from = "\"Anna\" <anna@example.org>";
    builder.message().to = {"bob@example.org", "carl@example.org"};
    addPlainLayout(builder, "text", {{attachment, "a.pdf"}});
    FakeOutbox outbox(m_dir.filePath("Outbox"));
    const OutboxEntry entry{"Anna", "anna@example.org", builder.message().to, "S", 3, 7, true};
    QCOMPARE(QueueOutgoingMessage(builder, entry, sendNow, offline, outbox), 1);

    QCOMPARE(outbox.messages.size(), 1);
    const QByteArray message = outbox.messages.first();
    const QByteArray boundary = builder.top()->boundary;
    // The closing delimiter of the outermost multipart is the last thing in a message, so finding
    // it at the end shows that the file was complete when the store read it.
    QVERIFY(message.endsWith("--" + boundary + "--\r\n"));
    QCOMPARE(outbox.entries.first().account, 7);
    QCOMPARE(outbox.sendRuns, runs);
    // Exactly the renamed file remains, with no working file beside it.
    QCOMPARE(outboxFiles(), QStringList{"00001.kvf"});
}

void TestOutgoingQueue::failedEncodeLeavesNothing()
{
    MessageBuilder builder;
    builder.message().from = "anna@example.org";
    // This file is never created, so the builder fails while it encodes the attachment.
    addPlainLayout(builder, "text", {{m_dir.filePath("missing.pdf"), "missing.pdf"}});
    FakeOutbox outbox(m_dir.filePath("Outbox"));
    // Sending now and online would start a run, so a count of 0 below shows that the exception
    // came first.
    QVERIFY_THROWS_EXCEPTION(KorvoError, QueueOutgoingMessage(builder, {}, true, false, outbox));
    QVERIFY(outbox.messages.isEmpty());
    QCOMPARE(outbox.sendRuns, 0);
    QCOMPARE(outboxFiles(), QStringList());
}

void TestOutgoingQueue::refusedRowLeavesNoFile()
{
    MessageBuilder builder;
    builder.message().from = "anna@example.org";
    addPlainLayout(builder, "text", {});
    FakeOutbox outbox(m_dir.filePath("Outbox"));
    outbox.refuse = true;
    // The fake deletes the file before it throws. The exception must reach the caller, and no send
    // run may follow.
    QVERIFY_THROWS_EXCEPTION(KorvoError, QueueOutgoingMessage(builder, {}, true, false, outbox));
    QCOMPARE(outbox.sendRuns, 0);
    QCOMPARE(outboxFiles(), QStringList());
}

void TestOutgoingQueue::receiptFromNamedAccount()
{
    // Account 1 is marked as default and its ID is also passed to SendReceipt, so account 2 can
    // only be chosen through the name "Work".
    addAccount(1, "Home", true, "Anna Berg");
    addAccount(2, "Work", false, "A. Berg");
    Settings settings;
    settings.General.WorkOffLine = false;
    settings.ComposeMail.DefaultCharset = 0;
    FakeOutbox outbox(m_dir.filePath("Outbox"));
    SendReceipt(m_db, 1, "Work", "\"Bob\" <bob@example.org>", "Your message was read.", "Read: Hello", settings, outbox);

    QCOMPARE(outbox.messages.size(), 1);
    const QByteArray message = outbox.messages.first();
    // Compared as raw bytes, so the order of the headers counts, and so does the missing space
    // before "<", although the recipient was given with one.
    QVERIFY(message.startsWith("From: \"A. Berg\"<work@example.org>\r\nTo: \"Bob\"<bob@example.org>\r\n"
                               "Subject: Read: Hello\r\n"));
    QVERIFY(message.contains("\r\nOrganization: Org Work\r\n"));
    QVERIFY(message.contains("\r\nX-Priority: 1\r\n"));
    // The receipt text is passed without a line break, and the message ends with one.
    QVERIFY(message.endsWith("\r\n\r\nYour message was read.\r\n"));
    const OutboxEntry &entry = outbox.entries.first();
    QCOMPARE(entry.account, 2);
    QCOMPARE(entry.fromAddress, QStringLiteral("work@example.org"));
    QCOMPARE(entry.fromName, QStringLiteral("A. Berg"));
    QVERIFY(!entry.attachment);
    QCOMPARE(outbox.sendRuns, 1);

    // An unknown account name falls back to the default account.
    SendReceipt(m_db, 1, "Gone", "bob@example.org", "x", "Read", settings, outbox);
    QCOMPARE(outbox.entries.last().account, 1);
}

void TestOutgoingQueue::receiptWithoutAccount()
{
    FakeOutbox outbox(m_dir.filePath("Outbox"));
    try {
        // The Accounts table is empty after init, so neither the name nor a fall-back finds an
        // account. A plain try block is used because the message of the exception is compared too.
        SendReceipt(m_db, 0, "Home", "bob@example.org", "x", "Read", Settings(), outbox);
        QFAIL("a receipt was queued without an account");
    } catch (const KorvoError &error) {
        QCOMPARE(error.message(), QStringLiteral("Can not find a mail account"));
    }
    QVERIFY(outbox.messages.isEmpty());
}

void TestOutgoingQueue::fromText()
{
    QCOMPARE(FromText({1, "n", "Anna Berg", "", "anna@example.org"}), QStringLiteral("\"Anna Berg\" <anna@example.org>"));
    // Without a user name the bare address is returned, with neither quotes nor angle brackets.
    QCOMPARE(FromText({1, "n", "", "", "anna@example.org"}), QStringLiteral("anna@example.org"));
    // A quote in the user name cannot end the quoted name early.
    QCOMPARE(FromText({1, "n", "Anna \"AB\" Berg", "", "anna@example.org"}),
             QStringLiteral("\"Anna \\\"AB\\\" Berg\" <anna@example.org>"));
}

QTEST_GUILESS_MAIN(TestOutgoingQueue)
#include "tst_outgoingqueue.moc"
