/*
 * Runs checkAccountServers against a test mail environment, by a direct call and through the
 * button of the account dialog, and looks at the result for each direction. The incoming and
 * outgoing servers are judged separately, each with an ok flag and a text for the user. The
 * environment is one member shared by the tests and is verified once before them. The last test
 * uses a local port without a listener instead.
 */
#include "common/TestEnv.h"
#include "shell/SysVar.h"
#include "transport/AccountEditing.h"
#include "transport/AccountServerCheck.h"
#include "transport/ui/AccountPropsDialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>

#include <QComboBox>
#include <QtTest>

// "Test settings" against the test Dovecot and SMTP server.
class tst_accountservercheck : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void check_data();
    void check();
    void testSettingsButtonOfTheDialog();
    void closedPortIsRefused();

private:
    korvo::test::TestEnv m_env;
};

void tst_accountservercheck::initTestCase()
{
    // A failure here makes Qt Test skip the test functions, so they can rely on a valid
    // environment.
    QVERIFY2(m_env.isValid(), qPrintable(m_env.errorString()));
}

void tst_accountservercheck::check_data()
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
    // The password is right but the test CA is not passed on, so the text must name the
    // certificate and not the login.
    QTest::newRow("certificate not trusted") << "IMAP" << tls << "imaps" << false << false << false << "not trusted";
}

void tst_accountservercheck::check()
{
    QFETCH(QString, type);
    QFETCH(int, security);
    QFETCH(QString, portName);
    QFETCH(bool, wrongPassword);
    QFETCH(bool, trustTestCa);
    QFETCH(bool, incomingOk);
    QFETCH(QString, incomingWords);
    const korvo::test::TestUser user = m_env.users().first();
    AccountRecord account = newAccountRecord();
    account.serverType = type;
    account.pop3 = m_env.host();
    account.pop3Account = user.name;
    account.pop3Password = wrongPassword ? user.password + QStringLiteral("x") : user.password;
    account.incomingSecurity = SecurityMode(security);
    account.incomingPort = m_env.port(portName);
    // The outgoing side is the same in each row, so a wrong incoming password must not spoil its
    // result.
    account.smtp = m_env.host();
    account.outgoingSecurity = SecurityMode::StartTls;
    account.outgoingPort = m_env.port(QStringLiteral("smtp"));
    // Stays false, so the check is not cut short. Only its address is passed, so it has to outlive
    // the call.
    const std::atomic<bool> abort = false;
    const AccountServerCheck result = checkAccountServers(
        account, Settings(), trustTestCa ? m_env.caCertificates() : QList<QSslCertificate>(), &abort);
    QVERIFY(result.incoming.tested);
    QCOMPARE(result.incoming.ok, incomingOk);
    QVERIFY2(result.incoming.text.contains(incomingWords), qPrintable(result.incoming.text));
    // The outgoing connection uses STARTTLS and needs the test CA as well, so success is required
    // only when the CA was passed.
    if (trustTestCa)
        QVERIFY2(result.outgoing.ok, qPrintable(result.outgoing.text));
}

void tst_accountservercheck::testSettingsButtonOfTheDialog()
{
    const korvo::test::TestUser user = m_env.users().first();
    Settings settings;
    // No incoming port is entered in the dialog below, so the test server's port has to come from
    // these settings.
    settings.Network_IMAP.Port = m_env.port(QStringLiteral("imap"));
    AccountWindowContext context;
    context.settings = &settings;
    context.extraCaCertificates = m_env.caCertificates();
    TfrmAccountProps props(context, -1);
    props.show();
    // Key presses make a line edit emit textEdited, which setText does not. The first argument
    // must be the object name of a line edit in the dialog.
    auto type = [&props](const char *edit, const QString &text) {
        auto *line = props.findChild<QLineEdit *>(QLatin1String(edit));
        line->setFocus();
        QTest::keyClicks(line, text);
    };
    props.findChild<QComboBox *>(QStringLiteral("cbServerType"))->setCurrentIndex(1);
    auto *security = props.findChild<QComboBox *>(QStringLiteral("cbInSecurity"));
    security->setCurrentIndex(security->findData(int(SecurityMode::StartTls)));
    type("edPOPServer", m_env.host());
    type("edPOPAccount", user.name);
    type("edPOPPassword", QStringLiteral("wrong-") + user.password);
    // Host and port go into the one server field as host:port, and the port must reach the
    // outgoing connection.
    type("edSMTPServer", QStringLiteral("%1:%2").arg(m_env.host()).arg(m_env.port(QStringLiteral("smtp"))));
    auto *outSecurity = props.findChild<QComboBox *>(QStringLiteral("cbOutSecurity"));
    outSecurity->setCurrentIndex(outSecurity->findData(int(SecurityMode::StartTls)));
    QTest::mouseClick(props.findChild<QPushButton *>(QStringLiteral("btnTestSettings")), Qt::LeftButton);
    auto *result = props.findChild<QLabel *>(QStringLiteral("lblTestResult"));
    // The macro keeps processing events while it waits, so the dialog can go on working, for at
    // most 30 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(result->text().contains(QLatin1String("Outgoing")), 30000);
    QVERIFY2(result->text().contains(QLatin1String("Incoming mail server: the server refused the login")),
             qPrintable(result->text()));
    QVERIFY2(result->text().contains(QLatin1String("Outgoing mail server: connected")), qPrintable(result->text()));
}

void tst_accountservercheck::closedPortIsRefused()
{
    // A port that was just free: nothing listens there.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    // The port must be read before close, as a QTcpServer that is not listening reports 0.
    const quint16 port = probe.serverPort();
    probe.close();
    AccountRecord account = newAccountRecord();
    account.pop3 = QStringLiteral("127.0.0.1");
    account.incomingPort = port;
    account.smtp = QStringLiteral("127.0.0.1");
    account.outgoingPort = port;
    const std::atomic<bool> abort = false;
    const AccountServerCheck result = checkAccountServers(account, Settings(), {}, &abort);
    QVERIFY(!result.incoming.ok);
    // No account name or password is set: the refusal comes while connecting, before a login could
    // matter.
    QVERIFY2(result.incoming.text.contains(QStringLiteral("refused the connection on port %1").arg(port)),
             qPrintable(result.incoming.text));
    QVERIFY(!result.outgoing.ok);
    QVERIFY2(result.outgoing.text.startsWith(QLatin1String("Outgoing mail server: ")), qPrintable(result.outgoing.text));
}

// The dialog needs an application object with widget support, which the guiless main does not
// create.
QTEST_MAIN(tst_accountservercheck)
#include "tst_accountservercheck.moc"
