/*
 * Table-driven checks of how the next tip is chosen and how a tip file is split into tips. Each
 * _data method fills rows that Qt Test feeds one at a time to the method of the same name. The
 * last test reads the tip file of the source tree itself, so an emptied or moved file fails here.
 */
#include "shell/TipOfDay.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestTipOfDay : public QObject
{
    Q_OBJECT
private slots:
    void nextIndex_data();
    void nextIndex();
    void tipsFromFile_data();
    void tipsFromFile();
    void shippedTipsLoad();
};

void TestTipOfDay::nextIndex_data()
{
    QTest::addColumn<int>("lastTip");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("next");
    QTest::newRow("first start") << -1 << 5 << 0;
    QTest::newRow("next") << 2 << 5 << 3;
    QTest::newRow("wraps after the last") << 4 << 5 << 0;
    // An index past the end restarts at 0; it is not clamped to 4, the last valid index.
    QTest::newRow("file got shorter") << 9 << 5 << 0;
    QTest::newRow("damaged negative index") << -7 << 5 << 0;
    // With no tips there is no valid index, hence -1 and not 0.
    QTest::newRow("no tips") << -1 << 0 << -1;
    QTest::newRow("one tip") << 0 << 1 << 0;
}

void TestTipOfDay::nextIndex()
{
    QFETCH(int, lastTip);
    QFETCH(int, count);
    QFETCH(int, next);
    QCOMPARE(nextTipIndex(lastTip, count), next);
}

void TestTipOfDay::tipsFromFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("tips");
    QTest::newRow("lines") << QByteArray("one\ntwo\n") << QStringList{"one", "two"};
    QTest::newRow("CRLF and blank lines") << QByteArray("one\r\n\r\n  two  \r\n") << QStringList{"one", "two"};
    QTest::newRow("empty") << QByteArray() << QStringList{};
    // The text has no final newline, yet its last line still counts as a tip.
    QTest::newRow("UTF-8") << QByteArray("caf\xc3\xa9") << QStringList{QStringLiteral("caf\u00e9")};
}

void TestTipOfDay::tipsFromFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, tips);
    QTemporaryDir dir;
    QFile file(dir.filePath("TipOfDay.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    QCOMPARE(loadTips(file.fileName()), tips);
    QVERIFY(loadTips(dir.filePath("missing.txt")).isEmpty());
}

void TestTipOfDay::shippedTipsLoad()
{
    QVERIFY(!loadTips(QStringLiteral(KORVO_SOURCE_DIR "/src/app/TipOfDay.txt")).isEmpty());
}

QTEST_GUILESS_MAIN(TestTipOfDay)
#include "tst_tipofday.moc"
