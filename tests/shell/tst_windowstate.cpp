/*
 * Checks that a window's size, splitter and list columns pass from one instance to the next
 * through WinPos.ini, and that unusable values there leave a window as it was built. The values
 * sit in a section named after the window's class, under keys that contain the object names of the
 * splitter and the list. One test closes a window and builds a second from the same folder, one
 * writes damaged sections by hand, and one saves next to a section that belongs to something else.
 */
#include "shell/IniFile.h"
#include "shell/ui/WindowState.h"

#include <QFile>
#include <QHeaderView>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTreeView>
#include <QVBoxLayout>
#include <QtTest>

// A window as the mail windows are made: a splitter with a list of three columns.
class TfrmSample : public QWidget
{
    Q_OBJECT
public:
    explicit TfrmSample(int columns = 3)
    {
        auto *layout = new QVBoxLayout(this);
        splitter = new QSplitter(Qt::Vertical, this);
        // The damaged rows below address the splitter and the list by these object names, as in
        // Splitter.splMail and Columns.gridMail. After a rename here those rows would no longer
        // reach the widgets.
        splitter->setObjectName(QStringLiteral("splMail"));
        list = new QTreeView(splitter);
        list->setObjectName(QStringLiteral("gridMail"));
        list->setSortingEnabled(true);
        model.setColumnCount(columns);
        list->setModel(&model);
        splitter->addWidget(list);
        splitter->addWidget(new QWidget(splitter));
        layout->addWidget(splitter);
        resize(500, 400);
    }

    QStandardItemModel model;
    QSplitter *splitter;
    QTreeView *list;
};

namespace {

// A file that cannot be opened reads as empty, which makes the prefix comparison in
// otherSectionsStay fail.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class tst_windowstate : public QObject
{
    Q_OBJECT

private slots:
    void closedWindowReopensAsLeft();
    void damagedValuesKeepTheWindowsOwn_data();
    void damagedValuesKeepTheWindowsOwn();
    void otherSectionsStay();
};

void tst_windowstate::closedWindowReopensAsLeft()
{
    QTemporaryDir profile;
    const QString folder = profile.path() + QLatin1Char('/');
    {
        // The inner scope destroys this window before the second one is built, so the values have
        // to travel through the folder.
        TfrmSample window;
        keepWindowState(&window, folder);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.resize(640, 480);
        window.splitter->setSizes({300, 120});
        window.list->header()->resizeSection(1, 170);
        window.list->sortByColumn(2, Qt::DescendingOrder);
        window.close();
    }
    TfrmSample window;
    keepWindowState(&window, folder);
    QCOMPARE(window.size(), QSize(640, 480));
    const QList<int> sizes = window.splitter->sizes();
    QCOMPARE(sizes.size(), 2);
    // QSplitter stretches 300 and 120 to fill its real height, so the test compares which pane is
    // larger and not the exact sizes.
    QVERIFY2(sizes.at(0) > sizes.at(1), "the list pane keeps the larger share");
    QCOMPARE(window.list->header()->sectionSize(1), 170);
    QCOMPARE(window.list->header()->sortIndicatorSection(), 2);
    QCOMPARE(window.list->header()->sortIndicatorOrder(), Qt::DescendingOrder);
}

void tst_windowstate::damagedValuesKeepTheWindowsOwn_data()
{
    QTest::addColumn<QByteArray>("section");
    QTest::newRow("not numbers") << QByteArray("Width=wide\nHeight=-5\nSplitter.splMail=a,b\nColumns.gridMail=%%%\n");
    QTest::newRow("a splitter that lost a pane") << QByteArray("Splitter.splMail=10,20,30\n");
    // A genuine header state of five columns: it decodes properly and is wrong merely in its
    // column count, 5 against the 3 of the window under test.
    QTest::newRow("columns of another list")
        << QByteArray("Columns.gridMail=") + [] {
               TfrmSample five(5);
               five.list->header()->resizeSection(4, 333);
               return five.list->header()->saveState().toBase64();
           }() + "\n";
    QTest::newRow("a place on no screen") << QByteArray("Left=-30000\nTop=-30000\n");
}

void tst_windowstate::damagedValuesKeepTheWindowsOwn()
{
    QFETCH(QByteArray, section);
    QTemporaryDir profile;
    QFile file(profile.filePath(QStringLiteral("WinPos.ini")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[TfrmSample]\n" + section);
    file.close();
    TfrmSample fresh;
    // The other instance, fresh, never sees the file and serves as the reference, so no default
    // size or header state is written into the test as a number.
    TfrmSample window;
    restoreWindowState(&window, profile.path() + QLatin1Char('/'));
    QCOMPARE(window.size(), fresh.size());
    QCOMPARE(window.pos(), fresh.pos());
    QCOMPARE(window.list->header()->count(), 3);
    QCOMPARE(window.list->header()->saveState(), fresh.list->header()->saveState());
}

// The tool windows' open state shares the file.
void tst_windowstate::otherSectionsStay()
{
    QTemporaryDir profile;
    const QString path = profile.filePath(QStringLiteral("WinPos.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[ActiveWindows]\nTfrmSignatures=1\n");
    file.close();
    TfrmSample window;
    saveWindowState(&window, profile.path() + QLatin1Char('/'));
    IniFile ini(path);
    QVERIFY(ini.load());
    QVERIFY(ini.readBool(QStringLiteral("ActiveWindows"), QStringLiteral("TfrmSignatures"), false));
    QCOMPARE(ini.readInteger(QStringLiteral("TfrmSample"), QStringLiteral("Width"), 0), window.width());
    // Compares raw bytes: the foreign section must stay first and unchanged, which the parsed read
    // above would not show.
    QVERIFY(readFile(path).startsWith("[ActiveWindows]\nTfrmSignatures=1\n"));
}

QTEST_MAIN(tst_windowstate)
#include "tst_windowstate.moc"
