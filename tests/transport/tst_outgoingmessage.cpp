/*
 * Checks how an outgoing message is taken apart: recipient lists are split and reduced to
 * addresses, a header field is cut out whole, and a stored message is loaded into recipients,
 * header and body offset. The first two run from tables of literal input; the last checks the
 * combined result on a file whose Bcc field is folded.
 */
#include "transport/OutgoingMessage.h"

#include <QtTest>

class tst_outgoingmessage : public QObject
{
    Q_OBJECT

private slots:
    void splitRecipients_data();
    void splitRecipients();
    void removeBcc_data();
    void removeBcc();
    void loadsFoldedBcc();
};

void tst_outgoingmessage::splitRecipients_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QStringList>("addresses");

    QTest::newRow("plain") << "a@x.org, b@x.org" << QStringList{"a@x.org", "b@x.org"};
    QTest::newRow("comma in quoted name") << "\"Doe, Jane\" <jane@x.org>, b@x.org" << QStringList{"jane@x.org", "b@x.org"};
    // The backslash keeps the second quote from ending the name, so the comma after it is still
    // quoted and the list holds one recipient.
    QTest::newRow("escaped quote in name") << "\"a \\\", b\" <a@x.org>" << QStringList{"a@x.org"};
    // With no angle brackets to pick an address from, the piece stays whole, comment included.
    QTest::newRow("comma in comment") << "a@x.org (Doe, J), b@x.org" << QStringList{"a@x.org (Doe, J)", "b@x.org"};
    QTest::newRow("empty pieces") << " , a@x.org,," << QStringList{"a@x.org"};
}

void tst_outgoingmessage::splitRecipients()
{
    QFETCH(QString, list);
    QFETCH(QStringList, addresses);
    QStringList got;
    for (const QString &recipient : splitRecipientList(list))
        got << recipientAddress(recipient);
    QCOMPARE(got, addresses);
}

void tst_outgoingmessage::removeBcc_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QByteArray>("stripped");

    QTest::newRow("one line") << QByteArray("To: a\r\nX-BCC: b\r\nSubject: s\r\n\r\n")
                              << QByteArray("To: a\r\nSubject: s\r\n\r\n");
    // Lines that start with a space or a tab continue the field, so all three go; cutting just the
    // first would leave c and d in the header.
    QTest::newRow("folded, lower case") << QByteArray("x-bcc: b,\r\n c,\r\n\td\r\nSubject: s\r\n\r\n")
                                        << QByteArray("Subject: s\r\n\r\n");
    // The blank line that ends the header stays, even when the removed field stood right before
    // it.
    QTest::newRow("last field, LF ends") << QByteArray("To: a\nX-Bcc: b\n c\n\n") << QByteArray("To: a\n\n");
    // The name has to match up to the colon; a prefix is not enough.
    QTest::newRow("similar name kept") << QByteArray("X-BCC-Note: b\r\n\r\n") << QByteArray("X-BCC-Note: b\r\n\r\n");
    // A bare CR ends a line as well. The two fields are adjacent, so the search must look again
    // where the first was cut.
    QTest::newRow("every copy") << QByteArray("X-BCC: a\rX-BCC: b\rTo: c\r\r") << QByteArray("To: c\r\r");
}

void tst_outgoingmessage::removeBcc()
{
    QFETCH(QByteArray, header);
    QFETCH(QByteArray, stripped);
    QCOMPARE(removeHeaderField(header, "X-BCC"), stripped);
}

void tst_outgoingmessage::loadsFoldedBcc()
{
    OutgoingMessage message;
    QString error;
    QVERIFY(OutgoingMessage::load(QStringLiteral(KORVO_TEST_DATA_DIR "/outgoing/folded-bcc.eml"), message, error));
    QCOMPARE(message.from, QStringLiteral("jane@example.org"));
    // Comes before at() below: QCOMPARE leaves the function on failure, and at() needs a valid
    // index.
    QCOMPARE(message.to.size(), 2);
    QCOMPARE(recipientAddress(message.to.at(0)), QStringLiteral("bob@example.org"));
    QCOMPARE(message.cc, QStringList{"dave@example.org"});
    QCOMPARE(message.bcc.size(), 2);
    QCOMPARE(recipientAddress(message.bcc.at(1)), QStringLiteral("mallory@example.org"));
    // Bcc recipients are kept in message.bcc but not in head, where everyone who gets the message
    // could read them.
    QVERIFY(!message.head.contains("eve@"));
    QVERIFY(!message.head.contains("Mallory"));
    QVERIFY(message.head.endsWith("Subject: folded bcc\r\n\r\n"));
    QFile file(QStringLiteral(KORVO_TEST_DATA_DIR "/outgoing/folded-bcc.eml"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // bodyOffset counts bytes in the file as stored, Bcc lines included, not in the shortened
    // head.
    QCOMPARE(file.readAll().mid(message.bodyOffset), QByteArray(".dot line\r\nbody\r\n"));
}

QTEST_GUILESS_MAIN(tst_outgoingmessage)
#include "tst_outgoingmessage.moc"
