// Whole send/receive runs of an HTTPMail account against the loopback HTTPMail service.
#include "common/StoreFixture.h"
#include "common/TestEnv.h"
#include "common/TransferRun.h"

#include "mailflow/HttpMailMailbox.h"
#include "mailflow/SendReceiveMail.h"
#include "store/DM.h"
#include "transport/AccountData.h"
#include "transport/PasswordProtector.h"
#include "transport/TransferHandOff.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using korvo::test::FolderFiles;
using korvo::test::TestEnv;
using Status = korvo::test::TransferStatusRecord;

namespace {

QByteArray testMessage(const QByteArray &subject)
{
    return "From: Alice <alice@example.org>\r\nTo: carol@example.org\r\nSubject: " + subject
        + "\r\nDate: Wed, 16 Dec 2026 10:00:00 +0000\r\n\r\nbody of " + subject + "\r\n";
}

// Returns false when the file cannot be opened or takes fewer bytes than given. Empty data counts
// as success, since 0 bytes written equals a size of 0; receives() creates its marker file that
// way.
bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// Returns an empty array when the file cannot be opened, so a missing file looks like an empty
// one. A check that something is absent needs another check that something is present.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The service's mail folders are plain directories below m_userDir: tests put .eml files there
// before a run and look at them afterwards. m_env lasts for all tests, while the store and the
// directories are renewed before each test and each data row.
class tst_httpmailrun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void receives_data();
    void receives();
    void wrongPasswordStoresNothing();
    void sendsToThroughTheService();

private:
    AccountRecord account(const QString &password, bool moveDlToDel);
    QList<Status> run(bool send, bool receive);
    QString folder(const QString &name) const { return m_userDir + QLatin1Char('/') + name; }
    // An empty result means that no status carried an error text, which the tests take as success.
    static QString errors(const QList<Status> &statuses)
    {
        return korvo::test::errorTexts(statuses).join(QStringLiteral(" | "));
    }

    TestEnv m_env;
    korvo::test::TestUser m_user;
    QString m_userDir;
    std::unique_ptr<StoreFixture> m_store;
};

void tst_httpmailrun::initTestCase()
{
    QVERIFY2(m_env.isValid(), qPrintable(m_env.errorString()));
    // carol's password holds a quote, a backslash and a blank: the digest must carry them.
    const QList<korvo::test::TestUser> users = m_env.users();
    const auto carol = std::find_if(users.cbegin(), users.cend(),
                                    [](const korvo::test::TestUser &u) { return u.name == QLatin1String("carol"); });
    QVERIFY(carol != users.cend());
    m_user = *carol;
    m_userDir = QDir(m_env.httpMailDir()).filePath(m_user.name);
}

void tst_httpmailrun::init()
{
    // init() also runs before each data row, so without this the .read markers and moved messages
    // of one row would still be there for the next.
    QDir(m_userDir).removeRecursively();
    for (const char *name : {"inbox", "deleted", "sent"})
        QVERIFY(QDir().mkpath(folder(QLatin1String(name))));
    m_store = std::make_unique<StoreFixture>();
}

void tst_httpmailrun::cleanup()
{
    m_store.reset();
}

// Saves the account into the store of the current test, so init() must have run. The pop3 fields
// carry the HTTPMail host and port; the smtp fields are needed too, because Cc and Bcc recipients
// are served by SMTP.
AccountRecord tst_httpmailrun::account(const QString &password, bool moveDlToDel)
{
    AccountRecord a;
    a.name = QStringLiteral("Web");
    a.serverType = QLatin1String(HttpMailServerType);
    a.pop3 = m_env.host();
    a.incomingPort = m_env.port(QStringLiteral("httpmail"));
    a.incomingSecurity = SecurityMode::None;
    a.pop3Password = password;
    a.userMailAddress = m_user.name + QLatin1String("@example.org");
    a.moveDlToDel = moveDlToDel;
    a.smtp = m_env.host();
    a.outgoingSecurity = SecurityMode::StartTls;
    a.outgoingPort = m_env.port(QStringLiteral("smtp"));
    // The key file must be the one that run() names in its options, or the worker could not
    // recover the password saved here.
    PasswordProtector protector(m_store->profile().filePath(PasswordProtector::defaultKeyFileName()));
    saveAccount(m_store->dm->settingsConnection(), a, protector);
    return a;
}

// Each call builds a new worker, so a second run knows only what the store and the service kept
// from the first.
QList<Status> tst_httpmailrun::run(bool send, bool receive)
{
    TSendReceiveMail::Options o;
    o.DoSend = send;
    o.DoReceive = receive;
    o.keyFilePath = m_store->profile().filePath(PasswordProtector::defaultKeyFileName());
    o.extraCaCertificates = m_env.caCertificates();
    o.timeoutMs = 3000;
    auto handOff = std::make_shared<TransferHandOff>();
    TSendReceiveMail worker(*m_store->dm, std::move(o), handOff, nullptr);
    return korvo::test::runTransfer(worker);
}

void tst_httpmailrun::receives_data()
{
    QTest::addColumn<bool>("moveDlToDel");
    QTest::newRow("marked read, left in the inbox") << false;
    QTest::newRow("moved to deleted items") << true;
}

void tst_httpmailrun::receives()
{
    QFETCH(bool, moveDlToDel);
    const QByteArray first = testMessage("first");
    // The encoded word stands for "zürich". It has to reach the store as these raw bytes, not
    // decoded.
    const QByteArray second = testMessage("=?UTF-8?Q?z=C3=BCrich?=");
    QVERIFY(writeFile(folder("inbox/a.eml"), first));
    QVERIFY(writeFile(folder("inbox/b.eml"), second));
    // Read on the service: fetched before, never again.
    QVERIFY(writeFile(folder("inbox/c.eml"), testMessage("old")));
    QVERIFY(writeFile(folder("inbox/c.eml.read"), {}));
    account(m_user.password, moveDlToDel);

    const QList<Status> statuses = run(false, true);
    QVERIFY2(errors(statuses).isEmpty(), qPrintable(errors(statuses)));
    QCOMPARE(statuses.last().code, int(TransferStatus::Done));
    QList<QByteArray> stored = FolderFiles(*m_store->dm, RequiredFolderKind::Inbox);
    // Sorting makes the comparison independent of the order in the store. The messages are the
    // same up to the subject, where '=' sorts before 'f', which puts second ahead of first.
    std::sort(stored.begin(), stored.end());
    QCOMPARE(stored, (QList<QByteArray>{"Received: KorvoMailAccount Web\r\n" + second,
                                        "Received: KorvoMailAccount Web\r\n" + first}));
    // With moveDlToDel the message and its marker are expected in deleted, as deleted/a.eml.read;
    // otherwise the marker lies beside the message in inbox.
    const QString kept = moveDlToDel ? QStringLiteral("deleted") : QStringLiteral("inbox");
    for (const char *name : {"a.eml", "b.eml"}) {
        QVERIFY(QFile::exists(folder(kept + '/' + name + ".read")));
        QCOMPARE(QFile::exists(folder(QStringLiteral("inbox/") + name)), !moveDlToDel);
    }
    // c.eml was not fetched, so it must not be moved either, even when moveDlToDel is set.
    QVERIFY(!QFile::exists(folder("deleted/c.eml")));

    // Every request carries one Host line; the password itself never goes out.
    const QByteArray log = readFile(m_env.httpMailDir() + "/requests.log");
    // This also proves that the log could be read; on an empty log the password check below would
    // pass without testing anything.
    QVERIFY(log.contains("Authorization: Digest username=\"carol@example.org\""));
    qsizetype start = 0;
    // The separator after a logged request is 9 bytes long (2 + 5 + 2), which start skips.
    // Including the line break before Host: counts header lines only, not the word inside another
    // line.
    for (qsizetype end = 0; (end = log.indexOf("\r\n=====\r\n", start)) >= 0; start = end + 9)
        QCOMPARE(log.mid(start, end - start).count("\r\nHost:"), 1);
    QVERIFY(!readFile(m_env.httpMailDir() + "/requests.log").contains(m_user.password.toUtf8()));

    // A second run finds nothing new.
    const QList<Status> again = run(false, true);
    QVERIFY2(errors(again).isEmpty(), qPrintable(errors(again)));
    QCOMPARE(FolderFiles(*m_store->dm, RequiredFolderKind::Inbox).size(), 2);
}

// moveDlToDel is on here, so a client that touched the mailbox despite the failed login would show
// up as a moved or marked a.eml.
void tst_httpmailrun::wrongPasswordStoresNothing()
{
    QVERIFY(writeFile(folder("inbox/a.eml"), testMessage("first")));
    account(QStringLiteral("wrong"), true);
    const QList<Status> statuses = run(false, true);
    QVERIFY2(errors(statuses).contains(QLatin1String("Bad username or password")), qPrintable(errors(statuses)));
    QVERIFY(FolderFiles(*m_store->dm, RequiredFolderKind::Inbox).isEmpty());
    QVERIFY(QFile::exists(folder("inbox/a.eml")));
    QVERIFY(!QFile::exists(folder("inbox/a.eml.read")));
}

void tst_httpmailrun::sendsToThroughTheService()
{
    const AccountRecord a = account(m_user.password, false);
    // Mail recorded by earlier tests would spoil the count of 2 below.
    m_env.clearSmtpMessages(korvo::test::TestEnv::anonymousSmtpUser());
    QFile fixture(QStringLiteral(KORVO_TEST_DATA_DIR "/outgoing/folded-bcc.eml"));
    QVERIFY(fixture.open(QIODevice::ReadOnly));
    const int outbox = m_store->dm->requiredFolderId(RequiredFolderKind::Outbox);
    m_store->dm->StoreMessage(fixture.readAll(), outbox, 0, a.id);

    const QList<Status> statuses = run(true, false);
    QVERIFY2(errors(statuses).isEmpty(), qPrintable(errors(statuses)));
    const QStringList sent = QDir(folder("sent")).entryList(QDir::Files);
    QCOMPARE(sent.size(), 1);
    const QByteArray posted = readFile(folder("sent/") + sent.first());
    // One post carries both To recipients as envelope lines, then a blank line, then the message
    // itself.
    QVERIFY2(posted.startsWith("MAIL FROM:<jane@example.org>\r\nRCPT TO:<bob@example.org>\r\n"
                               "RCPT TO:<carol@example.org>\r\n\r\nFrom: \"Doe, Jane\""),
             posted.left(200).constData());
    QVERIFY(!posted.toLower().contains("x-bcc"));
    QVERIFY(!posted.contains("eve@"));
    // CC and BCC still go through SMTP.
    const QList<korvo::test::SmtpRecord> records = m_env.smtpMessages(korvo::test::TestEnv::anonymousSmtpUser());
    QCOMPARE(records.size(), 2);
    QCOMPARE(m_store->dm->folderMessages(outbox).size(), 0);
}

QTEST_GUILESS_MAIN(tst_httpmailrun)
#include "tst_httpmailrun.moc"
