#include "common/TestEnv.h"
#include "compose/MessageBuilder.h"
#include "transport/OutgoingMessage.h"
#include "transport/SmtpClient.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

// Messages the builder makes, sent the way the sending pass sends a queued file (header
// without X-BCC, then the body streamed from the file) to the test SMTP server: they
// arrive byte for byte as queued, X-BCC aside, with every recipient once.
class TestSmtpDelivery : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void arrivesUnchanged_data();
    void arrivesUnchanged();

private:
    korvo::test::TestEnv m_env;
    QTemporaryDir m_dir;
};

void TestSmtpDelivery::initTestCase()
{
    QVERIFY2(m_env.isValid(), qPrintable(m_env.errorString()));
    QVERIFY(m_dir.isValid());
}

void TestSmtpDelivery::arrivesUnchanged_data()
{
    QTest::addColumn<QStringList>("to");
    QTest::addColumn<QStringList>("cc");
    QTest::addColumn<QStringList>("bcc");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("attachmentBytes");
    QTest::addColumn<bool>("html");

    QTest::newRow("plain") << QStringList{"bob@example.org"} << QStringList() << QStringList()
                           << "Hello\n.\n..two dots\nFrom here" << 0 << false;
    QTest::newRow("bcc recipients") << QStringList{"\"Bob, B.\" <bob@example.org>"} << QStringList{"carl@example.org"}
                                    << QStringList{"hidden1@example.org", QString::fromUtf8("Jörg <hidden2@example.org>")}
                                    << QString::fromUtf8("Grüße\n") << 0 << false;
    QTest::newRow("recipient in to and bcc") << QStringList{"bob@example.org"} << QStringList{"Bob <bob@example.org>"}
                                             << QStringList{"BOB@example.org", "dora@example.org"} << "x" << 0 << false;
    QTest::newRow("attachment") << QStringList{"bob@example.org"} << QStringList() << QStringList{"eve@example.org"}
                                << "see attached" << 200000 << false;
    QTest::newRow("html") << QStringList{"bob@example.org"} << QStringList() << QStringList()
                          << QString::fromUtf8("<p>\u20ac 5</p>") << 1000 << true;
}

void TestSmtpDelivery::arrivesUnchanged()
{
    QFETCH(QStringList, to);
    QFETCH(QStringList, cc);
    QFETCH(QStringList, bcc);
    QFETCH(QString, text);
    QFETCH(int, attachmentBytes);
    QFETCH(bool, html);

    const QString subject = QUuid::createUuid().toString(QUuid::WithoutBraces);
    std::vector<AttachmentFile> attachments;
    if (attachmentBytes > 0) {
        const QString path = m_dir.filePath(subject + ".pdf");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        for (int i = 0; i < attachmentBytes; ++i)
            file.putChar(char(i * 7));
        attachments.push_back({path, "report.pdf"});
    }
    MessageBuilder builder;
    ComposedMessage &m = builder.message();
    m.from = "\"Carol\" <carol@example.org>";
    m.to = to;
    m.cc = cc;
    m.bcc = bcc;
    m.subject = subject;
    if (html)
        AddHtmlLayout(builder, text, text, {}, attachments);
    else
        AddPlainLayout(builder, text, attachments);
    const QString queued = m_dir.filePath(subject + ".kvf");
    {
        QFile file(queued);
        QVERIFY(file.open(QIODevice::WriteOnly));
        builder.encode(file);
    }

    OutgoingMessage message;
    QString error;
    QVERIFY2(OutgoingMessage::load(queued, message, error), qPrintable(error));
    QSet<QString> seen;
    QStringList recipients;
    for (const QString &entry : message.to + message.cc + message.bcc) {
        const QString address = recipientAddress(entry);
        if (!seen.contains(address.toLower())) {
            seen.insert(address.toLower());
            recipients << address;
        }
    }

    ConnectionSettings settings;
    settings.host = m_env.host();
    settings.port = m_env.port("smtp");
    settings.security = SecurityMode::StartTls;
    settings.extraCaCertificates = m_env.caCertificates();
    settings.timeoutMs = 10000;
    const korvo::test::TestUser carol = m_env.user("carol");
    SmtpClient client(settings);
    QVERIFY2(client.login(carol.name, carol.password), qPrintable(client.lastReply()));
    QFile body(queued);
    QVERIFY(body.open(QIODevice::ReadOnly));
    QVERIFY(body.seek(message.bodyOffset));
    QVERIFY2(client.mailFrom(recipientAddress(message.from).toLatin1(), message.fileSize), qPrintable(client.lastReply()));
    for (const QString &recipient : recipients)
        QVERIFY2(client.rcptTo(recipient.toLatin1()), qPrintable(client.lastReply()));
    QVERIFY2(client.data(message.head, &body), qPrintable(client.lastReply()));
    client.quit();

    const QList<korvo::test::SmtpRecord> records = m_env.smtpMessages(carol.name);
    const auto record = std::find_if(records.begin(), records.end(), [&](const korvo::test::SmtpRecord &r) {
        return r.message.contains(subject.toLatin1());
    });
    QVERIFY2(record != records.end(), qPrintable(m_env.smtpSpool()));

    // The queued file without its X-BCC lines, which are never folded.
    QFile file(queued);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray expected;
    bool inHeader = true;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (inHeader && line.startsWith("X-BCC: "))
            continue;
        if (line == "\r")
            inHeader = false;
        expected += line + '\n';
    }
    expected.chop(1);
    QCOMPARE(record->message, expected);
    QVERIFY(!record->message.contains("X-BCC"));

    QStringList received = record->rcptTos;
    QCOMPARE(received.size(), QSet<QString>(received.begin(), received.end()).size());
    QCOMPARE(int(received.size()), int(recipients.size()));
    for (const QString &recipient : recipients)
        QVERIFY2(received.contains(recipient), qPrintable(recipient + " missing from " + received.join(',')));
}

QTEST_GUILESS_MAIN(TestSmtpDelivery)
#include "tst_SmtpDelivery.moc"
