// The "Wait..." window: shown only while a run goes on, closed by the run's end (a run of
// this process, or the lock of a run of another one), never by Escape.
#include "common/StoreFixture.h"
#include "store/DM.h"
#include "store/ui/WaitSendRecWindow.h"

#include <QApplication>
#include <QLabel>
#include <QLockFile>
#include <QSemaphore>
#include <QThread>
#include <QTimer>
#include <QtTest>

namespace {

// A run that lasts until the test lets it end.
class HeldRun : public QThread
{
public:
    QSemaphore release;

protected:
    void run() override { release.acquire(); }
};

} // namespace

class TestWaitSendRecWindow : public QObject
{
    Q_OBJECT

private slots:
    void noRunNoWindow();
    void closesWhenTheRunEnds_data();
    void closesWhenTheRunEnds();
};

void TestWaitSendRecWindow::noRunNoWindow()
{
    StoreFixture store;
    bool shown = false;
    QTimer::singleShot(0, [&shown] { shown = QApplication::activeModalWidget() != nullptr; });
    TfrmWaitSendRec::waitForRun(*store.dm, nullptr);
    QCoreApplication::processEvents();
    QVERIFY(!shown);
}

void TestWaitSendRecWindow::closesWhenTheRunEnds_data()
{
    QTest::addColumn<bool>("ownRun");
    QTest::newRow("a run of this process") << true;
    QTest::newRow("a run of another process") << false;
}

void TestWaitSendRecWindow::closesWhenTheRunEnds()
{
    QFETCH(bool, ownRun);
    StoreFixture store;
    HeldRun *run = nullptr;
    QLockFile otherProcess(store.dm->runLockFilePath());
    if (ownRun) {
        store.dm->setTransferWorkerFactory([&run](const TransferRequest &) { return run = new HeldRun; });
        QVERIFY(store.dm->StartTransfer(TransferRequest{}));
    } else {
        QVERIFY(otherProcess.tryLock(0));
    }
    QVERIFY(store.dm->isTransferRunning());

    QString shownText;
    bool stayedAfterEscape = false;
    bool returned = false;
    bool timedOut = false;
    QTimer::singleShot(100, [&] {
        QWidget *window = QApplication::activeModalWidget();
        if (!window || window->objectName() != QLatin1String("frmWaitSendRec"))
            return;
        shownText = window->findChild<QLabel *>(QStringLiteral("lblWait"))->text();
        QTest::keyClick(window, Qt::Key_Escape);
        stayedAfterEscape = window->isVisible();
        if (ownRun)
            run->release.release();
        else
            otherProcess.unlock();
    });
    // A window that did not hear the end is closed by hand, and the test fails.
    QTimer::singleShot(10000, [&returned, &timedOut] {
        if (returned)
            return;
        timedOut = true;
        if (auto *window = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            window->accept();
    });
    TfrmWaitSendRec::waitForRun(*store.dm, nullptr);
    returned = true;
    QVERIFY(!timedOut);
    QCOMPARE(shownText, QStringLiteral("Waiting for mail send/receive to finish..."));
    QVERIFY(stayedAfterEscape);
    QVERIFY(!store.dm->isTransferRunning());
}

QTEST_MAIN(TestWaitSendRecWindow)
#include "tst_waitsendrecwindow.moc"
