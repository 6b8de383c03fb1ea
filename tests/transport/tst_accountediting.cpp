/*
 * Checks the rules for editing accounts: which names and SMTP logins are accepted, when the port
 * follows the security mode, which account is the default, and how server errors are worded. The
 * rule functions are called directly, without a window or a server. Tests that need stored
 * accounts write them through add or insertWizardAccount and read them back with loadAccountList.
 * Qt Test runs init and cleanup around each data row, so accounts added for one row are gone in
 * the next.
 */
#include "shell/SysVar.h"
#include "store/StoreDatabase.h"
#include "store/StoreSchema.h"
#include "transport/AccountEditing.h"
#include "transport/AccountServerCheck.h"
#include "transport/PasswordProtector.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

class tst_accountediting : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void propsChecks_data();
    void propsChecks();
    void wizardNameCheck_data();
    void wizardNameCheck();
    void httpMailAddress_data();
    void httpMailAddress();
    void portFollowsSecurity_data();
    void portFollowsSecurity();
    void lostDialUpEntryOpensAsLan();
    void firstWizardAccountBecomesDefault();
    void defaultMarksAndDelete();
    void serverFailureInPlainWords_data();
    void serverFailureInPlainWords();

private:
    int add(const QString &name);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<StoreDatabase> m_db;
    std::unique_ptr<PasswordProtector> m_protector;
};

void tst_accountediting::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    CreateSettingsDatabase(m_dir->path());
    m_db = std::make_unique<StoreDatabase>(m_dir->filePath(QLatin1String(StoreSchema::SettingsDatabaseFile)));
    m_protector = std::make_unique<PasswordProtector>(m_dir->filePath(PasswordProtector::defaultKeyFileName()));
}

void tst_accountediting::cleanup()
{
    m_db->closeAll();
    m_db.reset();
}

// Stores an account with the defaults of a new one and the given name, and returns the ID that
// saveAccount put into the record.
int tst_accountediting::add(const QString &name)
{
    AccountRecord account = newAccountRecord();
    account.name = name;
    saveAccount(m_db->connection(), account, *m_protector);
    return account.id;
}

// Each row is checked against the stored accounts Work and Holiday. An empty message means that
// the record is accepted.
void tst_accountediting::propsChecks_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("existing");   // the record is the account "Work" itself
    QTest::addColumn<bool>("auth");
    QTest::addColumn<QString>("smtpUser");
    QTest::addColumn<QString>("smtpPassword");
    QTest::addColumn<QString>("message");
    const QString authMessage =
        QStringLiteral("If SMTP server requires authentication,\nUsername and Password must be provided");
    QTest::newRow("new account") << "Home" << false << false << "" << "" << "";
    QTest::newRow("blank name") << "   " << false << false << "" << "" << "Account name is missing";
    QTest::newRow("name of another account in other case")
        << "HOLIDAY" << false << false << "" << "" << "There is allready an account with name \"HOLIDAY\"";
    // The message quotes the name trimmed but in the case typed: "  holiday " is reported as
    // "holiday", not as the stored "Holiday".
    QTest::newRow("name with blanks around it is trimmed")
        << "  holiday " << false << false << "" << "" << "There is allready an account with name \"holiday\"";
    // The record carries the ID of Work, so its own row does not count as a clash. The next row
    // shows that the name of a different account still does.
    QTest::newRow("own name in other case") << "WORK" << true << false << "" << "" << "";
    QTest::newRow("existing renamed to another's name")
        << "Holiday" << true << false << "" << "" << "There is allready an account with name \"Holiday\"";
    QTest::newRow("auth with user and password") << "Home" << false << true << "me" << "pw" << "";
    QTest::newRow("auth without password") << "Home" << false << true << "me" << "" << authMessage;
    QTest::newRow("auth without user") << "Home" << false << true << "" << "pw" << authMessage;
    // Both the name and the login are incomplete here; the expected message shows that the name is
    // checked first and that one problem is reported at a time.
    QTest::newRow("name checked before auth") << "" << false << true << "" << "" << "Account name is missing";
    QTest::newRow("user and password kept without auth") << "Home" << false << false << "me" << "" << "";
}

void tst_accountediting::propsChecks()
{
    QFETCH(QString, name);
    QFETCH(bool, existing);
    QFETCH(bool, auth);
    QFETCH(QString, smtpUser);
    QFETCH(QString, smtpPassword);
    QFETCH(QString, message);
    const int work = add(QStringLiteral("Work"));
    add(QStringLiteral("Holiday"));
    AccountRecord account = newAccountRecord();
    // ID 0 matches no stored row, so a new record has to differ from both stored names.
    account.id = existing ? work : 0;
    account.name = name;
    account.smtpAuthentication = auth;
    account.smtpUsername = smtpUser;
    account.smtpPassword = smtpPassword;
    QCOMPARE(checkAccountProps(account, loadAccountList(m_db->connection())), message);
}

void tst_accountediting::wizardNameCheck_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("refused");
    QTest::newRow("free") << "Home" << false;
    QTest::newRow("same name") << "Work" << true;
    // The name is compared trimmed and without regard to case, so " wORK " equals "Work".
    QTest::newRow("other case and blanks") << " wORK " << true;
}

void tst_accountediting::wizardNameCheck()
{
    QFETCH(QString, name);
    QFETCH(bool, refused);
    add(QStringLiteral("Work"));
    // Takes only the name, unlike checkAccountProps: a wizard account is new and has no row of its
    // own to leave out.
    QCOMPARE(checkWizardAccountName(name, loadAccountList(m_db->connection())),
             refused ? QStringLiteral("There is allready an account with this name") : QString());
}

void tst_accountediting::httpMailAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("httpMail");
    QTest::newRow("service address") << "me@hotmail.com" << true;
    QTest::newRow("in capitals") << "ME@HOTMAIL.COM" << true;
    QTest::newRow("other domain") << "me@example.org" << false;
    // The address ends in hotmail.com, but its domain is a different one. Comparing the end of the
    // text without the @ would accept it.
    QTest::newRow("domain only as a suffix of another") << "me@nothotmail.com" << false;
    QTest::newRow("empty") << "" << false;
}

void tst_accountediting::httpMailAddress()
{
    QFETCH(QString, address);
    QFETCH(bool, httpMail);
    QCOMPARE(isHttpMailAddress(address, QLatin1String(DefaultHttpMailDomain)), httpMail);
}

// The port moves only when it is unset or still the usual one for the old mode. POP3 from TLS to
// STARTTLS: 995 is the TLS port, so it becomes 110. IMAP on 10993 is not on 993, so the typed port
// is left alone.
void tst_accountediting::portFollowsSecurity_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("incoming");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("expected");
    const int none = int(SecurityMode::None), startTls = int(SecurityMode::StartTls), tls = int(SecurityMode::Tls);
    QTest::newRow("POP3 TLS to STARTTLS") << "POP3" << true << tls << startTls << 995 << 110;
    QTest::newRow("POP3 none to TLS") << "POP3" << true << none << tls << 110 << 995;
    QTest::newRow("IMAP STARTTLS to TLS") << "IMAP" << true << startTls << tls << 143 << 993;
    // The type names the incoming server. With incoming false the SMTP ports apply, so 465 becomes
    // 25 although the type is POP3.
    QTest::newRow("SMTP TLS to STARTTLS") << "POP3" << false << tls << startTls << 465 << 25;
    QTest::newRow("typed port stays") << "IMAP" << true << tls << none << 10993 << 10993;
    QTest::newRow("no port yet") << "IMAP" << true << tls << startTls << 0 << 143;
}

void tst_accountediting::portFollowsSecurity()
{
    QFETCH(QString, type);
    QFETCH(bool, incoming);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, port);
    QFETCH(int, expected);
    const Settings settings;
    QCOMPARE(portAfterSecurityChange(port, type, incoming ? AccountDirection::Incoming : AccountDirection::Outgoing,
                                     SecurityMode(from), SecurityMode(to), settings),
             expected);
}

// A connection name that is not in the list of entries falls back to the LAN marker; one that is
// in the list is kept. connectionCaption turns the marker into readable text.
void tst_accountediting::lostDialUpEntryOpensAsLan()
{
    QCOMPARE(resolveConnection(QStringLiteral("Old modem"), {}), QStringLiteral("###LAN###"));
    QCOMPARE(resolveConnection(QStringLiteral("Modem"), {QStringLiteral("Modem")}), QStringLiteral("Modem"));
    QCOMPARE(connectionCaption(QStringLiteral("###LAN###")), QStringLiteral("LAN"));
}

void tst_accountediting::firstWizardAccountBecomesDefault()
{
    AccountRecord first = newAccountRecord();
    first.name = QStringLiteral("First");
    insertWizardAccount(m_db->connection(), first, *m_protector);
    AccountRecord second = newAccountRecord();
    second.name = QStringLiteral("Second");
    insertWizardAccount(m_db->connection(), second, *m_protector);

    const QList<AccountListRow> rows = loadAccountList(m_db->connection());
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].name, QStringLiteral("First"));
    // The first account went into an empty table and got the default mark; the second must not
    // take it over.
    QVERIFY(rows[0].isDefault);
    QVERIFY(!rows[1].isDefault);
    QCOMPARE(loadAccount(m_db->connection(), first.id, *m_protector)->incomingSecurity, SecurityMode::Tls);
}

void tst_accountediting::defaultMarksAndDelete()
{
    const int a = add(QStringLiteral("A"));
    const int b = add(QStringLiteral("B"));
    // The last value of each row is the default mark: A is written without it, B with it.
    writeDefaultMarks(m_db->connection(), {{a, QStringLiteral("A"), true, {}, false}, {b, QStringLiteral("B"), true, {}, true}});
    QList<AccountListRow> rows = loadAccountList(m_db->connection());
    QVERIFY(!rows[0].isDefault);
    QVERIFY(rows[1].isDefault);

    deleteAccount(m_db->connection(), b);
    rows = loadAccountList(m_db->connection());
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].id, a);
}

void tst_accountediting::serverFailureInPlainWords_data()
{
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("words");
    QTest::newRow("name not found") << "Host not found" << "was not found";
    QTest::newRow("refused") << "Connection refused" << "refused the connection on port 995";
    QTest::newRow("time-out") << "Connection timed out" << "did not answer in time";
    // This row and the next both begin with "TLS handshake failed", so the words after it decide:
    // an issuer that cannot be found is a matter of trust, while other text gives the general
    // message with the host name.
    QTest::newRow("certificate")
        << "TLS handshake failed: The issuer certificate of a locally looked up certificate could not be found"
        << "is not trusted";
    QTest::newRow("other handshake failure") << "TLS handshake failed: Unsupported protocol"
                                             << "secure connection to \"mail.example.org\" failed";
    QTest::newRow("no STARTTLS (SMTP)") << "The SMTP server does not offer STARTTLS" << "offers no STARTTLS";
    QTest::newRow("no STARTTLS (IMAP)") << "The IMAP server refused STARTTLS" << "offers no STARTTLS";
    // The three protocols word a refused login differently, yet the user must get the same phrase
    // for each.
    QTest::newRow("POP3 login") << "-ERR [AUTH] Authentication failed." << "refused the login";
    QTest::newRow("IMAP login") << "NO [AUTHENTICATIONFAILED] Authentication failed." << "refused the login";
    QTest::newRow("SMTP login") << "535 5.7.8 Error: authentication failed" << "refused the login";
    QTest::newRow("aborted") << "Aborted" << "aborted";
}

void tst_accountediting::serverFailureInPlainWords()
{
    QFETCH(QString, error);
    QFETCH(QString, words);
    // The host and port given here are the ones the expected phrases quote, such as port 995 for a
    // refused connection. Only a part of the text is compared, so the rest of the wording may
    // change.
    const QString text = describeServerFailure(error, QStringLiteral("mail.example.org"), 995);
    QVERIFY2(text.contains(words), qPrintable(text));
}

QTEST_GUILESS_MAIN(tst_accountediting)
#include "tst_accountediting.moc"
