// Servers whose certificate no trusted CA vouches for: the test Dovecot and SMTP server reached
// without the test CA, so that only a pin lets a connection through.
#include "common/StoreFixture.h"
#include "common/TestEnv.h"
#include "common/TransferRun.h"

#include "mailflow/SendReceiveMail.h"
#include "store/DM.h"
#include "shell/SysVar.h"
#include "transport/AccountData.h"
#include "transport/AccountEditing.h"
#include "transport/AccountServerCheck.h"
#include "transport/CertificatePins.h"
#include "transport/PasswordProtector.h"
#include "transport/TransferHandOff.h"
#include "transport/ui/AccountPropsDialog.h"
#include "transport/ui/CertificatePrompt.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlQuery>
#include <QtTest>


using korvo::test::TestEnv;
using Status = korvo::test::TransferStatusRecord;

// The servers and their users in m_env last for the whole run, while m_store is a new profile for
// every test. The tests therefore start without pins, but messages left on a server stay there,
// which is why several tests add a user of their own.
class tst_certificatetrust : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void connectionPassesOnlyForItsPin_data();
    void connectionPassesOnlyForItsPin();
    void pinsArePerAccountAndServer();
    void earlierProfileGetsThePinTable();
    void runAsksAndRetriesOnce_data();
    void runAsksAndRetriesOnce();
    void sendingAsksForTheSmtpCertificate();
    void abortEndsTheQuestion();
    void serverCheckReportsTheCertificate();
    void testSettingsOffersTrust();
    void promptShowsTheCertificate();
    void promptAnswersTheHandOff_data();
    void promptAnswersTheHandOff();

private:
    QByteArray serverFingerprint() const;
    UntrustedCertificate shownCertificate();
    AccountRecord account(const QString &name, const QString &type, const korvo::test::TestUser &user);
    QList<Status> run(bool send, bool receive, const std::function<void(TransferHandOff &)> &prepare);

    TestEnv m_env;
    std::unique_ptr<StoreFixture> m_store;
};

void tst_certificatetrust::initTestCase()
{
    QVERIFY2(m_env.isValid(), qPrintable(m_env.errorString()));
    QVERIFY(!serverFingerprint().isEmpty());
}

void tst_certificatetrust::init()
{
    m_store = std::make_unique<StoreFixture>();
}

void tst_certificatetrust::cleanup()
{
    m_store.reset();
}

// Read from the file the servers use, not from what a connection saw.
QByteArray tst_certificatetrust::serverFingerprint() const
{
    // The server's file lies beside the CA's, with the server's own certificate first. The result
    // is the SHA-256 digest in lower-case hex, 64 characters, or empty if the file holds no
    // certificate.
    const QString path = QFileInfo(m_env.caFile()).dir().filePath(QStringLiteral("server.pem"));
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(path, QSsl::Pem);
    return certificates.isEmpty() ? QByteArray()
                                  : certificates.first().digest(QCryptographicHash::Sha256).toHex();
}

// Connects without the test CA and without a pin, so the opening has to fail and leave the refused
// certificate behind. An opening that succeeds or fails for another reason gives an empty record;
// several callers check its chain for that.
UntrustedCertificate tst_certificatetrust::shownCertificate()
{
    ConnectionSettings settings;
    settings.host = m_env.host();
    settings.port = m_env.port("imaps");
    settings.security = SecurityMode::Tls;
    settings.timeoutMs = 3000;
    MailConnection connection;
    if (connection.open(settings) || !connection.untrustedCertificate())
        return {};
    return *connection.untrustedCertificate();
}

// Builds an account for the given user and stores it, so the returned record carries the ID of its
// row. Incoming mail uses TLS from the start, outgoing mail STARTTLS, and the same login serves
// both.
AccountRecord tst_certificatetrust::account(const QString &name, const QString &type,
                                             const korvo::test::TestUser &user)
{
    AccountRecord a;
    a.name = name;
    a.serverType = type;
    a.pop3 = m_env.host();
    a.pop3Account = user.name;
    a.pop3Password = user.password;
    a.incomingSecurity = SecurityMode::Tls;
    a.incomingPort = m_env.port(type == QLatin1String("IMAP") ? "imaps" : "pop3s");
    a.smtp = m_env.host();
    a.outgoingSecurity = SecurityMode::StartTls;
    a.outgoingPort = m_env.port(QStringLiteral("smtp"));
    a.smtpAuthentication = true;
    a.smtpUsername = user.name;
    a.smtpPassword = user.password;
    a.userMailAddress = QStringLiteral("carol@example.org");
    // Must be the key file that run() names, or the worker could not decrypt the passwords.
    PasswordProtector protector(m_store->profile().filePath(PasswordProtector::defaultKeyFileName()));
    saveAccount(m_store->dm->settingsConnection(), a, protector);
    return a;
}

// Runs one transfer to its end and returns the statuses it reported. prepare gets the hand-off
// before the worker starts, so a test's connections are in place when the first question comes.
QList<Status> tst_certificatetrust::run(bool send, bool receive, const std::function<void(TransferHandOff &)> &prepare)
{
    TSendReceiveMail::Options options;
    options.DoSend = send;
    options.DoReceive = receive;
    options.keyFilePath = m_store->profile().filePath(PasswordProtector::defaultKeyFileName());
    options.timeoutMs = 3000;
    auto handOff = std::make_shared<TransferHandOff>();
    TSendReceiveMail worker(*m_store->dm, std::move(options), handOff, nullptr);
    if (prepare)
        prepare(*handOff);
    return korvo::test::runTransfer(worker);
}

// Three things must agree for a pin to count: host, in any case, port and fingerprint. The last
// three rows each spoil one of them.
void tst_certificatetrust::connectionPassesOnlyForItsPin_data()
{
    QTest::addColumn<QString>("pinHost");
    QTest::addColumn<int>("pinPort");
    QTest::addColumn<bool>("otherFingerprint");
    QTest::addColumn<bool>("passes");
    const QString host = m_env.host();
    const int port = m_env.port("imaps");
    QTest::newRow("no pin") << QString() << 0 << false << false;
    QTest::newRow("pinned") << host << port << false << true;
    QTest::newRow("host in capitals") << host.toUpper() << port << false << true;
    QTest::newRow("another certificate pinned") << host << port << true << false;
    QTest::newRow("pinned for another host") << QStringLiteral("mail.example.org") << port << false << false;
    QTest::newRow("pinned for another port") << host << int(m_env.port("pop3s")) << false << false;
}

void tst_certificatetrust::connectionPassesOnlyForItsPin()
{
    QFETCH(QString, pinHost);
    QFETCH(int, pinPort);
    QFETCH(bool, otherFingerprint);
    QFETCH(bool, passes);
    ConnectionSettings settings;
    settings.host = m_env.host();
    settings.port = m_env.port("imaps");
    settings.security = SecurityMode::Tls;
    settings.timeoutMs = 3000;
    if (!pinHost.isEmpty()) {
        // Sixty-four times the letter a has the form of a SHA-256 fingerprint but is not the
        // server's.
        const QByteArray fingerprint = otherFingerprint ? QByteArray(64, 'a') : serverFingerprint();
        settings.pinnedCertificates.append({pinHost, quint16(pinPort), fingerprint});
    }
    MailConnection connection;
    QCOMPARE(connection.open(settings), passes);
    if (passes) {
        QVERIFY(connection.isEncrypted());
        QVERIFY(!connection.untrustedCertificate());
        // Reads the IMAP greeting to show that data flows over the pinned connection.
        QByteArray greeting;
        QVERIFY(connection.readLine(greeting));
        QVERIFY(greeting.startsWith("* OK"));
        return;
    }
    QVERIFY(connection.errorText().startsWith(QLatin1String("TLS handshake failed")));
    const UntrustedCertificate *shown = connection.untrustedCertificate();
    QVERIFY(shown);
    // The refusal hands over the certificate that the user is to judge, and it must be the one
    // from the server's file.
    QCOMPARE(shown->fingerprint(), serverFingerprint());
    QCOMPARE(shown->host, m_env.host());
    QCOMPARE(shown->port, m_env.port("imaps"));
    QVERIFY(!shown->problems.isEmpty());
    // The next open starts afresh.
    settings.extraCaCertificates = m_env.caCertificates();
    // A pin that does not fit may still be in the settings; the CA alone is enough, and the
    // earlier refusal is forgotten.
    QVERIFY2(connection.open(settings), qPrintable(connection.errorText()));
    QVERIFY(!connection.untrustedCertificate());
}

void tst_certificatetrust::pinsArePerAccountAndServer()
{
    const UntrustedCertificate certificate = shownCertificate();
    QVERIFY(!certificate.chain.isEmpty());
    QSqlDatabase db = m_store->dm->settingsConnection();
    saveCertificatePin(db, QStringLiteral("Home"), certificate);
    UntrustedCertificate other = certificate;
    // Another port makes it another server, so the account gets a second pin for the same
    // certificate.
    other.port = 1;
    saveCertificatePin(db, QStringLiteral("Home"), other);

    // Loaded under HOME although saved under Home: account names match without regard to case.
    const QList<CertificatePin> pins = loadCertificatePins(db, QStringLiteral("HOME"));
    QCOMPARE(pins.size(), 2);
    QVERIFY(loadCertificatePins(db, QStringLiteral("Work")).isEmpty());
    // Trusting again for the same server replaces the pin, it does not add one.
    saveCertificatePin(db, QStringLiteral("home"), certificate);
    QCOMPARE(loadCertificatePins(db, QStringLiteral("Home")).size(), 2);
    // A hostile account name is data, nothing more.
    const QString odd = QStringLiteral("x'); DROP TABLE \"CertificatePins\"; --");
    saveCertificatePin(db, odd, certificate);
    // The name comes back as it was saved, and the table with the other pins is still there.
    QCOMPARE(loadCertificatePins(db, odd).size(), 1);
    QCOMPARE(loadCertificatePins(db, QStringLiteral("Home")).size(), 2);
    // A deleted account takes its pins along; a later one of the same name asks anew.
    const AccountRecord home = account(QStringLiteral("HOME"), QStringLiteral("POP3"), m_env.users().first());
    // The pins were saved without any account row, so one has to be made first to be deleted. It
    // is called HOME, and the pins saved as Home go with it.
    deleteAccount(db, home.id);
    QVERIFY(loadCertificatePins(db, QStringLiteral("Home")).isEmpty());
    QCOMPARE(loadCertificatePins(db, odd).size(), 1);
}

void tst_certificatetrust::earlierProfileGetsThePinTable()
{
    {
        // The block ends the query before the store is reopened, so no statement holds the old
        // connection.
        QSqlQuery q(m_store->dm->settingsConnection());
        QVERIFY(q.exec(QStringLiteral("DROP TABLE \"CertificatePins\"")));
    }
    // Opening the profile must create the missing table again; without it the pin could not be
    // saved.
    m_store->reopen();
    const UntrustedCertificate certificate = shownCertificate();
    saveCertificatePin(m_store->dm->settingsConnection(), QStringLiteral("Home"), certificate);
    QCOMPARE(loadCertificatePins(m_store->dm->settingsConnection(), QStringLiteral("Home")).size(), 1);
}

// stalePin puts a pin of a different certificate for the same server into the profile first; the
// run must ask then as well.
void tst_certificatetrust::runAsksAndRetriesOnce_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("trust");
    QTest::addColumn<bool>("stalePin");
    QTest::newRow("POP3 trusted") << "POP3" << true << false;
    QTest::newRow("IMAP trusted") << "IMAP" << true << false;
    QTest::newRow("POP3 cancelled") << "POP3" << false << false;
    QTest::newRow("IMAP cancelled") << "IMAP" << false << false;
    QTest::newRow("changed certificate trusted") << "POP3" << true << true;
    QTest::newRow("changed certificate cancelled") << "IMAP" << false << true;
}

// Runs a transfer against a server that is not trusted and answers the question by the row. Trust
// must save the pin and let the same run fetch the message; a refusal must leave mailbox, inbox
// and pins as they were.
void tst_certificatetrust::runAsksAndRetriesOnce()
{
    QFETCH(QString, type);
    QFETCH(bool, trust);
    QFETCH(bool, stalePin);
    // A user for each row keeps the mailboxes apart: POP3 with trust and no stale pin gives
    // pinpop310.
    const auto user = m_env.addUser(QStringLiteral("pin") + type.toLower() + QString::number(trust)
                                    + QString::number(stalePin));
    QVERIFY(user);
    QVERIFY(m_env.putMessage(user->name, "From: a@example.org\r\nSubject: pinned\r\n\r\nbody\r\n"));
    const AccountRecord a = account(QStringLiteral("Home"), type, *user);
    // A pin of another certificate for the same server, as after the server's certificate changed.
    UntrustedCertificate stale = shownCertificate();
    // shownCertificate() asks the IMAP port, so the port is set to that of the account; otherwise
    // the POP3 row would pin a different server.
    stale.port = quint16(a.incomingPort);
    // The CA's own certificate serves as the different one: it is real but has another
    // fingerprint.
    stale.chain = {QSslCertificate::fromPath(m_env.caFile()).value(0)};
    if (stalePin)
        saveCertificatePin(m_store->dm->settingsConnection(), a.name, stale);

    QList<UntrustedCertificate> asked;
    QStringList askedAccounts;
    QList<Status> statuses = run(false, true, [&](TransferHandOff &handOff) {
        // With a direct connection the answer is given in the thread that asks, while the signal
        // is still being sent, so no event loop has to deliver it.
        connect(&handOff, &TransferHandOff::certificateTrustRequested, &handOff,
                [&, trust](const QString &name, const UntrustedCertificate &certificate) {
                    askedAccounts << name;
                    asked << certificate;
                    handOff.answerCertificateTrust(trust);
                }, Qt::DirectConnection);
    });
    // One entry means one question, so the run asks again neither after a refusal nor on the
    // second attempt after Trust.
    QCOMPARE(askedAccounts, QStringList{"Home"});
    QCOMPARE(asked.first().fingerprint(), serverFingerprint());
    QCOMPARE(asked.first().host, m_env.host());
    QCOMPARE(asked.first().port, quint16(a.incomingPort));
    const QStringList errors = korvo::test::errorTexts(statuses);
    const QList<CertificatePin> pins = loadCertificatePins(m_store->dm->settingsConnection(), a.name);
    if (!trust) {
        QVERIFY(errors.join(' ').contains(QLatin1String("TLS handshake failed")));
        QVERIFY(!statuses.isEmpty() && TransferStatus(statuses.last().code) == TransferStatus::RunEnded);
        QCOMPARE(m_env.listMessages(user->name)->size(), 1);
        QCOMPARE(korvo::test::FolderFiles(*m_store->dm, RequiredFolderKind::Inbox).size(), 0);
        // Cancel saves nothing and removes nothing, so an old pin stays with its old fingerprint.
        QCOMPARE(pins.size(), stalePin ? 1 : 0);
        if (stalePin)
            QCOMPARE(pins.first().fingerprint, stale.fingerprint());
        return;
    }
    // One pin also in the row with the stale one: the new fingerprint took its place.
    QCOMPARE(pins.size(), 1);
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(" | ")));
    QCOMPARE(korvo::test::FolderFiles(*m_store->dm, RequiredFolderKind::Inbox).size(), 1);
    QCOMPARE(m_env.listMessages(user->name)->size(), 0);
    QCOMPARE(pins.first().fingerprint, serverFingerprint());

    // The pin holds: the next run connects without asking.
    QVERIFY(m_env.putMessage(user->name, "From: a@example.org\r\nSubject: again\r\n\r\nbody\r\n"));
    asked.clear();
    statuses = run(false, true, [&](TransferHandOff &handOff) {
        connect(&handOff, &TransferHandOff::certificateTrustRequested, &handOff,
                [&](const QString &, const UntrustedCertificate &certificate) {
                    // The answer that follows refuses on purpose, so an unwanted question would
                    // also show up as an error.
                    asked << certificate;
                    handOff.answerCertificateTrust(false);
                }, Qt::DirectConnection);
    });
    QVERIFY(asked.isEmpty());
    QVERIFY2(korvo::test::errorTexts(statuses).isEmpty(), qPrintable(korvo::test::errorTexts(statuses).join(" | ")));
    QCOMPARE(korvo::test::FolderFiles(*m_store->dm, RequiredFolderKind::Inbox).size(), 2);
}

void tst_certificatetrust::sendingAsksForTheSmtpCertificate()
{
    const auto sender = m_env.addUser(QStringLiteral("pinsend"));
    QVERIFY(sender);
    // Drops records already held for this sender, so the count below is this message's alone.
    m_env.clearSmtpMessages(sender->name);
    AccountRecord a = account(QStringLiteral("Out"), QStringLiteral("POP3"), *sender);
    const int outbox = m_store->dm->requiredFolderId(RequiredFolderKind::Outbox);
    m_store->dm->StoreMessage("From: carol@example.org\r\nTo: bob@example.org\r\nSubject: out\r\n\r\nbody\r\n", outbox, 0,
                       a.id);

    QList<quint16> askedPorts;
    const QList<Status> statuses = run(true, false, [&](TransferHandOff &handOff) {
        connect(&handOff, &TransferHandOff::certificateTrustRequested, &handOff,
                [&](const QString &, const UntrustedCertificate &certificate) {
                    askedPorts << certificate.port;
                    handOff.answerCertificateTrust(true);
                }, Qt::DirectConnection);
    });
    // Receiving is off, so the POP3 server is not contacted and the single question is about the
    // SMTP port.
    QCOMPARE(askedPorts, QList<quint16>{m_env.port("smtp")});
    QVERIFY2(korvo::test::errorTexts(statuses).isEmpty(), qPrintable(korvo::test::errorTexts(statuses).join(" | ")));
    const QList<korvo::test::SmtpRecord> records = m_env.smtpMessages(sender->name);
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.first().tls, QStringLiteral("starttls"));
    QCOMPARE(m_store->dm->folderMessages(outbox).size(), 0);
}

// Aborts from inside the question without ever answering it. The run must still come to its end,
// ask no second time, save no pin and leave the message on the server.
void tst_certificatetrust::abortEndsTheQuestion()
{
    const auto user = m_env.addUser(QStringLiteral("pinabort"));
    QVERIFY(user);
    QVERIFY(m_env.putMessage(user->name, "From: a@example.org\r\nSubject: kept\r\n\r\nbody\r\n"));
    const AccountRecord a = account(QStringLiteral("Home"), QStringLiteral("POP3"), *user);
    int asked = 0;
    const QList<Status> statuses = run(false, true, [&](TransferHandOff &handOff) {
        connect(&handOff, &TransferHandOff::certificateTrustRequested, &handOff,
                [&](const QString &, const UntrustedCertificate &) {
                    ++asked;
                    handOff.abortTransfer();
                }, Qt::DirectConnection);
    });
    QCOMPARE(asked, 1);
    QCOMPARE(statuses.last().code, int(TransferStatus::RunEnded));
    QVERIFY(loadCertificatePins(m_store->dm->settingsConnection(), a.name).isEmpty());
    QCOMPARE(m_env.listMessages(user->name)->size(), 1);
}

void tst_certificatetrust::serverCheckReportsTheCertificate()
{
    const korvo::test::TestUser user = m_env.users().first();
    const AccountRecord a = account(QStringLiteral("Check"), QStringLiteral("IMAP"), user);
    std::atomic<bool> abort{false};
    AccountServerCheck check = checkAccountServers(a, Settings(), {}, &abort);
    for (const ServerCheckResult *result : {&check.incoming, &check.outgoing}) {
        QVERIFY(!result->ok);
        QVERIFY(result->untrusted);
        QCOMPARE(result->untrusted->fingerprint(), serverFingerprint());
        // The text must show the fingerprint in its readable form, so that the user can compare
        // it.
        QVERIFY2(result->text.contains(fingerprintText(serverFingerprint())), qPrintable(result->text));
    }
    saveCertificatePin(m_store->dm->settingsConnection(), a.name, *check.incoming.untrusted);
    // Two pins, since incoming and outgoing server differ in port even though they show the same
    // certificate.
    saveCertificatePin(m_store->dm->settingsConnection(), a.name, *check.outgoing.untrusted);
    check = checkAccountServers(a, Settings(), {}, &abort, loadCertificatePins(m_store->dm->settingsConnection(), a.name));
    QVERIFY2(check.incoming.ok, qPrintable(check.incoming.text));
    QVERIFY2(check.outgoing.ok, qPrintable(check.outgoing.text));
}

// Fills in a new account and presses the test button without pressing OK. Trusting the certificate
// must save the pins under the typed name even so, and the test must go on to log in.
void tst_certificatetrust::testSettingsOffersTrust()
{
    const korvo::test::TestUser user = m_env.users().first();
    Settings settings;
    AccountWindowContext context;
    context.settings = &settings;
    context.database = [this] { return m_store->dm->settingsConnection(); };
    TfrmAccountProps props(context, -1);
    props.show();
    auto type = [&props](const char *edit, const QString &text) {
        auto *line = props.findChild<QLineEdit *>(QLatin1String(edit));
        line->setFocus();
        QTest::keyClicks(line, text);
    };
    // Chosen first, because a change of type also sets the port, which is typed in below.
    props.findChild<QComboBox *>(QStringLiteral("cbServerType"))->setCurrentIndex(1);
    type("edAccountName", QStringLiteral("Tested"));
    type("edPOPServer", m_env.host());
    auto *port = props.findChild<QSpinBox *>(QStringLiteral("edInPort"));
    port->setFocus();
    port->selectAll();
    QTest::keyClicks(port, QString::number(m_env.port("imaps")));
    type("edPOPAccount", user.name);
    type("edPOPPassword", user.password);
    type("edSMTPServer", QStringLiteral("%1:%2").arg(m_env.host()).arg(m_env.port(QStringLiteral("smtp"))));
    auto *outSecurity = props.findChild<QComboBox *>(QStringLiteral("cbOutSecurity"));
    outSecurity->setCurrentIndex(outSecurity->findData(int(SecurityMode::StartTls)));

    // Both servers show the same certificate: one question, answered with Trust.
    QStringList fingerprints;
    QTimer poll;
    // The timer keeps running after the first dialog, so a second question would add a second
    // fingerprint and fail the comparison below.
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *dialog = qobject_cast<TfrmCertificatePrompt *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        fingerprints << dialog->findChild<QLabel *>(QStringLiteral("lblFingerprint"))->text();
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("btnTrust")), Qt::LeftButton);
    });
    poll.start(20);
    QTest::mouseClick(props.findChild<QPushButton *>(QStringLiteral("btnTestSettings")), Qt::LeftButton);
    auto *result = props.findChild<QLabel *>(QStringLiteral("lblTestResult"));
    QTRY_VERIFY_WITH_TIMEOUT(result->text().contains(QLatin1String("Outgoing mail server: connected")), 30000);
    QVERIFY2(result->text().contains(QLatin1String("Incoming mail server: connected and logged in")),
             qPrintable(result->text()));
    QCOMPARE(fingerprints, QStringList{fingerprintText(serverFingerprint())});
    // One answer, two pins: the IMAP and the SMTP port count as separate servers.
    QCOMPARE(loadCertificatePins(m_store->dm->settingsConnection(), QStringLiteral("Tested")).size(), 2);
}

void tst_certificatetrust::promptShowsTheCertificate()
{
    UntrustedCertificate certificate = shownCertificate();
    QVERIFY(!certificate.chain.isEmpty());
    // Names from the server are shown as they are, never as markup.
    TfrmCertificatePrompt prompt(QStringLiteral("<b>Home</b>"), certificate);
    prompt.show();
    QVERIFY(QTest::qWaitForWindowExposed(&prompt));
    // A missing label yields a text that names it, which makes a failed comparison readable and
    // avoids a null pointer.
    auto text = [&](const char *name) {
        auto *label = prompt.findChild<QLabel *>(QLatin1String(name));
        return label ? label->text() : QStringLiteral("(missing %1)").arg(QLatin1String(name));
    };
    QCOMPARE(text("lblFingerprint"), fingerprintText(serverFingerprint()));
    // 32 bytes as two hex digits each make 64 characters, and 31 separators between them bring it
    // to 95.
    QCOMPARE(text("lblFingerprint").size(), 95);
    QCOMPARE(text("lblHost"), m_env.host());
    QVERIFY(text("lblSubject").contains(QLatin1String("localhost")));
    QVERIFY(text("lblIssuer").contains(QLatin1String("KorvoMail Test CA")));
    QVERIFY(!text("lblValidFrom").isEmpty());
    QVERIFY(!text("lblValidTo").isEmpty());
    QVERIFY(text("lblCaption").contains(QLatin1String("<b>Home</b>")));
    // Qt guesses the format of a label's text by default, so markup in an account or certificate
    // name could be rendered unless plain text is set. Labels without a name are left out.
    for (QLabel *label : prompt.findChildren<QLabel *>())
        if (!label->objectName().isEmpty())
            QCOMPARE(label->textFormat(), Qt::PlainText);
    QVERIFY(prompt.findChild<QPushButton *>("btnTrust"));
    QVERIFY(prompt.findChild<QPushButton *>("btnCancel"));
    // Enter alone never trusts.
    QTest::keyClick(&prompt, Qt::Key_Return);
    QCOMPARE(prompt.result(), int(QDialog::Rejected));

    // Saves a picture of the prompt if the variable names a directory; without it this part is
    // skipped. The prompt is shown again because the Return key may have closed it.
    const QString shots = qEnvironmentVariable("KORVO_CERTIFICATE_SHOTS");
    if (!shots.isEmpty()) {
        prompt.show();
        QVERIFY(QTest::qWaitForWindowExposed(&prompt));
        QVERIFY(prompt.grab().save(QDir(shots).filePath(QStringLiteral("frmCertificatePrompt.png"))));
    }
}

void tst_certificatetrust::promptAnswersTheHandOff_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("trusted");
    QTest::newRow("trust") << "btnTrust" << true;
    QTest::newRow("cancel") << "btnCancel" << false;
}

// The question is asked in a worker thread while the dialog opens in the main one, so the test
// covers the way across and back.
void tst_certificatetrust::promptAnswersTheHandOff()
{
    QFETCH(QString, button);
    QFETCH(bool, trusted);
    const UntrustedCertificate certificate = shownCertificate();
    QVERIFY(!certificate.chain.isEmpty());
    QWidget main;
    TransferHandOff handOff;
    connectCertificatePrompt(handOff, &main);

    QString fingerprint;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *dialog = qobject_cast<TfrmCertificatePrompt *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        poll.stop();
        fingerprint = dialog->findChild<QLabel *>(QStringLiteral("lblFingerprint"))->text();
        QTest::mouseClick(dialog->findChild<QPushButton *>(button), Qt::LeftButton);
    });
    poll.start(20);

    // Starts as the opposite of what is expected, so a question left without an answer fails the
    // test.
    bool result = !trusted;
    // askCertificateTrust() blocks its caller until there is an answer. In the main thread it
    // would stop the event loop that has to show the dialog.
    QThread *worker = QThread::create([&] { result = handOff.askCertificateTrust(QStringLiteral("Home"), certificate); });
    worker->start();
    // Waiting here runs the main event loop. The thread must have finished before it is deleted
    // and before result is read, which it writes.
    QTRY_VERIFY_WITH_TIMEOUT(worker->isFinished(), 10000);
    delete worker;
    QCOMPARE(result, trusted);
    QCOMPARE(fingerprint, fingerprintText(serverFingerprint()));
}

QTEST_MAIN(tst_certificatetrust)
#include "tst_certificatetrust.moc"
