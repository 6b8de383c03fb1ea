/*
 * Checks how account records are written to the settings database and read back: passwords are
 * protected in the table, readable again with the key, and server fields become connection
 * settings. Before each test, init makes a temporary directory with a new database and a protector
 * whose key file lies beside it. The tests save or insert a row, look at the raw column through
 * storedField, then load the row and compare. Some load through a second protector, which has to
 * get the key from disk.
 */
#include "shell/SysVar.h"
#include "store/StoreDatabase.h"
#include "store/StoreSchema.h"
#include "transport/AccountData.h"
#include "transport/PasswordProtector.h"

#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

class tst_accountdata : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void passwordsAreProtectedAtRest_data();
    void passwordsAreProtectedAtRest();
    void plainPasswordIsReadThenProtectedAtNextSave();
    void lostKeyMakesThePasswordUnreadable();
    void olderRowsConnectWithoutTls();

private:
    QString storedField(int id, const QString &field);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<StoreDatabase> m_db;
    std::unique_ptr<PasswordProtector> m_protector;
};

void tst_accountdata::initTestCase()
{
    // No keyring on the bus (there is no bus): the key stays in the key file, as on a machine
    // without a desktop keyring.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/korvo-test-bus");
}

void tst_accountdata::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    CreateSettingsDatabase(m_dir->path());
    m_db = std::make_unique<StoreDatabase>(m_dir->filePath(QLatin1String(StoreSchema::SettingsDatabaseFile)));
    m_protector = std::make_unique<PasswordProtector>(m_dir->filePath(PasswordProtector::defaultKeyFileName()));
}

void tst_accountdata::cleanup()
{
    // The database is closed here, before the next init replaces m_dir and so deletes the
    // directory that holds its file.
    m_db->closeAll();
    m_db.reset();
}

// Reads a column without going through loadAccount, so protected text is seen as stored. A missing
// row gives "<no row>" and cannot pass for an empty password. The field must be a column of
// Accounts, as it is put into the statement unchanged.
QString tst_accountdata::storedField(int id, const QString &field)
{
    QSqlQuery q(m_db->connection());
    q.exec(QStringLiteral("SELECT \"%1\" FROM \"Accounts\" WHERE \"ID\" = %2").arg(field).arg(id));
    return q.next() ? q.value(0).toString() : QStringLiteral("<no row>");
}

void tst_accountdata::passwordsAreProtectedAtRest_data()
{
    QTest::addColumn<bool>("keep");
    QTest::addColumn<QString>("password");
    // A non-ASCII letter, a blank, a quote, a backslash and a percent sign must come back
    // unchanged.
    QTest::newRow("kept") << true << QString::fromUtf8("pä ss\"\\%");
    QTest::newRow("not kept") << false << QStringLiteral("secret");
}

void tst_accountdata::passwordsAreProtectedAtRest()
{
    QFETCH(bool, keep);
    QFETCH(QString, password);
    AccountRecord account;
    account.name = QStringLiteral("Home");
    account.pop3Password = password;
    account.pop3KeepPassword = keep;
    account.smtpAuthentication = true;
    account.smtpPassword = QStringLiteral("smtp-secret");
    account.incomingSecurity = SecurityMode::StartTls;
    account.incomingPort = 1110;
    saveAccount(m_db->connection(), account, *m_protector);
    QVERIFY(account.id > 0);

    const QString stored = storedField(account.id, QStringLiteral("POP3Password"));
    // With keep, the column holds text marked kv1: without the readable password; without it,
    // nothing is stored. The SMTP password does not depend on this flag and is protected in both
    // rows.
    if (keep) {
        QVERIFY(stored.startsWith(QLatin1String("kv1:")));
        QVERIFY(!stored.contains(password));
    } else {
        QVERIFY(stored.isEmpty());
    }
    QVERIFY(!storedField(account.id, QStringLiteral("SMTPPassword")).contains(QLatin1String("smtp-secret")));
    QFile key(m_dir->filePath(PasswordProtector::defaultKeyFileName()));
    QVERIFY(key.exists());
    QVERIFY(m_protector->keyringProblem().isEmpty());
    // The mask leaves only the bits of group and others: mode 0600 gives none and passes, 0640
    // would leave ReadGroup and fail.
    QCOMPARE(key.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
             QFile::Permissions());

    PasswordProtector fresh(m_dir->filePath(PasswordProtector::defaultKeyFileName()));
    const auto loaded = loadAccount(m_db->connection(), account.id, fresh);
    QVERIFY(loaded);
    QCOMPARE(loaded->pop3Password, keep ? password : QString());
    QCOMPARE(loaded->smtpPassword, QStringLiteral("smtp-secret"));
    QCOMPARE(loaded->incomingSecurity, SecurityMode::StartTls);
    QCOMPARE(loaded->incomingPort, 1110);
    QVERIFY(!loaded->hasPlainPassword);
}

void tst_accountdata::plainPasswordIsReadThenProtectedAtNextSave()
{
    QSqlQuery q(m_db->connection());
    // Written by SQL, this password has no kv1: marker. Loading returns it as it stands and sets
    // hasPlainPassword; the save below replaces it with the protected form.
    QVERIFY(q.exec(QStringLiteral("INSERT INTO \"Accounts\" (\"Name\", \"POP3Password\", \"POP3KeepPassword\") "
                                  "VALUES ('Old', 'kept plain', 1)")));
    auto account = loadAccount(m_db->connection(), q.lastInsertId().toInt(), *m_protector);
    QVERIFY(account);
    QCOMPARE(account->pop3Password, QStringLiteral("kept plain"));
    QVERIFY(account->hasPlainPassword);
    saveAccount(m_db->connection(), *account, *m_protector);
    QVERIFY(storedField(account->id, QStringLiteral("POP3Password")).startsWith(QLatin1String("kv1:")));
    QCOMPARE(loadAccount(m_db->connection(), account->id, *m_protector)->pop3Password, QStringLiteral("kept plain"));
}

void tst_accountdata::lostKeyMakesThePasswordUnreadable()
{
    AccountRecord account;
    account.name = QStringLiteral("Home");
    account.pop3Password = QStringLiteral("secret");
    saveAccount(m_db->connection(), account, *m_protector);
    QVERIFY(QFile::remove(m_dir->filePath(PasswordProtector::defaultKeyFileName())));
    // A new protector cannot have the key in memory, so the stored text can no longer be read. The
    // account still loads, with the flag set and the password empty.
    PasswordProtector fresh(m_dir->filePath(PasswordProtector::defaultKeyFileName()));
    const auto loaded = loadAccount(m_db->connection(), account.id, fresh);
    QVERIFY(loaded->pop3PasswordUnreadable);
    QVERIFY(loaded->pop3Password.isEmpty());
}

// The row names no security mode and no incoming port: the mode is read as None and the port comes
// from the settings, here 1143. The outgoing port is split off the server text, so
// "smtp.example.org:2525" gives the host smtp.example.org and port 2525.
void tst_accountdata::olderRowsConnectWithoutTls()
{
    QSqlQuery q(m_db->connection());
    QVERIFY(q.exec(QStringLiteral("INSERT INTO \"Accounts\" (\"Name\", \"ServerType\", \"POP3\", \"SMTP\") "
                                  "VALUES ('Old', 'IMAP', 'imap.example.org', 'smtp.example.org:2525')")));
    const auto account = loadAccount(m_db->connection(), q.lastInsertId().toInt(), *m_protector);
    Settings settings;
    settings.Network_IMAP.Port = 1143;
    const ConnectionSettings in = incomingConnection(*account, settings);
    QCOMPARE(in.security, SecurityMode::None);
    QCOMPARE(in.port, 1143);
    const ConnectionSettings out = outgoingConnection(*account, settings);
    QCOMPARE(out.host, QStringLiteral("smtp.example.org"));
    QCOMPARE(out.port, 2525);
    QCOMPARE(AccountRecord().incomingSecurity, SecurityMode::Tls);
}

QTEST_GUILESS_MAIN(tst_accountdata)
#include "tst_accountdata.moc"
