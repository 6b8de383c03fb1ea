// When a message of a folder window becomes read, in each of the three modes.
#include "reading/MarkReadTracker.h"

#include <QTest>

using Mode = MarkReadTracker::Mode;
// Lets the mode be used as a column type in the test data. The macro has to stand at global scope.
Q_DECLARE_METATYPE(MarkReadTracker::Mode)

class TestMarkReadTracker : public QObject
{
    Q_OBJECT

private slots:
    void modeOfSettings();
    void marking_data();
    void marking();
};

void TestMarkReadTracker::modeOfSettings()
{
    // The first argument wins over the second: with it set the mode is Next either way. The second
    // chooses between Manual and AfterDelay.
    QCOMPARE(MarkReadTracker::modeOf(true, false), Mode::Next);
    QCOMPARE(MarkReadTracker::modeOf(true, true), Mode::Next);
    QCOMPARE(MarkReadTracker::modeOf(false, true), Mode::Manual);
    QCOMPARE(MarkReadTracker::modeOf(false, false), Mode::AfterDelay);
}

// Steps: "f<id>u" / "f<id>r" the focus moves to an unread / read message by a plain move,
// "F<id>u" the same while extending a selection, "h" "Mark as unread" on the focused one,
// "w<ms>" time passes and the timer is asked what is due. The delay is 5000 ms.
void TestMarkReadTracker::marking_data()
{
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QList<qint64>>("marked");

    // Message 3 is still focused at the end and so is not in the list.
    QTest::newRow("next: leaving marks") << Mode::Next << "f1u f2u f3u" << QList<qint64>{1, 2};
    QTest::newRow("next: staying marks nothing") << Mode::Next << "f1u w60000" << QList<qint64>{};
    // Only the message marked by hand is spared. The hold ends with it, as message 2 is marked on
    // leaving.
    QTest::newRow("next: marked unread by hand stays unread") << Mode::Next << "f1u h f2u f3u" << QList<qint64>{2};
    QTest::newRow("next: leaving by a selection marks too") << Mode::Next << "f1u F2u" << QList<qint64>{1};
    QTest::newRow("manual: nothing by moving or waiting") << Mode::Manual << "f1u f2u w60000 f3u" << QList<qint64>{};
    QTest::newRow("delay: not before it") << Mode::AfterDelay << "f1u w4999" << QList<qint64>{};
    // The limit is inclusive: 4999 ms give nothing, 5000 ms mark the message.
    QTest::newRow("delay: at it") << Mode::AfterDelay << "f1u w5000" << QList<qint64>{1};
    QTest::newRow("delay: once") << Mode::AfterDelay << "f1u w5000 w5000" << QList<qint64>{1};
    // Message 1 would be due after 5000 ms in all, but the focus left it after 3000 and moving on
    // cancels its delay.
    QTest::newRow("delay: another row selected meanwhile") << Mode::AfterDelay << "f1u w3000 f2u w2000"
                                                           << QList<qint64>{};
    // The clock starts at 1000. Message 2 gets the focus at 4000 and is due at 9000, so asking at
    // 6000 yields nothing and asking at 9000 yields message 2.
    QTest::newRow("delay: the timer marks the row it was started for")
            << Mode::AfterDelay << "f1u w3000 f2u w2000 w3000" << QList<qint64>{2};
    QTest::newRow("delay: a read row starts nothing") << Mode::AfterDelay << "f1r w6000" << QList<qint64>{};
    QTest::newRow("delay: extending a selection starts nothing") << Mode::AfterDelay << "F1u w6000" << QList<qint64>{};
    QTest::newRow("delay: marked unread by hand") << Mode::AfterDelay << "f1u h w6000" << QList<qint64>{};
    QTest::newRow("delay: leaving marks nothing") << Mode::AfterDelay << "f1u f2r f3r" << QList<qint64>{};
}

void TestMarkReadTracker::marking()
{
    QFETCH(Mode, mode);
    QFETCH(QString, steps);
    QFETCH(QList<qint64>, marked);
    qint64 now = 1000;
    // The tracker reads the time through this function, so the test moves the clock by changing
    // now and never really waits.
    MarkReadTracker tracker(mode, 5000, [&now] { return now; });
    QList<qint64> got;
    for (const QString &step : steps.split(' ')) {
        if (step.startsWith('f') || step.startsWith('F')) {
            // Cuts off the first and last letter: "f12u" has four characters, and the two from
            // position 1 give 12.
            const qint64 id = step.mid(1, step.size() - 2).toLongLong();
            // The return value is the message just left, if leaving marks it, and not the one that
            // gets the focus.
            const qint64 left = tracker.focusChanged(id, step.endsWith('u'), step.startsWith('f'));
            if (left != MarkReadTracker::NoMessage)
                got << left;
        } else if (step == "h") {
            tracker.markedUnreadByHand();
        } else if (step.startsWith('w')) {
            now += step.mid(1).toLongLong();
            // Time passing marks nothing by itself. The tracker has to be asked, and it hands out
            // a due message once.
            const qint64 due = tracker.takeDue();
            if (due != MarkReadTracker::NoMessage)
                got << due;
        }
    }
    // Compares order as well as content, so a message reported twice fails the row.
    QCOMPARE(got, marked);
}

QTEST_GUILESS_MAIN(TestMarkReadTracker)
#include "tst_markreadtracker.moc"
