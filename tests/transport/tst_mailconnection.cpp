/*
 * Plays a scripted reply to a MailConnection over loopback and checks that a transfer slower than
 * the configured floor is cut off, while a slow one above its floor succeeds. Each data row picks
 * the reply, the read call and the floor; one test body opens the connection, sends a command and
 * reads.
 */
#include "ScriptedServer.h"

#include "transport/MailConnection.h"

#include <QBuffer>
#include <QtTest>

class tst_mailconnection : public QObject
{
    Q_OBJECT

private slots:
    void replyRate_data();
    void replyRate();
};

// Every byte of these replies comes well within the read time-out; only the rate over the whole
// reply tells a slow link from a server that keeps a transfer open for ever.
void tst_mailconnection::replyRate_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("literal");
    QTest::addColumn<qint64>("minimumBytesPerSecond");
    QTest::addColumn<bool>("ok");

    const QString slowLine = QStringLiteral("X: drip 250 * OK every byte of this line resets the read time-out");
    QTest::newRow("line below the floor") << slowLine << false << qint64(1024) << false;
    QTest::newRow("literal below the floor") << slowLine << true << qint64(1024) << false;
    // Passes although it drips too, because the floor here is 1 byte per second and not 1024:
    // slowness alone is no failure.
    QTest::newRow("line above a low floor") << QStringLiteral("X: drip 50 * OK slow but steady") << false << qint64(1)
                                            << true;
}

void tst_mailconnection::replyRate()
{
    QFETCH(QString, reply);
    QFETCH(bool, literal);
    QFETCH(qint64, minimumBytesPerSecond);
    QFETCH(bool, ok);
    ScriptedServer server({QStringLiteral("C: A1 NOOP"), reply});
    ConnectionSettings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = server.port();
    settings.security = SecurityMode::None;
    settings.timeoutMs = 1000;
    settings.minimumBytesPerSecond = minimumBytesPerSecond;
    MailConnection connection;
    QVERIFY(connection.open(settings));
    QVERIFY(connection.writeAll("A1 NOOP\r\n"));
    QByteArray line;
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    // Asks for 40 bytes, fewer than the 53 characters of text in slowLine's reply, so the literal
    // read cannot fail for lack of data.
    QVERIFY2((literal ? connection.readExactly(40, &sink) : connection.readLine(line)) == ok, qPrintable(connection.errorText()));
    if (!ok) {
        // A rate failure reports a time-out and leaves the connection closed, so leftover bytes of
        // the reply cannot be taken for the answer to a later command.
        QCOMPARE(connection.errorText(), QStringLiteral("Connection timed out"));
        QVERIFY(!connection.isOpen());
    }
    connection.close();
    server.finish();
}

QTEST_GUILESS_MAIN(tst_mailconnection)
#include "tst_mailconnection.moc"
