// The account and transfer windows put into a main window over a real data module, offscreen.
#include "common/StoreFixture.h"

#include "mailflow/TransferStatus.h"
#include "shell/AppController.h"
#include "shell/SysVar.h"
#include "shell/ui/MainWindow.h"
#include "transport/AccountEditing.h"
#include "transport/PasswordProtector.h"
#include "transport/TransferHandOff.h"
#include "transport/ui/AccountsListWindow.h"
#include "transport/ui/PreviewMailDialog.h"
#include "transport/ui/TransferStatusWindow.h"
#include "transport/ui/TransportWindows.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <thread>

// Drives the installed windows the way a user and a transfer would, with no real mail traffic: the
// tests emit the data module's and hand-off's signals themselves and click the buttons by object
// name. Each test builds its own store, settings, main window and hand-off, then calls
// installTransportWindows, which has to come before any action or signal is used. Modal windows
// block the code that opens them, so a polling timer set up beforehand does the clicking from
// inside their event loop.
class tst_transportwindowswiring : public QObject
{
    Q_OBJECT

private slots:
    void accountsOkRebuildsTheAccountCache();
    void statusWindowFollowsTheRun();
    void previewRequestWaitsForTheDialog();

private:
    // Looks only at the window's direct children, so an action nested deeper gives null, which the
    // callers dereference unchecked.
    static QAction *action(TfrmMain &frmMain, const char *name)
    {
        return frmMain.findChild<QAction *>(QLatin1String(name), Qt::FindDirectChildrenOnly);
    }
    // Clicks `button` of the first modal window of type W once it shows.
    template <typename W>
    static void clickInModal(const char *button, bool *seen)
    {
        // Has no parent and outlives this call; it keeps ticking until a modal window of type W is
        // found.
        auto *poll = new QTimer;
        poll->setInterval(20);
        QObject::connect(poll, &QTimer::timeout, poll, [poll, button, seen] {
            auto *window = qobject_cast<W *>(QApplication::activeModalWidget());
            if (!window)
                return;
            // Deferred, because a plain delete would destroy this lambda and its captures while it
            // is still running.
            poll->deleteLater();
            *seen = true;
            window->template findChild<QPushButton *>(QLatin1String(button))->click();
        });
        poll->start();
    }
};

void tst_transportwindowswiring::accountsOkRebuildsTheAccountCache()
{
    StoreFixture s;
    Settings settings = settingsFor(s);
    TfrmMain frmMain(settings);
    TransferHandOff handOff;
    // Disabled before the install and enabled after it, which pins the change on
    // installTransportWindows.
    QVERIFY(!action(frmMain, "acAccounts")->isEnabled());
    installTransportWindows(frmMain, *s.dm, settings, handOff);
    QVERIFY(action(frmMain, "acAccounts")->isEnabled());
    QVERIFY(frmMain.hooks().accountWizard);

    // Written behind the data module's back: only the list's OK makes it known.
    AccountRecord account = newAccountRecord();
    account.name = QStringLiteral("Late");
    PasswordProtector protector(settings.profileFolder + PasswordProtector::defaultKeyFileName());
    saveAccount(s.dm->settingsConnection(), account, protector);
    QCOMPARE(s.dm->AccountNameById(account.id), QStringLiteral("Unknown (default)"));
    bool seen = false;
    // Must be armed before trigger(), which is expected to return only once the list has closed;
    // that is why `seen` can be checked straight afterwards.
    clickInModal<TfrmAccounts>("btnOk", &seen);
    action(frmMain, "acAccounts")->trigger();
    QVERIFY(seen);
    QCOMPARE(s.dm->AccountNameById(account.id), QStringLiteral("Late"));
}

void tst_transportwindowswiring::statusWindowFollowsTheRun()
{
    StoreFixture s;
    Settings settings = settingsFor(s);
    TfrmMain frmMain(settings);
    TransferHandOff handOff;
    installTransportWindows(frmMain, *s.dm, settings, handOff);
    auto *status = frmMain.findChild<TfrmRxTxStatus *>(QStringLiteral("frmRxTxStatus"));
    QVERIFY(status);
    QVERIFY(!status->isVisible());

    // This request and the silent one below differ only in the last field, so that flag alone
    // decides whether the window shows.
    emit s.dm->transferStarted(TransferRequest{true, true, false, false, true});
    QVERIFY(status->isVisible());
    emit handOff.transferStatus(int(TransferStatus::AccountStarts), 0, QStringLiteral("Home"));
    auto *rows = status->findChild<QTreeWidget *>(QStringLiteral("lvStatus"));
    // Runs the event loop while retrying, so the row may arrive later than the emit.
    QTRY_COMPARE(rows->topLevelItemCount(), 1);
    QTest::mouseClick(status->findChild<QPushButton *>(QStringLiteral("btnStop")), Qt::LeftButton);
    QCOMPARE(rows->topLevelItem(0)->text(1), QStringLiteral("Aborting"));
    emit s.dm->transferFinished(0, false);
    QVERIFY(!status->isVisible());

    // A silent run shows nothing; its errors keep the window for when it is opened.
    emit s.dm->transferStarted(TransferRequest{true, true, false, false, false});
    QVERIFY(!status->isVisible());
    // The row from the first run is gone: the count drops from 1 to 0 when a new run starts.
    QCOMPARE(rows->topLevelItemCount(), 0);
}

void tst_transportwindowswiring::previewRequestWaitsForTheDialog()
{
    StoreFixture s;
    Settings settings = settingsFor(s);
    TfrmMain frmMain(settings);
    TransferHandOff handOff;
    installTransportWindows(frmMain, *s.dm, settings, handOff);
    THeaderData entry;
    entry.SubjectText = QStringLiteral("Hello");
    // Filled before the worker starts and read again after the join, so the list needs no lock
    // here.
    handOff.headerList() = {entry};

    std::atomic<bool> answered = false;
    std::atomic<bool> result = false;
    // `result` is stored before `answered`, so once the main thread sees `answered` the result is
    // ready.
    std::thread worker([&] {
        result = handOff.askPreview(false);
        answered = true;
    });
    // While the dialog is open the worker still waits; Keep, then Close, lets it go on.
    bool answeredWhileOpen = true;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *dialog = qobject_cast<TfrmSelectMail *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // Stopped before the clicks so that no further tick can act on the dialog.
        poll.stop();
        answeredWhileOpen = answered;
        dialog->findChild<QPushButton *>(QStringLiteral("btnKeep"))->click();
        dialog->findChild<QPushButton *>(QStringLiteral("btnClose"))->click();
    });
    poll.start(20);
    // Waits by running events rather than joining at once, since the dialog and the poll both need
    // this thread's event loop.
    QTRY_VERIFY(answered);
    // The flag starts as true, so a dialog that never appeared would fail here too.
    QVERIFY(!answeredWhileOpen);
    worker.join();
    QVERIFY(result);
    QCOMPARE(int(handOff.headerList().first().Action), int(TTransferAction::taKeep));
}

QTEST_MAIN(tst_transportwindowswiring)
#include "tst_transportwindowswiring.moc"
