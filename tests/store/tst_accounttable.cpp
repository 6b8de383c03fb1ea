// The Accounts table's rows through the store alone: passwords reach the table only as the
// cipher's protected form, and the sending side reads accounts without their passwords.
#include "store/StoreAccounts.h"
#include "store/StoreDatabase.h"
#include "store/StoreSchema.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Protects by wrapping the text, and counts what it was asked to reveal.
class WrappingCipher : public PasswordCipher
{
public:
    QString protect(const QString &password) override
    {
        // An empty password stays empty instead of becoming "sealed[]", so a field without a
        // password still compares equal to QString().
        return password.isEmpty() ? QString() : QStringLiteral("sealed[") + password + u']';
    }
    std::optional<QString> reveal(const QString &stored) override
    {
        // Counted before the early returns, so a call counts even when the text was plain or
        // cannot be opened.
        ++reveals;
        if (!isStoredProtected(stored))
            return stored;
        // The one sealed text that cannot be opened. It gives nullopt, which a caller can tell
        // from an empty password.
        if (stored == QLatin1String("sealed[damaged]"))
            return std::nullopt;
        // "sealed[" is 7 characters and "]" one more: "sealed[pop-secret]" has 18, so mid(7, 10)
        // gives "pop-secret". isStoredProtected() has already required both ends, so the size is
        // at least 8 and the length cannot be negative.
        return stored.mid(7, stored.size() - 8);
    }
    bool isStoredProtected(const QString &stored) const override
    {
        return stored.startsWith(QLatin1String("sealed[")) && stored.endsWith(u']');
    }

    int reveals = 0;
};

} // namespace

// Qt Test runs init() and cleanup() around each data row as well as each plain test, so the "kept"
// and "not kept" rows both begin with an empty Accounts table.
class TestAccountTable : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void passwordsAreStoredProtected_data();
    void passwordsAreStoredProtected();
    void unreadablePasswordIsMarked();
    void sendingSideReadsNoPasswords();

private:
    // Reads the raw column without the cipher, so a test sees what really lies in the table.
    QString storedField(int id, const QString &field);
    AccountRecord saved(const QString &name, const QString &pop3Password, bool keep);

    // Declared before m_db and so destroyed after it: the directory outlives the database opened
    // in it.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<StoreDatabase> m_db;
    WrappingCipher m_cipher;
};

void TestAccountTable::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    CreateSettingsDatabase(m_dir->path());
    m_db = std::make_unique<StoreDatabase>(m_dir->filePath(QLatin1String(StoreSchema::SettingsDatabaseFile)));
    // The cipher is a plain member that lives through all the tests, so its count has to be put
    // back by hand.
    m_cipher.reveals = 0;
}

void TestAccountTable::cleanup()
{
    m_db->closeAll();
    m_db.reset();
}

QString TestAccountTable::storedField(int id, const QString &field)
{
    QSqlQuery q(m_db->connection());
    // A column name cannot be bound as a value, so it goes into the text; the ID is bound. A
    // missing row yields "<no row>", which cannot be mistaken for an empty field.
    q.prepare(QStringLiteral("SELECT \"%1\" FROM \"Accounts\" WHERE \"ID\" = ?").arg(field));
    q.addBindValue(id);
    q.exec();
    return q.next() ? q.value(0).toString() : QStringLiteral("<no row>");
}

AccountRecord TestAccountTable::saved(const QString &name, const QString &pop3Password, bool keep)
{
    AccountRecord account;
    account.name = name;
    account.userName = QStringLiteral("Carol");
    account.userOrganization = QStringLiteral("Example Org");
    account.userMailAddress = QStringLiteral("carol@example.org");
    account.pop3Password = pop3Password;
    account.pop3KeepPassword = keep;
    account.smtpAuthentication = true;
    account.smtpPassword = QStringLiteral("smtp-secret");
    // saveAccount() fills in the new row's ID in this record, which is why the record is returned
    // and not just the ID.
    saveAccount(m_db->connection(), account, m_cipher);
    return account;
}

void TestAccountTable::passwordsAreStoredProtected_data()
{
    QTest::addColumn<bool>("keep");
    QTest::addColumn<QString>("stored");
    QTest::newRow("kept") << true << QStringLiteral("sealed[pop-secret]");
    // The password is given here too, but a record that does not keep it must leave the field
    // empty.
    QTest::newRow("not kept") << false << QString();
}

void TestAccountTable::passwordsAreStoredProtected()
{
    QFETCH(bool, keep);
    QFETCH(QString, stored);
    AccountRecord account = saved(QStringLiteral("Home"), QStringLiteral("pop-secret"), keep);
    QVERIFY(account.id > 0);
    QCOMPARE(storedField(account.id, QStringLiteral("POP3Password")), stored);
    QCOMPARE(storedField(account.id, QStringLiteral("SMTPPassword")), QStringLiteral("sealed[smtp-secret]"));

    // Saving again updates the one row and protects anew.
    account.smtpPassword = QStringLiteral("changed");
    // The record now carries the ID from the first save, so this is an update and the count stays
    // 1.
    saveAccount(m_db->connection(), account, m_cipher);
    QCOMPARE(countAccounts(m_db->connection()), 1);
    QCOMPARE(storedField(account.id, QStringLiteral("SMTPPassword")), QStringLiteral("sealed[changed]"));

    const std::optional<AccountRecord> loaded = loadAccount(m_db->connection(), account.id, m_cipher);
    QVERIFY(loaded);
    QCOMPARE(loaded->pop3Password, keep ? QStringLiteral("pop-secret") : QString());
    QCOMPARE(loaded->smtpPassword, QStringLiteral("changed"));
    QVERIFY(!loaded->hasPlainPassword);
    QVERIFY(!loaded->pop3PasswordUnreadable);
}

void TestAccountTable::unreadablePasswordIsMarked()
{
    // "damaged" is stored as "sealed[damaged]", the text reveal() refuses. The SMTP password of
    // the same row stays readable, so the mark must be set per password and not per account.
    const AccountRecord account = saved(QStringLiteral("Home"), QStringLiteral("damaged"), true);
    const QList<AccountRecord> loaded = LoadAccounts(m_db->connection(), m_cipher);
    QCOMPARE(loaded.size(), 1);
    QCOMPARE(loaded.first().id, account.id);
    QVERIFY(loaded.first().pop3PasswordUnreadable);
    QVERIFY(loaded.first().pop3Password.isEmpty());
    QVERIFY(!loaded.first().smtpPasswordUnreadable);
    QCOMPARE(loaded.first().smtpPassword, QStringLiteral("smtp-secret"));
}

void TestAccountTable::sendingSideReadsNoPasswords()
{
    const AccountRecord home = saved(QStringLiteral("Home"), QStringLiteral("pop-secret"), true);
    const std::optional<AccountRecord> found = FindMailAccount(m_db->connection(), home.id, -1);
    const std::optional<AccountRecord> named = accountByName(m_db->connection(), QStringLiteral("Home"));
    for (const std::optional<AccountRecord> &account : {found, named}) {
        QVERIFY(account);
        QCOMPARE(account->id, home.id);
        QCOMPARE(account->userName, QStringLiteral("Carol"));
        QCOMPARE(account->userOrganization, QStringLiteral("Example Org"));
        QCOMPARE(account->userMailAddress, QStringLiteral("carol@example.org"));
        QVERIFY(account->pop3Password.isEmpty());
        QVERIFY(account->smtpPassword.isEmpty());
    }
    // protect() does not count, so the save above leaves this at 0 and a single reveal() by either
    // lookup would show.
    QCOMPARE(m_cipher.reveals, 0);
}

QTEST_GUILESS_MAIN(TestAccountTable)
#include "tst_accounttable.moc"
