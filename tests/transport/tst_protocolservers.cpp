// The protocol clients against the real loopback servers of testenv/.
#include "common/TestEnv.h"

#include "transport/ImapClient.h"
#include "transport/Pop3Client.h"
#include "transport/SmtpClient.h"

#include <QBuffer>
#include <QUuid>
#include <QtTest>

using korvo::test::TestEnv;

// A typical test here takes one port and security mode, puts mail into the server with m_env, runs
// a client through a whole session and then asks m_env what the server holds. The client's own
// view is thus checked against a second source. The servers behind m_env serve all rows, so pop3()
// and imap() add a user per mode, and smtpWithAuth() finds its message by a unique subject.
class tst_protocolservers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pop3_data();
    void pop3();
    void imap_data();
    void imap();
    void untrustedCertificateIsRefused_data();
    void untrustedCertificateIsRefused();
    void smtpWithAuth_data();
    void smtpWithAuth();

private:
    ConnectionSettings settings(const QString &portName, SecurityMode mode) const;
    void addSecurityRows(const QString &plainPort, const QString &tlsPort);

    TestEnv m_env;
};

void tst_protocolservers::initTestCase()
{
    // When initTestCase() fails, Qt Test runs none of the test functions, so a missing server is
    // reported once and not as a row of broken logins.
    QVERIFY2(m_env.isValid(), qPrintable(m_env.errorString()));
}

ConnectionSettings tst_protocolservers::settings(const QString &portName, SecurityMode mode) const
{
    ConnectionSettings settings;
    settings.host = m_env.host();
    settings.port = m_env.port(portName);
    settings.security = mode;
    // The servers' certificates are checked against this list. With an empty one the TLS handshake
    // fails, which untrustedCertificateIsRefused() uses.
    settings.extraCaCertificates = m_env.caCertificates();
    settings.timeoutMs = 10000;
    return settings;
}

// The plain port serves two rows, since a STARTTLS session begins in plain text on the same port
// and is upgraded there. The mode travels as an int and is cast back to SecurityMode in the test.
void tst_protocolservers::addSecurityRows(const QString &plainPort, const QString &tlsPort)
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<int>("mode");
    QTest::newRow("plain") << plainPort << int(SecurityMode::None);
    QTest::newRow("STARTTLS") << plainPort << int(SecurityMode::StartTls);
    QTest::newRow("TLS") << tlsPort << int(SecurityMode::Tls);
}

void tst_protocolservers::pop3_data()
{
    addSecurityRows(QStringLiteral("pop3"), QStringLiteral("pop3s"));
}

void tst_protocolservers::pop3()
{
    QFETCH(QString, port);
    QFETCH(int, mode);
    // The mode in the name gives each row its own mailbox, so the count of exactly one message
    // below holds whatever the other rows did.
    const auto user = m_env.addUser(QStringLiteral("pop3") + QString::number(mode));
    QVERIFY2(user, qPrintable(m_env.errorString()));
    // The body begins with a dot. POP3 doubles such a dot on the wire, so the comparison after
    // retrieve() also shows that the client takes the extra one away.
    const QByteArray message = "Subject: pop3 test\r\nFrom: a@example.org\r\n\r\n.dot line\r\nbody\r\n";
    QVERIFY2(m_env.putMessage(user->name, message), qPrintable(m_env.errorString()));

    Pop3Client client(settings(port, SecurityMode(mode)));
    QVERIFY2(client.open(user->name, user->password), qPrintable(client.errorText()));
    // Encryption is expected for STARTTLS as well as for TLS, so a client that went on in plain
    // text after a failed upgrade would not pass.
    QCOMPARE(client.connection().isEncrypted(), mode != int(SecurityMode::None));
    QList<Pop3ListEntry> entries;
    QVERIFY2(client.list(entries), qPrintable(client.errorText()));
    QCOMPARE(entries.size(), 1);
    QHash<int, QByteArray> ids;
    QVERIFY(client.uidl(ids));
    // The hash is keyed by message number. value(1) gives an empty array for a missing key, so
    // this one check covers both a missing and an empty id.
    QVERIFY(!ids.value(1).isEmpty());
    QBuffer header;
    header.open(QIODevice::WriteOnly);
    QVERIFY(client.top(1, &header, 100000));
    // The header ends with its blank line, and not a byte of the body may follow.
    QCOMPARE(header.data(), QByteArray("Subject: pop3 test\r\nFrom: a@example.org\r\n\r\n"));
    QBuffer whole;
    whole.open(QIODevice::WriteOnly);
    QVERIFY(client.retrieve(1, &whole));
    QCOMPARE(whole.data(), message);
    bool deleted = false;
    // The flag starts as false, so a callback that is never called fails the test just like one
    // that reports an error.
    QVERIFY(client.deleAll({1}, [&](qsizetype, bool ok) { deleted = ok; }));
    QVERIFY(deleted);
    QVERIFY(client.quit());
    // A POP3 server removes messages marked with DELE only when the session ends with QUIT, so the
    // mailbox can be counted only after quit().
    QCOMPARE(m_env.listMessages(user->name)->size(), 0);
}

void tst_protocolservers::imap_data()
{
    addSecurityRows(QStringLiteral("imap"), QStringLiteral("imaps"));
}

void tst_protocolservers::imap()
{
    QFETCH(QString, port);
    QFETCH(int, mode);
    const auto user = m_env.addUser(QStringLiteral("imap") + QString::number(mode));
    QVERIFY2(user, qPrintable(m_env.errorString()));
    // The helper script hands the name to the server as it is, so it gets the wire form: a server
    // that holds the message under the name we select shows that the encoding is right.
    const QString mailbox = QString::fromUtf8("Entwürfe & \"Mehr\"");
    // The name has a letter outside ASCII, an ampersand, which IMAP names write as "&-", and
    // quotation marks, which need escaping in a quoted string. select() gets the readable name and
    // has to do all of this itself.
    const QString wireName = QString::fromLatin1(encodeImapMailboxName(mailbox));
    const QByteArray first = "Subject: one\r\n\r\nfirst\r\n";
    const QByteArray second = "Subject: two\r\n\r\nsecond\r\n";
    QVERIFY2(m_env.putMessage(user->name, first, wireName), qPrintable(m_env.errorString()));
    const auto secondUid = m_env.putMessage(user->name, second, wireName);
    QVERIFY(secondUid);

    ImapClient client(settings(port, SecurityMode(mode)));
    QVERIFY2(client.login(user->name, user->password), qPrintable(client.errorText()));
    QCOMPARE(client.connection().isEncrypted(), mode != int(SecurityMode::None));
    ImapMailboxState state;
    QVERIFY2(client.select(mailbox, state), qPrintable(client.errorText()));
    QCOMPARE(state.exists, 2);
    // IMAP does not allow a UIDVALIDITY of zero, so zero would mean that the value was not read
    // from the reply.
    QVERIFY(state.uidValidity != 0);
    QList<ImapMessageInfo> messages;
    QVERIFY(client.listMessages(messages));
    QCOMPARE(messages.size(), 2);
    // The messages must come in the order they were added, and the uid must be the one the helper
    // got from the server.
    QCOMPARE(qint64(messages.at(1).uid), *secondUid);
    QCOMPARE(messages.at(1).size, second.size());
    QBuffer header;
    header.open(QIODevice::WriteOnly);
    QVERIFY(client.fetchHeader(messages.at(1).uid, &header, 100000));
    QCOMPARE(header.data(), QByteArray("Subject: two\r\n\r\n"));
    QBuffer whole;
    whole.open(QIODevice::WriteOnly);
    QVERIFY(client.fetchMessage(messages.at(1).uid, &whole, true));
    QCOMPARE(whole.data(), second);
    bool marked = false;
    client.markDeleted({messages.at(0).uid}, [&](qsizetype, bool ok) { marked = ok; });
    QVERIFY(marked);
    // Closing the mailbox removes the messages marked as deleted, so the listing after logout()
    // finds only the second one.
    QVERIFY(client.closeMailbox());
    client.logout();
    const auto left = m_env.listMessages(user->name, wireName);
    QVERIFY(left);
    QCOMPARE(left->size(), 1);
    QCOMPARE(left->at(0).uid, *secondUid);
    // The remaining message was fetched in full and must now count as read, although no step here
    // sets the flag by itself.
    QVERIFY(left->at(0).flags.contains(QStringLiteral("\\Seen")));
}

void tst_protocolservers::untrustedCertificateIsRefused_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<int>("mode");
    QTest::newRow("POP3 STARTTLS") << "pop3" << int(SecurityMode::StartTls);
    QTest::newRow("IMAP TLS") << "imaps" << int(SecurityMode::Tls);
}

void tst_protocolservers::untrustedCertificateIsRefused()
{
    QFETCH(QString, port);
    QFETCH(int, mode);
    ConnectionSettings untrusted = settings(port, SecurityMode(mode));
    // This is the only difference from settings that work, and alice's password is right, so the
    // certificate is the one reason left for a refusal.
    untrusted.extraCaCertificates.clear();
    const korvo::test::TestUser alice = m_env.user(QStringLiteral("alice"));
    if (port.startsWith(QLatin1String("pop3"))) {
        Pop3Client client(untrusted);
        QVERIFY(!client.open(alice.name, alice.password));
        // open() would also return false for a wrong password or a dead server, so the text has to
        // name the handshake.
        QVERIFY2(client.errorText().contains(QLatin1String("TLS handshake failed")), qPrintable(client.errorText()));
    } else {
        ImapClient client(untrusted);
        QVERIFY(!client.login(alice.name, alice.password));
        QVERIFY2(client.errorText().contains(QLatin1String("TLS handshake failed")), qPrintable(client.errorText()));
    }
}

void tst_protocolservers::smtpWithAuth_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<int>("mode");
    // The third column holds the word the SMTP recorder notes for the connection, and is compared
    // with the record at the end.
    QTest::addColumn<QString>("tls");
    QTest::newRow("STARTTLS") << "smtp" << int(SecurityMode::StartTls) << "starttls";
    QTest::newRow("STARTTLS required by the server") << "smtp_tls_required" << int(SecurityMode::StartTls) << "starttls";
    QTest::newRow("TLS") << "smtps" << int(SecurityMode::Tls) << "implicit";
}

void tst_protocolservers::smtpWithAuth()
{
    QFETCH(QString, port);
    QFETCH(int, mode);
    QFETCH(QString, tls);
    const korvo::test::TestUser carol = m_env.user(QStringLiteral("carol"));
    // Messages of other rows can be in the recorder's list too. The random subject picks out the
    // one sent here.
    const QString subject = QUuid::createUuid().toString(QUuid::WithoutBraces);
    SmtpClient client(settings(port, SecurityMode(mode)));
    QVERIFY2(client.login(carol.name, carol.password), qPrintable(client.lastReply()));
    QVERIFY(client.authMechanisms().contains(QStringLiteral("CRAM-MD5")));
    const QByteArray head = "Subject: " + subject.toLatin1() + "\r\n\r\n";
    QBuffer body;
    body.setData(".leading dot\r\nend");
    // QBuffer ignores setData() while it is open, so the content has to be set before this call.
    body.open(QIODevice::ReadOnly);
    // The announced size counts the bytes as given: 49 for the head with its 36-character subject
    // and 17 for the body make 66. A doubled dot or an added line end is not in it.
    QVERIFY(client.mailFrom("carol@example.org", head.size() + body.size()));
    QVERIFY(client.rcptTo("bob@example.org"));
    QVERIFY2(client.data(head, &body), qPrintable(client.lastReply()));
    client.quit();

    const QList<korvo::test::SmtpRecord> records = m_env.smtpMessages();
    const auto record = std::find_if(records.begin(), records.end(), [&](const korvo::test::SmtpRecord &r) {
        return r.message.contains(subject.toLatin1());
    });
    QVERIFY2(record != records.end(), qPrintable(QString::number(records.size()) + m_env.smtpSpool()));
    QCOMPARE(record->authUser, carol.name);
    QCOMPARE(record->tls, tls);
    QCOMPARE(record->rcptTos, QStringList{"bob@example.org"});
    // The leading dot arrives single again, and the body, which ends without a line break, has
    // been given one.
    QVERIFY2(record->message.endsWith("\r\n\r\n.leading dot\r\nend\r\n"), record->message.constData());
}

QTEST_GUILESS_MAIN(tst_protocolservers)
#include "tst_protocolservers.moc"
