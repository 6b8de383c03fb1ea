#include "common/TestEnv.h"
#include "shell/SysVar.h"
#include "transport/AccountEditing.h"
#include "transport/AccountServerCheck.h"

#include <QtTest>

// "Test settings" against the test Dovecot and SMTP server.
class AccountServerCheckTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void check_data();
    void check();

private:
    korvo::test::TestEnv m_env;
};

void AccountServerCheckTest::initTestCase()
{
    QVERIFY2(m_env.isValid(), qPrintable(m_env.errorString()));
}

void AccountServerCheckTest::check_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("security");
    QTest::addColumn<QString>("portName");
    QTest::addColumn<bool>("wrongPassword");
    QTest::addColumn<bool>("trustTestCa");
    QTest::addColumn<bool>("incomingOk");
    QTest::addColumn<QString>("incomingWords");
    const int tls = int(SecurityMode::Tls), startTls = int(SecurityMode::StartTls);
    QTest::newRow("IMAP over TLS") << "IMAP" << tls << "imaps" << false << true << true << "logged in";
    QTest::newRow("POP3 with STARTTLS") << "POP3" << startTls << "pop3" << false << true << true << "logged in";
    QTest::newRow("IMAP wrong password") << "IMAP" << tls << "imaps" << true << true << false << "refused the login";
    QTest::newRow("POP3 wrong password") << "POP3" << tls << "pop3s" << true << true << false << "refused the login";
    QTest::newRow("certificate not trusted") << "IMAP" << tls << "imaps" << false << false << false << "not trusted";
}

void AccountServerCheckTest::check()
{
    QFETCH(QString, type);
    QFETCH(int, security);
    QFETCH(QString, portName);
    QFETCH(bool, wrongPassword);
    QFETCH(bool, trustTestCa);
    QFETCH(bool, incomingOk);
    QFETCH(QString, incomingWords);
    const korvo::test::TestUser user = m_env.users().first();
    TAccountRecord account = NewAccountRecord();
    account.serverType = type;
    account.pop3 = m_env.host();
    account.pop3Account = user.name;
    account.pop3Password = wrongPassword ? user.password + QStringLiteral("x") : user.password;
    account.incomingSecurity = SecurityMode(security);
    account.incomingPort = m_env.port(portName);
    account.smtp = m_env.host();
    account.outgoingSecurity = SecurityMode::StartTls;
    account.outgoingPort = m_env.port(QStringLiteral("smtp"));
    const std::atomic<bool> abort = false;
    const AccountServerCheck result = CheckAccountServers(
        account, Settings(), trustTestCa ? m_env.caCertificates() : QList<QSslCertificate>(), &abort);
    QVERIFY(result.incoming.tested);
    QCOMPARE(result.incoming.ok, incomingOk);
    QVERIFY2(result.incoming.text.contains(incomingWords), qPrintable(result.incoming.text));
    if (trustTestCa)
        QVERIFY2(result.outgoing.ok, qPrintable(result.outgoing.text));
}

QTEST_GUILESS_MAIN(AccountServerCheckTest)
#include "AccountServerCheckTest.moc"
