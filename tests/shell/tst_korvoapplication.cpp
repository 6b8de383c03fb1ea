/*
 * Throws exceptions out of timer callbacks and checks what the application object hands to its
 * crash handler. The tests fetch that object through QCoreApplication::instance, so main has to
 * create it before qExec runs them. The handler is shared state: a test installs its own and takes
 * it out at the end.
 */
#include "shell/KorvoError.h"
#include "shell/ui/KorvoApplication.h"

#include <QTest>
#include <QTimer>

// An exception that escapes an event handler reaches the crash handler, and the program
// goes on.
class TestKorvoApplication : public QObject
{
    Q_OBJECT
private slots:
    void escapedExceptionIsReported_data();
    void escapedExceptionIsReported();
    void failureWhileReportingIsNotReportedAgain();
};

void TestKorvoApplication::escapedExceptionIsReported_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::newRow("store error") << 0 << "Can not find folder id";
    QTest::newRow("standard exception") << 1 << "vector::at";
    QTest::newRow("anything else") << 2 << "Unknown exception";
}

void TestKorvoApplication::escapedExceptionIsReported()
{
    QFETCH(int, kind);
    QFETCH(QString, text);
    auto *app = static_cast<KorvoApplication *>(QCoreApplication::instance());
    QStringList reports;
    app->setCrashHandler([&reports](const QString &report) { reports << report; });

    QTimer::singleShot(0, [kind, text] {
        if (kind == 0)
            throw KorvoError(text);
        if (kind == 1)
            throw std::out_of_range(text.toStdString());
        // An int carries no message, so the report falls back to a fixed text.
        throw 42;
    });
    bool after = false;
    QTimer::singleShot(10, [&after] { after = true; });
    // The later timer can fire only if the event loop survived the exception.
    QTRY_VERIFY(after);
    QCOMPARE(reports.size(), 1);
    QVERIFY2(reports.first().contains(text), qPrintable(reports.first()));
    // The handler refers to the local list, so it must go before the list does.
    app->setCrashHandler({});
}

void TestKorvoApplication::failureWhileReportingIsNotReportedAgain()
{
    auto *app = static_cast<KorvoApplication *>(QCoreApplication::instance());
    int reports = 0;
    app->setCrashHandler([&reports](const QString &) {
        ++reports;
        // The question box runs its own event loop; a failure in there must not recurse.
        QTimer::singleShot(0, [] { throw KorvoError(QStringLiteral("again")); });
        QTest::qWait(20);
        throw KorvoError(QStringLiteral("in the handler"));
    });
    QTimer::singleShot(0, [] { throw KorvoError(QStringLiteral("first")); });
    QTest::qWait(100);
    // Three exceptions were thrown, but the two raised while the first was being reported add no
    // report.
    QCOMPARE(reports, 1);
    app->setCrashHandler({});
}

// QTEST_MAIN would create a plain QApplication, and the casts above need a KorvoApplication.
int main(int argc, char *argv[])
{
    KorvoApplication app(argc, argv);
    TestKorvoApplication test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_korvoapplication.moc"
