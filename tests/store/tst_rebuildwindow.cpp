// The Rebuild Database window on the offscreen platform.
#include "common/StoreFixture.h"

#include "store/ui/RebuildDbWindow.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>

class TestRebuildWindow : public QObject
{
    Q_OBJECT

private slots:
    void rebuildsAndCloses();
    void cancelReportsAbort();

private:
    static QMessageBox *resultBox()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == "msgRebuildResult" && w->isVisible())
                return qobject_cast<QMessageBox *>(w);
        return nullptr;
    }
};

void TestRebuildWindow::rebuildsAndCloses()
{
    StoreFixture s;
    for (int i = 0; i < 30; ++i)
        s.download(s.inbox(), StoreFixture::message("w" + QByteArray::number(i)));
    QPointer<TfrmRebuildDb> window = new TfrmRebuildDb(*s.dm);
    QCOMPARE(window->windowTitle(), QString("Rebuild Database"));
    QVERIFY(window->findChild<QProgressBar *>("ProgressFolder"));
    QVERIFY(window->findChild<QProgressBar *>("ProgressMail"));
    QCOMPARE(window->findChild<QPushButton *>("btnCancel")->text(), QString("Cancel"));
    QSignalSpy finished(window.data(), &TfrmRebuildDb::rebuildFinished);
    QLabel *mailCount = window->findChild<QLabel *>("lblMailCount");
    QStringList counts;
    connect(window.data(), &TfrmRebuildDb::rebuildFinished, this, [&] { counts << mailCount->text(); });
    window->show();
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.first().at(0).value<RebuildResult>().mails, 30);
    QCOMPARE(counts, QStringList{"0 mails."});   // the last folder, Sent Items, is empty
    QVERIFY(finished.first().at(1).toString().isEmpty());
    QTRY_VERIFY(!window);
    QVERIFY(!resultBox());
    QCOMPARE(s.dm->folderMessages(s.inbox()).size(), 30);
}

void TestRebuildWindow::cancelReportsAbort()
{
    StoreFixture s;
    for (int i = 0; i < 1500; ++i)
        s.download(s.inbox(), StoreFixture::message("c" + QByteArray::number(i)));
    QPointer<TfrmRebuildDb> window = new TfrmRebuildDb(*s.dm);
    QProgressBar *mailBar = window->findChild<QProgressBar *>("ProgressMail");
    QPushButton *cancel = window->findChild<QPushButton *>("btnCancel");
    connect(mailBar, &QProgressBar::valueChanged, cancel, [cancel](int value) {
        if (value > 0)
            cancel->click();
    });
    QSignalSpy finished(window.data(), &TfrmRebuildDb::rebuildFinished);
    window->show();
    QVERIFY(finished.wait(20000));
    QVERIFY(finished.first().at(0).value<RebuildResult>().cancelled);
    QTRY_VERIFY(resultBox());
    QCOMPARE(resultBox()->text(), QString("Operation was aborted"));
    resultBox()->accept();
    QTRY_VERIFY(!window);
}

QTEST_MAIN(TestRebuildWindow)
#include "tst_rebuildwindow.moc"
