// The clipboard hand-over from a run's thread: the text is on the clipboard when the call
// returns, and a stopped run does not wait for a main thread that never looks.
#include "shell/ui/MainThreadClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QtTest>

#include <atomic>
#include <thread>

class tst_mainthreadclipboard : public QObject
{
    Q_OBJECT

private slots:
    void fromAnotherThread()
    {
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        std::atomic<bool> returned = false;
        std::thread worker([&] {
            putOnClipboardFromMainThread(QStringLiteral("mail text"), {});
            returned = true;
        });
        QTRY_VERIFY(returned.load());
        worker.join();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("mail text"));
    }

    void stoppedWhileTheMainThreadIsBusy()
    {
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        std::atomic<bool> stop = false;
        bool put = true;
        // The main thread does not run its event loop until the worker has given up.
        std::thread worker([&] { put = putOnClipboardFromMainThread(QStringLiteral("late"), [&stop] { return stop.load(); }); });
        QThread::msleep(150);
        stop = true;
        worker.join();
        QVERIFY(!put);
    }

    void onTheMainThread()
    {
        QVERIFY(putOnClipboardFromMainThread(QStringLiteral("direct"), {}));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("direct"));
    }
};

QTEST_MAIN(tst_mainthreadclipboard)
#include "tst_mainthreadclipboard.moc"
