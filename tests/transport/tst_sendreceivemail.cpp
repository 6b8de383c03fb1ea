// Whole send/receive runs against the loopback Dovecot and SMTP recorder, and against a
// scripted server for what real servers do not do on request.
#include "ScriptedServer.h"
#include "common/StoreFixture.h"
#include "common/TestEnv.h"
#include "common/TransferRun.h"

#include "mailflow/MessageSummary.h"
#include "mailflow/SendReceiveMail.h"
#include "mailflow/TransferHooks.h"
#include "store/DM.h"
#include "transport/AccountData.h"
#include "transport/PasswordProtector.h"
#include "transport/TransferHandOff.h"

#include <QDir>
#include <QFile>
#include <QUuid>
#include <QtTest>

using korvo::test::TestEnv;
using korvo::test::FolderFiles;
using Status = korvo::test::TransferStatusRecord;

namespace {

// The subject stands in the header and again in the body, so a test can recognise a message by
// either part: testMessage("one") holds both "Subject: one" and "body of one". The line with the
// leading dot comes along in all these messages and tests the dot handling of the transfer.
QByteArray testMessage(const QByteArray &subject)
{
    return "From: Alice <alice@example.org>\r\nTo: bob@example.org\r\nSubject: " + subject
        + "\r\nDate: Wed, 16 Dec 2026 10:00:00 +0000\r\n\r\n.a line with a leading dot\r\nbody of " + subject + "\r\n";
}

// Reads every view of each message the run offers, as the rules and Junksift do.
class ReadingHooks : public TransferHooks
{
public:
    // Reading ruleMessage() asks for the decoded header. The empty result leaves the header to the
    // normal course of the run.
    RuleHeaderResult afterReceiveHeaderRule(MessageSummary &header) override
    {
        header.ruleMessage();
        return {};
    }
    // Reads the raw view and answers false as long as there is text in it, so the test messages
    // are not taken for junk.
    bool CheckWithJunksift(const MessageSummary &header, QList<int> *) override { return header.raw().isEmpty(); }
    ReceiveRuleDecision afterReceiveRule(MessageSummary &message) override
    {
        // The collected texts show how many messages reached the arrival rules and in which order.
        arrivalTexts << message.ruleMessage().plainText;
        return {};
    }
    QStringList arrivalTexts;
};

} // namespace

// A typical test saves one or two accounts with account(), lets run() carry out a whole transfer
// and then compares three things: the status records, the files in the store's folders and what is
// left on the server. The store is new for each test, but the servers of m_env are not, so tests
// that use real mailboxes add users of their own. Where a server has to misbehave, a
// ScriptedServer takes its place.
class tst_sendreceivemail : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void receives_data();
    void receives();
    void eachMessageIsDecodedOnce_data();
    void eachMessageIsDecodedOnce();
    void previewDecidesWhatHappensOnTheServer_data();
    void previewDecidesWhatHappensOnTheServer();
    void failedLoginIsAnErrorOfTheRun();
    void passwordIsAskedWhenNotKept_data();
    void passwordIsAskedWhenNotKept();
    void failedTopKeepsItsEntryAndDeletesNothingElse();
    void messagesAreAddressedByUidlAfterTheReconnect();
    void sharedIdStoresNothingTwiceAndDeletesNothing();
    void failedListingIsAnErrorOfTheRun();
    void hugeListedSizesDoNotOverflow();
    void brokenAccountDoesNotStopTheNextOne_data();
    void brokenAccountDoesNotStopTheNextOne();
    void dataModuleStartsOneRunAtATime();
    void abortEndsThePreviewWaitAndTheRunGoesOn();
    void progressOfALargeMessageIsMerged();
    void sendsToCcAndBccWithoutTheBccField();
    void rejectedRecipientKeepsTheMessageQueued();

private:
    AccountRecord account(const QString &name, const QString &type, const korvo::test::TestUser &user,
                           SecurityMode mode, quint16 port);
    // Returns when the transfer is over, with the status records it sent. The optional function
    // gets the hand-off and the worker before the start, which is the place to connect answers to
    // questions of the run.
    QList<Status> run(TSendReceiveMail::Options options,
                      const std::function<void(TransferHandOff &, TSendReceiveMail &)> &prepare = {});
    TSendReceiveMail::Options options(bool send, bool receive) const;
    static bool hasCode(const QList<Status> &statuses, TransferStatus code);
    static QString errors(const QList<Status> &statuses);

    // Lives as long as the test object, so users and their mail stay on the servers from one test
    // to the next.
    TestEnv m_env;
    // Null between tests. account(), options() and run() use it without a check and so work only
    // between init() and cleanup().
    std::unique_ptr<StoreFixture> m_store;
};

void tst_sendreceivemail::initTestCase()
{
    QVERIFY2(m_env.isValid(), qPrintable(m_env.errorString()));
}

void tst_sendreceivemail::init()
{
    // Qt Test calls init() before each test function and also before each data row, so accounts
    // and messages of an earlier row cannot be picked up by the next run.
    m_store = std::make_unique<StoreFixture>();
}

void tst_sendreceivemail::cleanup()
{
    // Runs after a failed test too, so a failure leaves no store open for the next one.
    m_store.reset();
}

// Fills in a record, saves it in the store and returns it. The worker reads its accounts from the
// store, so a test that changes a field of the returned record has to save it once more. The
// outgoing side is the same for all accounts: the loopback SMTP server with STARTTLS.
AccountRecord tst_sendreceivemail::account(const QString &name, const QString &type,
                                            const korvo::test::TestUser &user, SecurityMode mode, quint16 port)
{
    AccountRecord a;
    a.name = name;
    a.serverType = type;
    a.pop3 = m_env.host();
    a.pop3Account = user.name;
    a.pop3Password = user.password;
    a.incomingSecurity = mode;
    a.incomingPort = port;
    a.smtp = m_env.host();
    a.outgoingSecurity = SecurityMode::StartTls;
    a.outgoingPort = m_env.port(QStringLiteral("smtp"));
    a.userMailAddress = QStringLiteral("carol@example.org");
    // The password is protected with the key in this file. options() hands the worker the same
    // path; with another key the worker could not recover the password.
    PasswordProtector protector(m_store->profile().filePath(PasswordProtector::defaultKeyFileName()));
    saveAccount(m_store->dm->settingsConnection(), a, protector);
    return a;
}

TSendReceiveMail::Options tst_sendreceivemail::options(bool send, bool receive) const
{
    TSendReceiveMail::Options o;
    o.DoSend = send;
    o.DoReceive = receive;
    o.keyFilePath = m_store->profile().filePath(PasswordProtector::defaultKeyFileName());
    o.extraCaCertificates = m_env.caCertificates();
    // Three seconds are enough for the loopback servers, and they limit how long the row with a
    // stalled server takes.
    o.timeoutMs = 3000;
    return o;
}

QList<Status> tst_sendreceivemail::run(TSendReceiveMail::Options options,
                                       const std::function<void(TransferHandOff &, TSendReceiveMail &)> &prepare)
{
    auto handOff = std::make_shared<TransferHandOff>();
    TSendReceiveMail worker(*m_store->dm, std::move(options), handOff, nullptr);
    // An empty std::function throws when it is called, and tests without questions to answer pass
    // none. The call comes before the transfer starts, so no signal can be sent before its slot is
    // connected.
    if (prepare)
        prepare(*handOff, worker);
    return korvo::test::runTransfer(worker);
}

bool tst_sendreceivemail::hasCode(const QList<Status> &statuses, TransferStatus code)
{
    // The records carry the code as a plain int, hence the cast before comparing.
    return std::any_of(statuses.begin(), statuses.end(), [code](const Status &s) { return TransferStatus(s.code) == code; });
}

// Puts the error texts of a run into one string. A test can look for the message of one account
// among several, and an empty string means that the run reported no error.
QString tst_sendreceivemail::errors(const QList<Status> &statuses)
{
    return korvo::test::errorTexts(statuses).join(QStringLiteral(" | "));
}

void tst_sendreceivemail::receives_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("port");
    QTest::newRow("POP3 plain") << "POP3" << int(SecurityMode::None) << "pop3";
    QTest::newRow("POP3 STARTTLS") << "POP3" << int(SecurityMode::StartTls) << "pop3";
    QTest::newRow("POP3 TLS") << "POP3" << int(SecurityMode::Tls) << "pop3s";
    QTest::newRow("IMAP plain") << "IMAP" << int(SecurityMode::None) << "imap";
    QTest::newRow("IMAP STARTTLS") << "IMAP" << int(SecurityMode::StartTls) << "imap";
    QTest::newRow("IMAP TLS") << "IMAP" << int(SecurityMode::Tls) << "imaps";
}

void tst_sendreceivemail::receives()
{
    QFETCH(QString, type);
    QFETCH(int, mode);
    QFETCH(QString, port);
    // The type is written in capitals in the rows, and toLower() turns it into a lower-case user
    // name. With the mode at its end the name differs for all six rows.
    const auto user = m_env.addUser((QStringLiteral("run") + type + QString::number(mode)).toLower());
    QVERIFY2(user, qPrintable(m_env.errorString()));
    const QByteArray first = testMessage("first");
    const QByteArray second = testMessage("second");
    QVERIFY(m_env.putMessage(user->name, first));
    QVERIFY(m_env.putMessage(user->name, second));
    account(QStringLiteral("Home"), type, *user, SecurityMode(mode), m_env.port(port));

    const QList<Status> statuses = run(options(false, true));
    QVERIFY2(errors(statuses).isEmpty(), qPrintable(errors(statuses)));
    // Done closes a run without errors. The runs with a failing account end with RunEnded and have
    // no Done among their codes.
    QCOMPARE(statuses.last().code, int(TransferStatus::Done));
    // The order of the files in the folder is not part of this test. Sorting puts "first" before
    // "second", as in the expected list, because the texts are the same up to the subject.
    QList<QByteArray> stored = FolderFiles(*m_store->dm, RequiredFolderKind::Inbox);
    std::sort(stored.begin(), stored.end());
    // The store adds one Received line that names the account. All the rest must be the message
    // byte for byte, with the leading dot neither doubled nor lost.
    QCOMPARE(stored, (QList<QByteArray>{"Received: KorvoMailAccount Home\r\n" + first,
                                        "Received: KorvoMailAccount Home\r\n" + second}));
    // Nothing in account() asks to leave mail on the server, so what was stored must be gone from
    // there.
    QCOMPARE(m_env.listMessages(user->name)->size(), 0);
    QVERIFY(!QFile::exists(m_store->dm->mailPath() + "Mail.~tmp"));
}

void tst_sendreceivemail::eachMessageIsDecodedOnce_data()
{
    QTest::addColumn<QString>("type");
    QTest::newRow("POP3") << "POP3";
    QTest::newRow("IMAP") << "IMAP";
}

void tst_sendreceivemail::eachMessageIsDecodedOnce()
{
    QFETCH(QString, type);
    const auto user = m_env.addUser(QStringLiteral("once") + type.toLower());
    QVERIFY2(user, qPrintable(m_env.errorString()));
    for (const char *subject : {"one", "two", "three"})
        QVERIFY(m_env.putMessage(user->name, testMessage(subject)));
    // The lower-case type is also the name of the plain port, "pop3" or "imap".
    account(QStringLiteral("Home"), type, *user, SecurityMode::None, m_env.port(type.toLower()));

    auto hooks = std::make_shared<ReadingHooks>();
    // The counter belongs to the class and goes on counting over rows and tests, so only the
    // difference says something about this run. Three messages give three headers and three whole
    // texts, which makes six decodings. A second decoding for one of the readers would raise the
    // number.
    const qint64 before = MessageSummary::decodedCount();
    // The worker is built here because run() passes no hooks, and this test needs its own.
    TSendReceiveMail worker(*m_store->dm, options(false, true), std::make_shared<TransferHandOff>(), hooks);
    const QList<Status> statuses = korvo::test::runTransfer(worker);
    QVERIFY2(errors(statuses).isEmpty(), qPrintable(errors(statuses)));
    // Each header once for the header rules and Junksift, each message once for the arrival
    // rules and the store, whatever each of them reads.
    QCOMPARE(MessageSummary::decodedCount() - before, 6);
    QCOMPARE(hooks->arrivalTexts.size(), 3);
    // The messages were added as one, two, three, and the arrival rules must see them in that
    // order.
    QVERIFY(hooks->arrivalTexts.first().contains(QLatin1String("body of one")));
    QCOMPARE(FolderFiles(*m_store->dm, RequiredFolderKind::Inbox).size(), 3);
}

void tst_sendreceivemail::previewDecidesWhatHappensOnTheServer_data()
{
    QTest::addColumn<QString>("type");
    QTest::newRow("POP3") << "POP3";
    QTest::newRow("IMAP") << "IMAP";
}

void tst_sendreceivemail::previewDecidesWhatHappensOnTheServer()
{
    QFETCH(QString, type);
    const auto user = m_env.addUser((QStringLiteral("preview") + type).toLower());
    QVERIFY(user);
    // Each subject names the action that the preview slot will set at the same position, so the
    // order here and in the list of actions must stay in step.
    for (const QByteArray subject : {"keep", "download and keep", "delete", "quarantine"})
        QVERIFY2(m_env.putMessage(user->name, testMessage(subject)), qPrintable(m_env.errorString()));
    account(QStringLiteral("Home"), type, *user, SecurityMode::Tls,
            m_env.port(type == "POP3" ? QStringLiteral("pop3s") : QStringLiteral("imaps")));

    TSendReceiveMail::Options o = options(false, true);
    o.PreviewBeforeDownload = true;
    int previews = 0;
    const QList<Status> statuses = run(o, [&](TransferHandOff &handOff, TSendReceiveMail &) {
        // With the direct connection the slot runs in the thread that sends the signal and ends
        // before the signal returns. The actions are therefore in the list before the run goes on
        // to read them.
        connect(&handOff, &TransferHandOff::previewRequested, &handOff, [&handOff, &previews] {
            ++previews;
            THeaderList &list = handOff.headerList();
            const QList<TTransferAction> actions{TTransferAction::taKeep, TTransferAction::taDownloadKeep, TTransferAction::taDelete, TTransferAction::taDownloadQuarantine};
            // The loop stops at the shorter of the two lists, so a missing header leads to a
            // failed comparison below and not to an index out of range.
            for (qsizetype i = 0; i < list.size() && i < actions.size(); ++i)
                list[i].Action = actions.at(i);
            handOff.finishPreview();
        }, Qt::DirectConnection);
    });
    QVERIFY2(errors(statuses).isEmpty(), qPrintable(errors(statuses)));
    QCOMPARE(previews, 1);
    QVERIFY(hasCode(statuses, TransferStatus::PreviewWithSpamCheck));
    const QList<QByteArray> inbox = FolderFiles(*m_store->dm, RequiredFolderKind::Inbox);
    // Of the four messages only "download and keep" belongs in the Inbox: one was not fetched, one
    // was deleted unread and one went to Quarantine.
    QCOMPARE(inbox.size(), 1);
    QVERIFY(inbox.first().contains("Subject: download and keep"));
    const QList<QByteArray> quarantine = FolderFiles(*m_store->dm, RequiredFolderKind::Quarantine);
    QCOMPARE(quarantine.size(), 1);
    QVERIFY(quarantine.first().contains("Subject: quarantine"));
    const auto onServer = m_env.listMessages(user->name);
    QVERIFY(onServer);
    QStringList left;
    for (const korvo::test::MailboxMessage &m : *onServer)
        left << m.subject;
    // Both kept messages stay, whether downloaded or not. The deleted one and the quarantined one
    // have left the server.
    QCOMPARE(left, (QStringList{"keep", "download and keep"}));
    // For "keep" only the header was read, to fill the preview. That must not mark the message as
    // read for the user's other mail programs.
    if (type == "IMAP")
        QVERIFY(!onServer->first().flags.contains(QStringLiteral("\\Seen")));
}

void tst_sendreceivemail::failedLoginIsAnErrorOfTheRun()
{
    const auto user = m_env.addUser(QStringLiteral("badlogin"));
    QVERIFY(user);
    korvo::test::TestUser wrong = *user;
    // The user exists and only the password is wrong, so the connection and the handshake succeed
    // and the refusal comes from the login itself.
    wrong.password += QStringLiteral("x");
    account(QStringLiteral("A broken"), QStringLiteral("POP3"), wrong, SecurityMode::Tls, m_env.port("pop3s"));
    account(QStringLiteral("B broken"), QStringLiteral("IMAP"), wrong, SecurityMode::Tls, m_env.port("imaps"));
    const QList<Status> statuses = run(options(false, true));
    QVERIFY(errors(statuses).contains(QLatin1String("Could not connect to POP3 server")));
    // Finding the second error as well shows that the run went on to the next account after the
    // first login failed.
    QVERIFY(errors(statuses).contains(QLatin1String("Could not connect to IMAP server")));
    QVERIFY(!hasCode(statuses, TransferStatus::Done));
    QCOMPARE(statuses.last().code, int(TransferStatus::RunEnded));
}

void tst_sendreceivemail::passwordIsAskedWhenNotKept_data()
{
    QTest::addColumn<bool>("answer");
    QTest::newRow("typed") << true;
    QTest::newRow("cancelled") << false;
}

void tst_sendreceivemail::passwordIsAskedWhenNotKept()
{
    QFETCH(bool, answer);
    // The bool becomes 1 or 0, so the rows use the mailboxes "prompt1" and "prompt0".
    const auto user = m_env.addUser(QStringLiteral("prompt") + QString::number(answer));
    QVERIFY(user);
    QVERIFY(m_env.putMessage(user->name, testMessage("prompted")));
    AccountRecord a = account(QStringLiteral("Home"), QStringLiteral("POP3"), *user, SecurityMode::Tls,
                               m_env.port("pop3s"));
    // account() has already saved the record with its password. Saving it again with this switch
    // off is what makes the run ask.
    a.pop3KeepPassword = false;
    PasswordProtector protector(m_store->profile().filePath(PasswordProtector::defaultKeyFileName()));
    saveAccount(m_store->dm->settingsConnection(), a, protector);

    QStringList asked;
    const QList<Status> statuses = run(options(false, true), [&](TransferHandOff &handOff, TSendReceiveMail &) {
        // The slot answers in the sending thread, inside the signal. In one row it gives the right
        // password, in the other it cancels the run as a user would by closing the prompt.
        connect(&handOff, &TransferHandOff::passwordRequested, &handOff, [&, answer](const QString &name) {
            asked << name;
            if (answer)
                handOff.answerPassword(user->password);
            else
                handOff.cancel();
        }, Qt::DirectConnection);
    });
    // The run asks once and names the account. A second question after a good answer would add
    // another entry.
    QCOMPARE(asked, QStringList{"Home"});
    // Cancelling the prompt is the user's choice and must not show up as an error, so this holds
    // for both rows.
    QVERIFY2(errors(statuses).isEmpty(), qPrintable(errors(statuses)));
    QCOMPARE(FolderFiles(*m_store->dm, RequiredFolderKind::Inbox).size(), answer ? 1 : 0);
    // The typed password moves the message from the server to the store. After a cancel it stays
    // where it was.
    QCOMPARE(m_env.listMessages(user->name)->size(), answer ? 0 : 1);
}

// In these scripts "S:" lines are what the server sends and "C:" lines what the client has to
// send, in this order. RETR 1 and RETR 3 come first, then DELE 3 and DELE 1, so nothing is deleted
// before both messages have been fetched. A list that slipped by one place after the failed TOP
// would ask for the wrong number and leave the script.
void tst_sendreceivemail::failedTopKeepsItsEntryAndDeletesNothingElse()
{
    // The second TOP fails: its message is kept, the lists stay in step, DELE 2 never comes.
    ScriptedServer server({"S: +OK", "C: USER joe", "S: +OK", "C: PASS pw", "S: +OK", "C: LIST", "S: +OK",
                           "S: 1 60", "S: 2 60", "S: 3 60", "S: .", "C: UIDL", "S: +OK", "S: 1 u1", "S: 2 u2",
                           "S: 3 u3", "S: .", "C: CAPA", "S: -ERR", "C: TOP 1 0", "S: +OK", "S: Subject: one", "S: ", "S: .",
                           "C: TOP 2 0", "S: -ERR cannot read", "C: TOP 3 0", "S: +OK", "S: Subject: three",
                           "S: ", "S: .", "C: RETR 1", "S: +OK",
                           "S: Subject: one", "S: ", "S: body", "S: .", "C: RETR 3", "S: +OK", "S: Subject: three",
                           "S: ", "S: body", "S: .", "C: DELE 3", "S: +OK", "C: DELE 1", "S: +OK",
                           "C: QUIT", "S: +OK"});
    account(QStringLiteral("Scripted"), QStringLiteral("POP3"), {QStringLiteral("joe"), QStringLiteral("pw")},
            SecurityMode::None, server.port());
    const QList<Status> statuses = run(options(false, true));
    // A client that sent something else, or stopped early, is reported here with the lines that
    // did not match.
    QVERIFY2(server.finish(), qPrintable(server.failures().join(';')));
    QVERIFY(errors(statuses).contains(QLatin1String("-ERR cannot read")));
    // Messages 1 and 3 are stored; the one whose header could not be read is not.
    QCOMPARE(FolderFiles(*m_store->dm, RequiredFolderKind::Inbox).size(), 2);
}

// In the second session RETR 1 and DELE 1 mean "u2", which was number 2 in the first. A run that
// kept the old numbers would ask for message 2, which no longer exists, or would take the wrong
// mail as number 1.
void tst_sendreceivemail::messagesAreAddressedByUidlAfterTheReconnect()
{
    // Between the passes (the preview may take any time, so the session is ended and a new one
    // opened) another client took message 1: "u2" is now number 1.
    ScriptedServer server({"S: +OK", "C: USER joe", "S: +OK", "C: PASS pw", "S: +OK", "C: LIST", "S: +OK",
                           "S: 1 60", "S: 2 60", "S: .", "C: UIDL", "S: +OK", "S: 1 u1", "S: 2 u2", "S: .",
                           "C: CAPA", "S: -ERR", "C: TOP 1 0", "S: +OK", "S: Subject: one", "S: ", "S: .", "C: TOP 2 0", "S: +OK",
                           "S: Subject: two", "S: ", "S: .", "C: QUIT", "S: +OK", "X: accept", "S: +OK",
                           "C: USER joe", "S: +OK", "C: PASS pw", "S: +OK", "C: LIST", "S: +OK", "S: 1 60", "S: .",
                           "C: UIDL", "S: +OK", "S: 1 u2", "S: .", "C: RETR 1", "S: +OK", "S: Subject: two", "S: ",
                           "S: body", "S: .", "C: DELE 1", "S: +OK", "C: QUIT", "S: +OK"});
    account(QStringLiteral("Scripted"), QStringLiteral("POP3"), {QStringLiteral("joe"), QStringLiteral("pw")},
            SecurityMode::None, server.port());
    TSendReceiveMail::Options o = options(false, true);
    o.PreviewBeforeDownload = true;
    // The slot ends the preview at once and changes no action, so both messages keep the default
    // and are meant to be downloaded.
    const QList<Status> statuses = run(o, [](TransferHandOff &handOff, TSendReceiveMail &) {
        connect(&handOff, &TransferHandOff::previewRequested, &handOff, [&handOff] { handOff.finishPreview(); },
                Qt::DirectConnection);
    });
    QVERIFY2(server.finish(), qPrintable(server.failures().join(';')));
    const QList<QByteArray> inbox = FolderFiles(*m_store->dm, RequiredFolderKind::Inbox);
    QCOMPARE(inbox.size(), 1);
    QVERIFY(inbox.first().contains("Subject: two"));
    // The message that disappeared between the sessions is reported and not passed over in
    // silence.
    QVERIFY(errors(statuses).contains(QLatin1String("no longer on the server")));
}

void tst_sendreceivemail::sharedIdStoresNothingTwiceAndDeletesNothing()
{
    // Two messages under one UIDL cannot be told apart in a later session: neither is
    // fetched or deleted, and the run says why.
    const QStringList session = {"S: +OK", "C: USER joe", "S: +OK", "C: PASS pw", "S: +OK", "C: LIST", "S: +OK",
                                 "S: 1 60", "S: 2 60", "S: .", "C: UIDL", "S: +OK", "S: 1 same", "S: 2 same",
                                 "S: ."};
    ScriptedServer server(session + QStringList{"C: TOP 1 0", "S: +OK", "S: Subject: one", "S: ", "S: .",
                                                "C: TOP 2 0", "S: +OK", "S: Subject: two", "S: ", "S: .",
                                                "C: QUIT", "S: +OK", "X: accept"}
                          + session + QStringList{"C: QUIT", "S: +OK"});
    account(QStringLiteral("Scripted"), QStringLiteral("POP3"), {QStringLiteral("joe"), QStringLiteral("pw")},
            SecurityMode::None, server.port());
    const QList<Status> statuses = run(options(false, true));
    server.finish();
    QVERIFY(!errors(statuses).isEmpty());
    QVERIFY(!hasCode(statuses, TransferStatus::Done));
    // Storing even one of the two would be a guess at which message the id stands for.
    QVERIFY(FolderFiles(*m_store->dm, RequiredFolderKind::Inbox).isEmpty());
    // The commands are joined into one text so that RETR or DELE is found whatever number follows
    // it.
    const QString sent = server.received().join(u' ');
    QVERIFY2(!sent.contains(QLatin1String("RETR")) && !sent.contains(QLatin1String("DELE")), qPrintable(sent));
}

// LIST succeeds and announces one message, then the UIDL answer breaks off in a line of 70000
// characters. The run knows of mail it could not identify, so it has to report an error and must
// not send a DELE.
void tst_sendreceivemail::failedListingIsAnErrorOfTheRun()
{
    // The UIDL reply breaks the line limit and the connection goes: the run must not end as
    // "Done" with nothing fetched.
    ScriptedServer server({"S: +OK", "C: USER joe", "S: +OK", "C: PASS pw", "S: +OK", "C: LIST", "S: +OK",
                           "S: 1 60", "S: .", "C: UIDL", "S: +OK", "X: longline 70000"});
    account(QStringLiteral("Scripted"), QStringLiteral("POP3"), {QStringLiteral("joe"), QStringLiteral("pw")},
            SecurityMode::None, server.port());
    const QList<Status> statuses = run(options(false, true));
    server.finish();
    QVERIFY2(errors(statuses).contains(QLatin1String("line too long")), qPrintable(errors(statuses)));
    QVERIFY(!hasCode(statuses, TransferStatus::Done));
    QVERIFY(!server.received().join(u' ').contains(QLatin1String("DELE")));
}

// The sizes are the server's claim and need not fit the mail: message 1 is listed with
// 9223372036854775807 bytes, but RETR delivers three short lines. The run may use them for the
// progress display, while the end of a message is still the line with the single dot.
void tst_sendreceivemail::hugeListedSizesDoNotOverflow()
{
    // Two sizes that sum past the largest qint64: the expected byte count stays the largest
    // value (the sanitizer build would stop at a signed overflow) and both messages are fetched.
    const QStringList session = {"S: +OK", "C: USER joe", "S: +OK", "C: PASS pw", "S: +OK", "C: LIST", "S: +OK",
                                 "S: 1 9223372036854775807", "S: 2 9223372036854775000", "S: .", "C: UIDL", "S: +OK",
                                 "S: 1 u1", "S: 2 u2", "S: ."};
    ScriptedServer server(session + QStringList{"C: CAPA", "S: -ERR", "C: TOP 1 0", "S: +OK", "S: Subject: one",
                                                "S: ", "S: .", "C: TOP 2 0", "S: +OK", "S: Subject: two", "S: ",
                                                "S: .", "C: RETR 1", "S: +OK", "S: Subject: one", "S: ", "S: body",
                                                "S: .", "C: RETR 2", "S: +OK", "S: Subject: two", "S: ", "S: body",
                                                "S: .", "C: DELE 2", "S: +OK", "C: DELE 1", "S: +OK", "C: QUIT",
                                                "S: +OK"});
    account(QStringLiteral("Scripted"), QStringLiteral("POP3"), {QStringLiteral("joe"), QStringLiteral("pw")},
            SecurityMode::None, server.port());
    const QList<Status> statuses = run(options(false, true));
    QVERIFY2(server.finish(), qPrintable(server.failures().join(';')));
    QVERIFY2(errors(statuses).isEmpty(), qPrintable(errors(statuses)));
    // 9223372036854775807 + 9223372036854775000 does not fit into a qint64. The total has to stop
    // at the first number, which is the largest value, and must not turn negative.
    for (const Status &status : statuses)
        if (TransferStatus(status.code) == TransferStatus::BytesExpected)
            QCOMPARE(status.value, std::numeric_limits<qint64>::max());
    QCOMPARE(FolderFiles(*m_store->dm, RequiredFolderKind::Inbox).size(), 2);
}

void tst_sendreceivemail::brokenAccountDoesNotStopTheNextOne_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QString>("error");
    // The common part leads up to the middle of a download: header and blank line of RETR 1 are
    // out, the closing dot is not. The rows add what happens next.
    const QStringList pop3 = {"S: +OK", "C: USER joe", "S: +OK", "C: PASS pw", "S: +OK", "C: LIST", "S: +OK",
                              "S: 1 60", "S: .", "C: UIDL", "S: +OK", "S: 1 u1", "S: .", "C: TOP 1 0", "S: +OK",
                              "S: Subject: one", "S: ", "S: .", "C: RETR 1", "S: +OK", "S: Subject: one", "S: "};
    // The first 19 entries end with "C: RETR 1", so the -ERR takes the place of the +OK that would
    // start the message.
    QTest::newRow("POP3 -ERR on RETR") << "POP3" << pop3.mid(0, 19) + QStringList{"S: -ERR gone", "C: QUIT", "S: +OK"}
                                       << "-ERR gone";
    QTest::newRow("POP3 dropped in RETR") << "POP3" << pop3 + QStringList{"X: close"} << "Connection closed";
    // The server keeps the connection open but sends nothing more, so only the timeout set in
    // options() ends the wait.
    QTest::newRow("POP3 stall in RETR") << "POP3" << pop3 + QStringList{"X: stall"} << "Connection timed out";
    // Another service answers on the port. Its greeting does not begin with +OK, so no login may
    // follow.
    QTest::newRow("POP3 garbage") << "POP3" << QStringList{"S: SSH-2.0-OpenSSH"} << "Bad reply from POP3 server";
    QTest::newRow("POP3 10 MB line") << "POP3" << QStringList{"X: longline 10485760"} << "Server reply line too long";
    const QStringList imap = {"S: * OK hi", "C: A0001 CAPABILITY", "S: * CAPABILITY IMAP4rev1", "S: A0001 OK",
                              "C: A0002 LOGIN \"joe\" \"pw\"", "S: A0002 OK", "C: A0003 SELECT \"Inbox\"",
                              "S: * 1 EXISTS", "S: * OK [UIDVALIDITY 5]", "S: A0003 OK",
                              "C: A0004 UID FETCH 1:* (UID RFC822.SIZE)", "S: * 1 FETCH (UID 9 RFC822.SIZE 20)",
                              "S: A0004 OK", "C: A0005 UID FETCH 9 (UID BODY.PEEK[HEADER])",
                              "S: * 1 FETCH (UID 9 BODY[HEADER] {15}", "S: Subject: one", "S: )", "S: A0005 OK",
                              "C: A0006 UID FETCH 9 (UID BODY.PEEK[])"};
    // The literal announces 5 bytes, but the text is longer. A client that takes "Subje" as the
    // message finds "ct: one" where the closing bracket should be.
    QTest::newRow("IMAP lying literal")
        << "IMAP" << imap + QStringList{"S: * 1 FETCH (UID 9 BODY[] {5}", "S: Subject: one", "S: )", "S: A0006 OK"}
        << "Bad FETCH response";
}

void tst_sendreceivemail::brokenAccountDoesNotStopTheNextOne()
{
    QFETCH(QString, type);
    QFETCH(QStringList, script);
    QFETCH(QString, error);
    ScriptedServer server(script);
    account(QStringLiteral("A scripted"), type, {QStringLiteral("joe"), QStringLiteral("pw")}, SecurityMode::None,
            server.port());
    // The function runs once per row, and the static counter gives the users "next1", "next2" and
    // so on. A plain local would start again each time and find the mail setup of the row before.
    static int row = 0;
    const auto user = m_env.addUser(QStringLiteral("next") + QString::number(++row));
    QVERIFY(user);
    QVERIFY(m_env.putMessage(user->name, testMessage("from the good account")));
    account(QStringLiteral("B good"), QStringLiteral("IMAP"), *user, SecurityMode::Tls, m_env.port("imaps"));

    const QList<Status> statuses = run(options(false, true));
    server.finish();
    QVERIFY2(errors(statuses).contains(error), qPrintable(errors(statuses)));
    const QList<QByteArray> inbox = FolderFiles(*m_store->dm, RequiredFolderKind::Inbox);
    // Only the message of the good account may be there. The half message of the scripted one must
    // not reach the Inbox.
    QCOMPARE(inbox.size(), 1);
    QVERIFY(inbox.first().contains("from the good account"));
    // These two checks cover the ways to delete in both protocols: DELE for POP3 and a STORE of
    // the deleted flag for IMAP. A message that did not arrive whole must stay on the server.
    QVERIFY(!server.received().contains(QStringLiteral("DELE 1")));
    QVERIFY(!server.received().join(' ').contains(QLatin1String("STORE")));
    // One good account does not turn the run into a success, so it ends with RunEnded.
    QCOMPARE(statuses.last().code, int(TransferStatus::RunEnded));
}

void tst_sendreceivemail::dataModuleStartsOneRunAtATime()
{
    const auto user = m_env.addUser(QStringLiteral("startrun"));
    QVERIFY(user);
    QVERIFY(m_env.putMessage(user->name, testMessage("through the data module")));
    account(QStringLiteral("Home"), QStringLiteral("IMAP"), *user, SecurityMode::Tls, m_env.port("imaps"));
    Settings settings = settingsFor(m_store->profile());
    // The data module and the slots below share this object. The slot for the certificate question
    // holds only a plain pointer to it: a shared pointer kept in the object's own connection would
    // never let it be freed.
    auto handOff = std::make_shared<TransferHandOff>();
    TSendReceiveMail::Install(*m_store->dm, settings, handOff, nullptr);
    QList<TransferStatus> codes;
    // With this test object as context, codes sent from the worker's thread are queued and arrive
    // through the event loop of the main thread. The list therefore needs no lock, but entries can
    // still arrive after the run has ended.
    connect(handOff.get(), &TransferHandOff::transferStatus, this,
            [&codes](int code, qint64, const QString &) { codes << TransferStatus(code); });
    // The test CA is not in the system store: this run may only fail on the certificate, which
    // the user declines to trust.
    connect(handOff.get(), &TransferHandOff::certificateTrustRequested, handOff.get(),
            [target = handOff.get()](const QString &, const UntrustedCertificate &) { target->answerCertificateTrust(false); },
            Qt::DirectConnection);
    TransferRequest request{false, true, false, false, false};
    QVERIFY(m_store->dm->StartTransfer(request));
    // The first run has only just begun, so the same request must now be refused and not queued or
    // started beside it.
    QVERIFY(!m_store->dm->StartTransfer(request));
    // The macro keeps the event loop going while it waits, so queued signals are delivered. A
    // plain sleep would hold them back.
    QTRY_VERIFY_WITH_TIMEOUT(!m_store->dm->isTransferRunning(), 60000);
    // With the certificate declined there was no login, and the message is still on the server.
    QCOMPARE(m_env.listMessages(user->name)->size(), 1);
    // This waits as well, because the last status can still be in the event queue when
    // isTransferRunning() already says no.
    QTRY_VERIFY(codes.contains(TransferStatus::RunEnded));
    QVERIFY(codes.contains(TransferStatus::Error));
    // Once the first run has ended, the data module must accept a new one. The failure before it
    // may not block the start.
    QVERIFY(m_store->dm->StartTransfer(request));
    QTRY_VERIFY_WITH_TIMEOUT(!m_store->dm->isTransferRunning(), 60000);
    // Declining a certificate is not a cancel, and a hand-off used for two runs must not be left
    // in that state.
    QVERIFY(!handOff->isCancelled());
}

void tst_sendreceivemail::abortEndsThePreviewWaitAndTheRunGoesOn()
{
    const auto first = m_env.addUser(QStringLiteral("abortfirst"));
    const auto second = m_env.addUser(QStringLiteral("abortsecond"));
    QVERIFY(first && second);
    QVERIFY(m_env.putMessage(first->name, testMessage("stays")));
    QVERIFY(m_env.putMessage(second->name, testMessage("arrives")));
    account(QStringLiteral("A"), QStringLiteral("IMAP"), *first, SecurityMode::Tls, m_env.port("imaps"));
    account(QStringLiteral("B"), QStringLiteral("POP3"), *second, SecurityMode::Tls, m_env.port("pop3s"));
    TSendReceiveMail::Options o = options(false, true);
    o.PreviewBeforeDownload = true;
    int previews = 0;
    const QList<Status> statuses = run(o, [&](TransferHandOff &handOff, TSendReceiveMail &) {
        // The counter tells the two accounts apart: the first preview belongs to "A" and is
        // aborted, the second belongs to "B" and is finished normally.
        connect(&handOff, &TransferHandOff::previewRequested, &handOff, [&] {
            // The first preview is never answered: the status window's Abort ends it.
            if (++previews == 1)
                handOff.abortTransfer();
            else
                handOff.finishPreview();
        }, Qt::DirectConnection);
    });
    // The second preview is the proof that Abort ended only the current account and not the whole
    // run.
    QCOMPARE(previews, 2);
    // The aborted account keeps its message on the server, while the message of the second is
    // stored and then deleted there.
    QCOMPARE(m_env.listMessages(first->name)->size(), 1);
    QCOMPARE(m_env.listMessages(second->name)->size(), 0);
    const QList<QByteArray> inbox = FolderFiles(*m_store->dm, RequiredFolderKind::Inbox);
    QCOMPARE(inbox.size(), 1);
    QVERIFY(inbox.first().contains("Subject: arrives"));
    // An abort by the user counts as a decision and leaves no error text.
    QVERIFY2(errors(statuses).isEmpty(), qPrintable(errors(statuses)));
}

void tst_sendreceivemail::progressOfALargeMessageIsMerged()
{
    const auto user = m_env.addUser(QStringLiteral("large"));
    QVERIFY(user);
    QByteArray large = "Subject: large\r\n\r\n";
    const QByteArray line = QByteArray(76, 'x') + "\r\n";
    // A line has 78 bytes and the header 18, so the loop ends after 268866 lines with 20971566
    // bytes, just over 20 MB.
    while (large.size() < 20 * 1024 * 1024)
        large += line;
    QVERIFY(m_env.putMessage(user->name, large));
    account(QStringLiteral("Home"), QStringLiteral("IMAP"), *user, SecurityMode::None, m_env.port("imap"));
    const QList<Status> statuses = run(options(false, true));
    QVERIFY2(errors(statuses).isEmpty(), qPrintable(errors(statuses)));
    // Blocks of 64 KB would give about 320 records for this message. A limit of 100 therefore
    // fails without merging and still leaves room for a slow machine.
    const qsizetype progress = std::count_if(statuses.begin(), statuses.end(), [](const Status &s) {
        return TransferStatus(s.code) == TransferStatus::BytesReceived;
    });
    // Unmerged, every 64 KB block of the 20 MB would be a signal to the main thread.
    QVERIFY2(progress < 100, qPrintable(QString::number(progress)));
    // The stored file may be longer only by the Received line, which is 33 bytes here. A block
    // lost or written twice would change the size.
    QCOMPARE(FolderFiles(*m_store->dm, RequiredFolderKind::Inbox).first().size(),
             large.size() + QByteArray("Received: KorvoMailAccount Home\r\n").size());
}

void tst_sendreceivemail::sendsToCcAndBccWithoutTheBccField()
{
    const auto sender = m_env.addUser(QStringLiteral("sendbcc"));
    QVERIFY(sender);
    // The recorder keeps messages by login name. Clearing them first makes the exact counts and
    // positions below hold even if an earlier run left some behind.
    m_env.clearSmtpMessages(sender->name);
    const korvo::test::TestUser carol = *sender;
    AccountRecord a = account(QStringLiteral("Out"), QStringLiteral("POP3"), carol, SecurityMode::Tls,
                               m_env.port("pop3s"));
    // The account is inactive, and yet mail queued for it has to go out. The SMTP login set here
    // is also what the recorder files the messages under.
    a.active = false;
    a.smtpAuthentication = true;
    a.smtpUsername = carol.name;
    a.smtpPassword = carol.password;
    PasswordProtector protector(m_store->profile().filePath(PasswordProtector::defaultKeyFileName()));
    saveAccount(m_store->dm->settingsConnection(), a, protector);
    QFile fixture(QStringLiteral(KORVO_TEST_DATA_DIR "/outgoing/folded-bcc.eml"));
    QVERIFY(fixture.open(QIODevice::ReadOnly));
    const QByteArray queued = fixture.readAll();
    const int outbox = m_store->dm->requiredFolderId(RequiredFolderKind::Outbox);
    // The account's id is stored with the message and tells the run which account to send it
    // through.
    m_store->dm->StoreMessage(queued, outbox, 0, a.id);

    const QList<Status> statuses = run(options(true, false));
    QVERIFY2(errors(statuses).isEmpty(), qPrintable(errors(statuses)));
    const QList<korvo::test::SmtpRecord> records = m_env.smtpMessages(sender->name);
    // One queued message goes out in three transactions, with its five addresses split into groups
    // of two, one and two.
    QCOMPARE(records.size(), 3);
    QCOMPARE(records.at(0).rcptTos, (QStringList{"bob@example.org", "carol@example.org"}));
    QCOMPARE(records.at(1).rcptTos, QStringList{"dave@example.org"});
    QCOMPARE(records.at(2).rcptTos, (QStringList{"eve@example.org", "mallory@example.org"}));
    for (const korvo::test::SmtpRecord &record : records) {
        QCOMPARE(record.authUser, carol.name);
        QCOMPARE(record.tls, QStringLiteral("starttls"));
        // All recipients get the same bytes, so no copy gives away that there were others.
        QCOMPARE(record.message, records.at(0).message);
        // eve is an envelope recipient of the third transaction, but her address must not appear
        // in the text anyone receives.
        QVERIFY(!record.message.contains("eve@"));
        QVERIFY(!record.message.toLower().contains("x-bcc"));
        // The dot was doubled for the SMTP transfer and must arrive single again.
        QVERIFY(record.message.contains("\r\n.dot line\r\n"));
    }
    // The message leaves the Outbox once all transactions are through, and Sent Items gets one
    // copy, not three.
    QCOMPARE(m_store->dm->folderMessages(outbox).size(), 0);
    QCOMPARE(FolderFiles(*m_store->dm, RequiredFolderKind::SentItems).size(), 1);
}

void tst_sendreceivemail::rejectedRecipientKeepsTheMessageQueued()
{
    const auto sender = m_env.addUser(QStringLiteral("sendreject"));
    QVERIFY(sender);
    m_env.clearSmtpMessages(sender->name);
    AccountRecord a = account(QStringLiteral("Out"), QStringLiteral("POP3"), *sender, SecurityMode::Tls,
                               m_env.port("pop3s"));
    a.active = false;
    a.smtpAuthentication = true;
    a.smtpUsername = sender->name;
    a.smtpPassword = sender->password;
    PasswordProtector protector(m_store->profile().filePath(PasswordProtector::defaultKeyFileName()));
    saveAccount(m_store->dm->settingsConnection(), a, protector);
    const int outbox = m_store->dm->requiredFolderId(RequiredFolderKind::Outbox);
    // One recipient is fine and the server refuses the other, so the run meets the refusal after
    // RCPT has worked for bob.
    m_store->dm->StoreMessage("From: carol@example.org\r\nTo: bob@example.org, rejectme@example.org\r\nSubject: r\r\n\r\nx\r\n",
                       outbox, 0, a.id);
    const QList<Status> statuses = run(options(true, false));
    // The server's own reply code has to reach the user, as it is what explains the refusal.
    QVERIFY2(errors(statuses).contains(QLatin1String("550 5.1.1")), qPrintable(errors(statuses)));
    QCOMPARE(m_store->dm->folderMessages(outbox).size(), 1);
    // bob must not get the message either. It stays queued as a whole, and a later attempt would
    // otherwise bring him a second copy.
    QCOMPARE(m_env.smtpMessages(sender->name).size(), 0);
}

// Runs the tests with a QCoreApplication, so no display is needed, but there is an event loop for
// the queued signals.
QTEST_GUILESS_MAIN(tst_sendreceivemail)
#include "tst_sendreceivemail.moc"
