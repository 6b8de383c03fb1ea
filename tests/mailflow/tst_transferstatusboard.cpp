#include "mailflow/TransferStatus.h"
#include "mailflow/TransferStatusBoard.h"

#include <QtTest>

// One status message of a run: code, value and text.
struct StatusStep
{
    TransferStatus code;
    qint64 value;
    QString text;
};
Q_DECLARE_METATYPE(QList<StatusStep>)

class tst_transferstatusboard : public QObject
{
    Q_OBJECT

private slots:
    void rows_data();
    void rows();
    void errorLog_data();
    void errorLog();
    void detailArea();
};

namespace {

using enum TransferStatus;

StatusStep step(TransferStatus code, qint64 value = 0, const QString &text = {})
{
    return {code, value, text};
}

TransferStatusBoard run(const QList<StatusStep> &steps)
{
    TransferStatusBoard board;
    board.reset();
    for (const StatusStep &s : steps)
        board.apply(int(s.code), s.value, s.text);
    return board;
}

} // namespace

void tst_transferstatusboard::rows_data()
{
    QTest::addColumn<QList<StatusStep>>("steps");
    QTest::addColumn<QStringList>("lastRow");   // task, status, Msg:s, connection
    QTest::addColumn<int>("rowCount");

    QTest::newRow("status before any row is not shown")
        << QList<StatusStep>{step(Connecting)} << QStringList() << 0;
    QTest::newRow("account row")
        << QList<StatusStep>{step(AccountStarts, 0, "Home"), step(Connecting)}
        << QStringList{"Receiving from Home", "Connecting", "", "LAN"} << 1;
    QTest::newRow("repeated status keeps the first count")
        << QList<StatusStep>{step(AccountStarts, 0, "Home"), step(HeaderCount, 5), step(HeaderCount, 7)}
        << QStringList{"Receiving from Home", "Receiving headers", "5", "LAN"} << 1;
    QTest::newRow("deleting always redraws")
        << QList<StatusStep>{step(AccountStarts, 0, "Home"), step(DeletingMail, transferCountOf(3, 1)),
                             step(DeletingMail, transferCountOf(3, 2))}
        << QStringList{"Deleting mail", "2 of 3", "", "LAN"} << 1;
    QTest::newRow("a new row forgets the last status")
        << QList<StatusStep>{step(AccountStarts, 0, "A"), step(Connecting), step(AccountStarts, 0, "B"),
                             step(Connecting)}
        << QStringList{"Receiving from B", "Connecting", "", "LAN"} << 2;
    QTest::newRow("done")
        << QList<StatusStep>{step(SendingStarts), step(SendingMail, transferCountOf(2, 2)), step(Done)}
        << QStringList{"Done", "", "2", ""} << 1;
    QTest::newRow("receiving mail count")
        << QList<StatusStep>{step(AccountStarts, 0, "Home"), step(ReceivingMail, transferCountOf(4, 1)),
                             step(ReceivingMail, transferCountOf(4, 2))}
        << QStringList{"Receiving from Home", "Receiving mail", "4", "LAN"} << 1;
}

void tst_transferstatusboard::rows()
{
    QFETCH(QList<StatusStep>, steps);
    QFETCH(QStringList, lastRow);
    QFETCH(int, rowCount);
    const TransferStatusBoard board = run(steps);
    QCOMPARE(board.view().rows.size(), rowCount);
    if (rowCount == 0)
        return;
    const TransferTaskRow &row = board.view().rows.last();
    QCOMPARE((QStringList{row.task, row.status, row.count, row.connection}), lastRow);
}

void tst_transferstatusboard::errorLog_data()
{
    const QString separator(TransferStatusBoard::SeparatorLength, QLatin1Char('-'));
    QTest::addColumn<QList<StatusStep>>("steps");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<bool>("errorPage");

    QTest::newRow("two errors of one account: one heading")
        << QList<StatusStep>{step(AccountStarts, 0, "Home"), step(HeaderCount, 1), step(Error, 0, "first"),
                             step(Error, 0, "second")}
        << QStringList{"On receiving mail from account: Home", "", separator, "", "  first", "", separator, "",
                       "  second"}
        << true;
    QTest::newRow("gracefully closed is no error")
        << QList<StatusStep>{step(AccountStarts, 0, "Home"), step(Error, 0, "Connection closed Gracefully.")}
        << QStringList() << false;
    QTest::newRow("sending pass before any account")
        << QList<StatusStep>{step(SendingStarts), step(Error, 0, "refused")}
        << QStringList{"On sending mail", "", separator, "", "  refused"} << true;
    QTest::newRow("two accounts: two headings")
        << QList<StatusStep>{step(AccountStarts, 0, "A"), step(Error, 0, "x"), step(AccountStarts, 0, "B"),
                             step(Error, 0, "y")}
        << QStringList{"On receiving mail from account: A", "", separator, "", "  x",
                       "On receiving mail from account: B", "", separator, "", "  y"}
        << true;
}

void tst_transferstatusboard::errorLog()
{
    QFETCH(QList<StatusStep>, steps);
    QFETCH(QStringList, log);
    QFETCH(bool, errorPage);
    const TransferStatusBoard board = run(steps);
    QCOMPARE(board.view().errorLog, log);
    QCOMPARE(board.view().errorPageShown, errorPage);
    if (errorPage)
        QCOMPARE(board.view().rows.last().status, QStringLiteral("Error"));
}

void tst_transferstatusboard::detailArea()
{
    TransferStatusBoard board = run({step(AccountStarts, 0, "Home"), step(ReceivingMail, transferCountOf(3, 2)),
                                     step(BytesExpected, 2048), step(BytesReceived, 1024),
                                     step(MailSize, 2048, "Ann <ann@example.org>\n<b>Hi</b>")});
    const TransferStatusView &v = board.view();
    QVERIFY(v.detailShown);
    QVERIFY(v.mailProgressShown);
    QCOMPARE(v.mailText, QStringLiteral("Receiving mail 2 of 3"));
    QCOMPARE(v.fromText, QStringLiteral("From: Ann <ann@example.org>"));
    QCOMPARE(v.subjectText, QStringLiteral("Subject: <b>Hi</b>"));
    QCOMPARE(v.bytesPosition, 1024);
    QCOMPARE(v.bytesMaximum, 2048);

    board.apply(int(BlacklistCheck), 0, {});
    QVERIFY(!board.view().mailProgressShown);
    board.apply(int(ReceivingMail), transferCountOf(3, 0), {});
    QVERIFY(!board.view().detailShown);
    board.markAborting();
    QCOMPARE(board.view().rows.last().status, QStringLiteral("Aborting"));
    board.apply(int(AccountStarts), 0, QStringLiteral("Next"));
    QVERIFY(board.view().abortEnabled);
    QCOMPARE(board.view().bytesPosition, 0);
}

QTEST_GUILESS_MAIN(tst_transferstatusboard)
#include "tst_transferstatusboard.moc"
