/*
 * Checks that a worker thread can ask for a password and get the answer from a modal dialog on the
 * GUI thread. The worker blocks in askPassword while the test's event loop shows the dialog; a
 * polling timer in that same loop finds it, records what it shows, types a password and clicks a
 * button. The results are compared once the worker has ended.
 */
#include "transport/TransferHandOff.h"
#include "transport/ui/PasswordDialog.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QtTest>

class tst_passworddialog : public QObject
{
    Q_OBJECT

private slots:
    void workerWaitsForThePrompt_data();
    void workerWaitsForThePrompt();
};

void tst_passworddialog::workerWaitsForThePrompt_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("answered");
    QTest::newRow("OK") << "btnOK" << true;
    QTest::newRow("Cancel") << "btnCancel" << false;
}

void tst_passworddialog::workerWaitsForThePrompt()
{
    QFETCH(QString, button);
    QFETCH(bool, answered);
    QWidget main;
    TransferHandOff handOff;
    connectPasswordPrompt(handOff, &main);

    QString caption;
    QString account;
    bool masked = false;
    QTimer poll;
    // Runs inside the dialog's own modal event loop, so it can work the dialog while the worker
    // waits.
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *dialog = qobject_cast<TfrmPassword *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // Stopped before the click, so no later tick handles the dialog a second time.
        poll.stop();
        caption = dialog->windowTitle();
        account = dialog->findChild<QLabel *>(QStringLiteral("lblAccount"))->text();
        auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("edPassword"));
        masked = edit->echoMode() == QLineEdit::Password;
        edit->setText(QStringLiteral("typed secret"));
        dialog->findChild<QPushButton *>(button)->click();
    });
    poll.start(20);

    std::optional<QString> result;
    QThread *worker = QThread::create([&] { result = handOff.askPassword(QStringLiteral("Home <b>x</b>")); });
    worker->start();
    // Processes events while it waits; a plain wait() would block the GUI thread, and the dialog
    // could never open.
    QTRY_VERIFY_WITH_TIMEOUT(worker->isFinished(), 10000);
    delete worker;
    QCOMPARE(caption, QStringLiteral("Password"));
    QCOMPARE(account, QStringLiteral("Home <b>x</b>"));
    QVERIFY(masked);
    // Cancel has to give an empty optional even though text was typed.
    QCOMPARE(result.has_value(), answered);
    if (answered)
        QCOMPARE(*result, QStringLiteral("typed secret"));
}

QTEST_MAIN(tst_passworddialog)
#include "tst_passworddialog.moc"
