/*
 * Takes messages from the builder through the Outbox and the transfer worker to a test server and
 * compares bytes at both ends. queue() stores a message and reads its file back; that copy is the
 * reference for what the server received and for what is filed later. The transfer is then run by
 * sendOnlyRun(), or by the worker that queueing itself starts when a message is to go at once. The
 * server and its user last for the whole program, while store, account and files are made anew for
 * each test, so init() also clears the messages recorded earlier for that user.
 */
#include "SmtpSending.h"

#include "common/StoreFixture.h"
#include "common/TestEnv.h"
#include "common/TransferRun.h"
#include "compose/DataModuleOutbox.h"
#include "compose/MessageBuilder.h"
#include "shell/Charsets.h"
#include "transport/AccountData.h"
#include "transport/OutgoingMessage.h"
#include "transport/PasswordProtector.h"
#include "mailflow/SendReceiveMail.h"
#include "transport/TransferHandOff.h"

#include <QUuid>

#include <functional>
#include <optional>

using korvo::test::FolderFiles;

// Messages the builder makes, queued into a real store's Outbox and sent by a send-only
// run of the worker to the test SMTP server: they arrive byte for byte as queued, X-BCC
// aside, every recipient once; the Outbox is emptied and the queued file, X-BCC and all,
// is filed in Sent Items. A rejected To recipient keeps the message queued.
class TestSmtpDelivery : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void arrivesUnchanged_data();
    void arrivesUnchanged();
    void rejectedRecipient_data();
    void rejectedRecipient();
    void sendNowStartsTheRunThatSendsIt();

private:
    // The reference for later comparisons: the message's id and its file as queued. The bytes stay
    // empty when the row or its file could not be read back.
    struct Sent
    {
        qint64 id = -1;
        QByteArray queued;
    };
    Sent queue(const QStringList &to, const QStringList &cc, const QStringList &bcc, const QString &subject,
               bool hasAttachment, const std::function<void(MessageBuilder &)> &layout, bool sendNow = false);
    QStringList sendOnlyRun();
    QString writeFile(const QString &name, int size);

    korvo::test::TestEnv m_env;
    std::optional<korvo::test::TestUser> m_sender;
    std::unique_ptr<StoreFixture> m_store;
    // Holds the attachments and also the key file for the account's password, so it must last as
    // long as the account is used.
    std::unique_ptr<QTemporaryDir> m_files;
    AccountRecord m_account;
};

namespace {

// Strips the display name and lowers the case, so that entries as typed can be compared with the
// bare addresses the server recorded.
QString addressOf(const QString &entry)
{
    return recipientAddress(entry).toLower();
}

// The queued file as it goes out: its X-BCC lines taken away. The builder never folds
// them; a long list is spread over several.
QByteArray withoutBcc(const QByteArray &queued)
{
    // The header part ends after the line break of its last line, and the blank line stays with
    // the body. In "A: 1\r\nX-BCC: b\r\n\r\nbody" the break is found at 14, so the cut is at 16
    // and "A: 1\r\n\r\nbody" remains. The message must contain a blank line.
    const qsizetype headerEnd = queued.indexOf("\r\n\r\n") + 2;
    QByteArray header;
    for (const QByteArray &line : queued.left(headerEnd).split('\n')) {
        // Each piece keeps its carriage return, so adding the line feed restores the line exactly.
        // The header ends in a line feed, which makes the last piece empty; without the check for
        // that, an extra line feed would appear.
        if (!line.startsWith("X-BCC: ") && !line.isEmpty())
            header += line + '\n';
    }
    return header + queued.mid(headerEnd);
}

} // namespace

// Runs once before the other tests. If a check fails here, Qt Test skips them all, so the rest of
// the code can use m_sender without testing it.
void TestSmtpDelivery::initTestCase()
{
    QVERIFY2(m_env.isValid(), qPrintable(m_env.errorString()));
    m_sender = m_env.addUser(QStringLiteral("composesend"));
    QVERIFY2(m_sender, qPrintable(m_env.errorString()));
}

void TestSmtpDelivery::init()
{
    m_env.clearSmtpMessages(m_sender->name);
    m_store = std::make_unique<StoreFixture>();
    m_files = std::make_unique<QTemporaryDir>();

    // The account is saved with the key file at this path, and the sending runs are given the same
    // path; with another one the worker could not read the stored password.
    const auto account = korvo::test::saveSendingAccount(*m_store->dm, m_env, *m_sender,
                                                         m_files->filePath(PasswordProtector::defaultKeyFileName()),
                                                         QString::fromUtf8("Carol Müller"));
    QVERIFY(account);
    m_account = *account;
}

void TestSmtpDelivery::cleanup()
{
    m_store.reset();
    m_files.reset();
}

QString TestSmtpDelivery::writeFile(const QString &name, int size)
{
    const QString path = m_files->filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    QByteArray bytes(size, '\0');
    // Fills the file with a repeatable pattern that takes in zero bytes and line ends: byte 1 is
    // 7, and byte 37 is 259, which wraps to 3. The second term shifts the pattern by one every 251
    // bytes, so it does not simply repeat every 256.
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i * 7 + i / 251);
    file.write(bytes);
    return path;
}

// Builds the message from the given lists and the test account, queues it and reads the stored
// file back. With sendNow the queueing also starts a transfer, which may move the file while it is
// being read here, so such a caller should rely on the id alone.
TestSmtpDelivery::Sent TestSmtpDelivery::queue(const QStringList &to, const QStringList &cc, const QStringList &bcc,
                                               const QString &subject, bool hasAttachment,
                                               const std::function<void(MessageBuilder &)> &layout, bool sendNow)
{
    MessageBuilder builder;
    ComposedMessage &m = builder.message();
    m.from = FromText(m_account);
    m.to = to;
    m.cc = cc;
    m.bcc = bcc;
    m.subject = subject;
    m.organization = QStringLiteral("Korvo Test");
    m.date = QDateTime::currentDateTime();
    m.mailer = mailerText();
    // Called after the common fields are set, so a test's callback can still change them, as
    // arrivesUnchanged() does with the charset, before it adds the body and the attachments.
    layout(builder);
    DataModuleOutbox outbox(*m_store->dm);
    const OutboxEntry entry{m_account.userName, m_account.userMailAddress, to, subject, 3, m_account.id,
                            hasAttachment};
    Sent sent;
    sent.id = QueueOutgoingMessage(builder, entry, sendNow, false, outbox);
    const auto row = m_store->dm->LocateMessage(sent.id);
    if (row) {
        QFile file(m_store->dm->messageFilePath(*row));
        if (file.open(QIODevice::ReadOnly))
            sent.queued = file.readAll();
    }
    return sent;
}

// Returns the errors that the run reported; an empty list means that everything went out.
QStringList TestSmtpDelivery::sendOnlyRun()
{
    return korvo::test::runSendingPass(*m_store->dm, m_env, m_files->filePath(PasswordProtector::defaultKeyFileName()));
}

void TestSmtpDelivery::arrivesUnchanged_data()
{
    QTest::addColumn<QStringList>("to");
    QTest::addColumn<QStringList>("cc");
    QTest::addColumn<QStringList>("bcc");
    // Holds HTML source in the rows where html is true and plain text in the others.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("charset");
    QTest::addColumn<QByteArray>("written"); // the charset the text goes out in, when it matters
    QTest::addColumn<QStringList>("attachments"); // file name:size
    QTest::addColumn<QStringList>("pictures");
    QTest::addColumn<bool>("html");

    const QStringList none;
    // Lines that start with a dot are the critical ones: SMTP ends a message at a line with a
    // single dot, so the sender doubles leading dots and the server removes the extra one. A
    // mistake on the way would cut the text or change it.
    QTest::newRow("plain") << QStringList{"bob@example.org"} << none << none
                           << "Hello\n.\n..two dots\nFrom here\n" << 15 << QByteArray() << none << none << false;
    // The comma inside the quoted name must not split one recipient into two, and a hidden
    // recipient has a name outside ASCII.
    QTest::newRow("cc and bcc with names")
        << QStringList{"\"Bob, B.\" <bob@example.org>", "Dora <dora@example.org>"}
        << QStringList{"carl@example.org"}
        << QStringList{"hidden1@example.org", QString::fromUtf8("Jörg Ähnlich <hidden2@example.org>")}
        << QString::fromUtf8("Grüße\n") << 15 << QByteArray("ISO-8859-1") << none << none << false;
    // One attachment is long enough for thousands of encoded lines. The other is a single byte,
    // whose base64 form ends in padding.
    QTest::newRow("attachments") << QStringList{"bob@example.org"} << none << QStringList{"eve@example.org"}
                                 << "see attached\n" << 15 << QByteArray()
                                 << QStringList{"report.pdf:200000", "notes.xyz:1"} << none << false;
    // The euro sign is in no ISO-8859 charset that the builder chooses from.
    QTest::newRow("html alternative") << QStringList{"bob@example.org"} << QStringList{"carl@example.org"} << none
                                      << QString::fromUtf8("<p>\u20ac 5 for the caf\u00e9</p>") << 15
                                      << QByteArray("UTF-8") << none << none << true;
    QTest::newRow("html related and attachment")
        << QStringList{"bob@example.org"} << none << QStringList{"eve@example.org"}
        << "<p>picture: <img src=\"cid:logo.png\"></p>" << 15 << QByteArray() << QStringList{"sheet.doc:5000"}
        << QStringList{"logo.png:3000"} << true;
    // ISO-8859-2 holds the first text; the euro sign and Cyrillic need the UTF-8 fallback.
    QTest::newRow("8-bit iso-8859-2") << QStringList{"bob@example.org"} << none << none
                                      << QString::fromUtf8("Příliš žluťoučký kůň úpěl ďábelské ódy\n") << 1
                                      << QByteArray("ISO-8859-2") << none << none << false;
    QTest::newRow("utf-8 fallback") << QStringList{"bob@example.org"} << none << none
                                    << QString::fromUtf8("Prix 20 \u20ac, \u201cquoted\u201d, привет 😀\n") << 0
                                    << QByteArray("UTF-8") << none << none << false;
    // Sixty hidden recipients, each with a comma and an umlaut in the name, make the list long
    // enough to need several X-BCC lines, every one of which has to be gone from what is sent.
    QStringList many;
    for (int i = 0; i < 60; ++i)
        many << QString::fromUtf8("\"Empfänger %1, Abteilung\" <bcc%1@example.org>").arg(i);
    QTest::newRow("long bcc list") << QStringList{"bob@example.org"} << none << many << "many hidden\n" << 15
                                   << QByteArray() << none << none << false;
}

void TestSmtpDelivery::arrivesUnchanged()
{
    QFETCH(QStringList, to);
    QFETCH(QStringList, cc);
    QFETCH(QStringList, bcc);
    QFETCH(QString, text);
    QFETCH(int, charset);
    QFETCH(QByteArray, written);
    QFETCH(QStringList, attachments);
    QFETCH(QStringList, pictures);
    QFETCH(bool, html);

    std::vector<AttachmentFile> files;
    // An entry such as "report.pdf:200000" is split at the colon into the name and the size of the
    // file to create.
    for (const QString &file : attachments) {
        const QString name = file.section(u':', 0, 0);
        files.push_back({writeFile(name, file.section(u':', 1).toInt()), name});
    }
    QStringList picturePaths;
    for (const QString &picture : pictures)
        picturePaths << writeFile(picture.section(u':', 0, 0), picture.section(u':', 1).toInt());
    const QString subject = QString::fromUtf8("Grüße ") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The callback captures local variables by reference, which works because queue() calls it
    // before returning. In the HTML case the plain alternative gets a prefix of its own, so the
    // two bodies differ.
    const Sent sent = queue(to, cc, bcc, subject, !files.empty(), [&](MessageBuilder &builder) {
        builder.message().textCharset = Charsets::mimeName(charset).toLatin1();
        if (html)
            addHtmlLayout(builder, QStringLiteral("plain ") + text, text, picturePaths, files);
        else
            addPlainLayout(builder, text, files);
    });
    QVERIFY(!sent.queued.isEmpty());
    if (!written.isEmpty())
        QVERIFY2(sent.queued.contains("charset=" + written), sent.queued.left(2000).constData());
    // The list of hidden recipients travels in the queued file, as the worker needs it for
    // sending, and the line must be there only when there are such recipients.
    QCOMPARE(sent.queued.contains("\r\nX-BCC: "), !bcc.isEmpty());
    DataModuleOutbox outbox(*m_store->dm);
    QCOMPARE(outbox.OutboxCount(), 1);

    const QStringList errors = sendOnlyRun();
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(u'|')));

    // One delivery per list that has recipients, each of the same bytes.
    const QList<korvo::test::SmtpRecord> records = m_env.smtpMessages(m_sender->name);
    // A message with only a To list arrives once; one that also has Cc and Bcc arrives three
    // times.
    QCOMPARE(records.size(), 1 + (cc.isEmpty() ? 0 : 1) + (bcc.isEmpty() ? 0 : 1));
    const QByteArray expected = withoutBcc(sent.queued);
    QStringList received;
    for (const korvo::test::SmtpRecord &record : records) {
        QCOMPARE(record.mailFrom, m_account.userMailAddress);
        QCOMPARE(record.message, expected);
        received << record.rcptTos;
    }
    QVERIFY(!expected.contains("X-BCC"));
    // The addresses must not turn up anywhere in the message, not just not in the X-BCC line.
    // Checking the expected bytes is enough, since every received message was found equal to them.
    for (const QString &hidden : bcc)
        QVERIFY2(!expected.contains(addressOf(hidden).toLatin1()), qPrintable(hidden));

    QStringList wanted;
    for (const QString &entry : to + cc + bcc)
        wanted << addressOf(entry);
    for (QString &address : received)
        address = address.toLower();
    // Sorted because the order of deliveries is not the point here. Duplicates stay in both lists,
    // so a recipient served twice would still show.
    wanted.sort();
    received.sort();
    QCOMPARE(received, wanted);

    QVERIFY(m_store->dm->folderMessages(m_store->folder(RequiredFolderKind::Outbox)).isEmpty());
    QCOMPARE(outbox.OutboxCount(), 0);
    const auto filed = m_store->dm->LocateMessage(sent.id);
    QVERIFY(filed);
    QCOMPARE(filed->folderId, m_store->folder(RequiredFolderKind::SentItems));
    QCOMPARE(filed->subject, subject);
    // The filed copy is compared with the queued bytes including X-BCC, so the sender can still
    // see who the hidden recipients were.
    QCOMPARE(FolderFiles(*m_store->dm, RequiredFolderKind::SentItems), QList<QByteArray>{sent.queued});
}

void TestSmtpDelivery::rejectedRecipient_data()
{
    QTest::addColumn<QStringList>("to");
    QTest::addColumn<QStringList>("bcc");
    QTest::addColumn<QString>("error");
    // Tells whether the message is expected to stay in the Outbox after the run; otherwise it must
    // be in Sent Items.
    QTest::addColumn<bool>("queued");
    QTest::addColumn<QStringList>("delivered");

    // One refused To recipient stops the To delivery for all: nothing goes out.
    QTest::newRow("in the to list") << QStringList{"bob@example.org", "rejectme@example.org"}
                                    << QStringList{"eve@example.org"} << "550 5.1.1" << true << QStringList();
    // The To delivery went out: the message is filed as sent and the failure reported.
    QTest::newRow("in the bcc list") << QStringList{"bob@example.org"}
                                     << QStringList{"eve@example.org", "rejectme@example.org"}
                                     << "Error in BCC list: 550 5.1.1" << false << QStringList{"bob@example.org"};
}

// One refused address stops the delivery to its whole list. In the second row eve therefore gets
// nothing although her address is fine, while bob was already served by the To delivery before it.
void TestSmtpDelivery::rejectedRecipient()
{
    QFETCH(QStringList, to);
    QFETCH(QStringList, bcc);
    QFETCH(QString, error);
    QFETCH(bool, queued);
    QFETCH(QStringList, delivered);

    const Sent sent = queue(to, {}, bcc, QStringLiteral("refused"), false,
                            [](MessageBuilder &builder) { addPlainLayout(builder, QStringLiteral("x\n"), {}); });
    const QStringList errors = sendOnlyRun();
    // Exactly one error per run: the server's own reply for the To list, or the same reply with
    // the name of the list in front.
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().startsWith(error), qPrintable(errors.first()));

    const int outbox = m_store->folder(RequiredFolderKind::Outbox);
    QCOMPARE(m_store->dm->folderMessages(outbox).size(), queued ? 1 : 0);
    QCOMPARE(DataModuleOutbox(*m_store->dm).OutboxCount(), queued ? 1 : 0);
    // The message keeps its id in both cases and only its folder differs. Its file must be
    // unchanged either way, so that a message left in the Outbox can be sent again.
    QCOMPARE(m_store->dm->LocateMessage(sent.id)->folderId,
             queued ? outbox : m_store->folder(RequiredFolderKind::SentItems));
    QCOMPARE(FolderFiles(*m_store->dm, queued ? RequiredFolderKind::Outbox : RequiredFolderKind::SentItems),
             QList<QByteArray>{sent.queued});
    QStringList received;
    for (const korvo::test::SmtpRecord &record : m_env.smtpMessages(m_sender->name)) {
        QCOMPARE(record.message, withoutBcc(sent.queued));
        received << record.rcptTos;
    }
    QCOMPARE(received, delivered);
}

void TestSmtpDelivery::sendNowStartsTheRunThatSendsIt()
{
    // The data module makes the worker from the request as the program's wiring does; only
    // the test CA is added to what it trusts.
    TDM1 &dm = *m_store->dm;
    Settings settings;
    QList<TransferRequest> requests;
    // Must be set before the message is queued, because queueing with sendNow starts the transfer
    // at once and asks this factory for the worker.
    dm.setTransferWorkerFactory([&](const TransferRequest &request) -> QThread * {
        // Keeps each request, so the test can check that queueing asked for one run, and for
        // sending only.
        requests << request;
        TSendReceiveMail::Options options = TSendReceiveMail::optionsFor(request, settings);
        options.keyFilePath = m_files->filePath(PasswordProtector::defaultKeyFileName());
        options.extraCaCertificates = m_env.caCertificates();
        options.timeoutMs = 10000;
        return new TSendReceiveMail(dm, options, std::make_shared<TransferHandOff>(), nullptr);
    });
    const qint64 id = queue({QStringLiteral("bob@example.org")}, {}, {QStringLiteral("eve@example.org")},
                            QStringLiteral("sent at once"), false,
                            [](MessageBuilder &builder) { addPlainLayout(builder, QStringLiteral("now\n"), {}); },
                            true).id;
    QCOMPARE(requests.size(), 1);
    QVERIFY(requests.first().send && !requests.first().receive);
    // Waits while handling events, so the end of the worker's thread can reach the data module.
    // The limit is well above the worker's own timeout of 10 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!dm.isTransferRunning(), 60000);

    // The run may have filed the message before queue() read it back: the Sent Items copy
    // is the queued file.
    const auto filed = dm.LocateMessage(id);
    QVERIFY(filed);
    QCOMPARE(filed->folderId, m_store->folder(RequiredFolderKind::SentItems));
    QFile file(dm.messageFilePath(*filed));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray queued = file.readAll();
    QStringList received;
    for (const korvo::test::SmtpRecord &record : m_env.smtpMessages(m_sender->name)) {
        QCOMPARE(record.message, withoutBcc(queued));
        received << record.rcptTos;
    }
    // Compared without sorting: the To delivery comes before the one to the hidden recipients.
    QCOMPARE(received, (QStringList{"bob@example.org", "eve@example.org"}));
    QCOMPARE(DataModuleOutbox(dm).OutboxCount(), 0);
}

// No windows are involved, so a core application without a GUI is enough; it still supplies the
// event loop that the transfer relies on.
QTEST_GUILESS_MAIN(TestSmtpDelivery)
#include "tst_smtpdelivery.moc"
