// The "Spam filters" window over the filters of the real spam-check library: values and
// points typed as a person does, what takes effect at once, and what OK writes to Junksift.opt.
#include "spam/Junksift.h"
#include "spam/ui/SpamFiltersWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

namespace {

// Starts editing a cell with F2, types (or pastes) and commits with Enter.
void editCell(QTreeWidget *list, int row, int column, const QString &text, bool paste = false)
{
    QVERIFY(QTest::qWaitForWindowExposed(list->window()));
    list->setFocus();
    list->setCurrentItem(list->topLevelItem(row), column);
    QTest::keyClick(list, Qt::Key_F2);
    auto *editor = list->findChild<QLineEdit *>();
    QVERIFY(editor);
    editor->selectAll();
    if (paste) {
        QGuiApplication::clipboard()->setText(text);
        QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
    } else {
        QTest::keyClicks(editor, text);
    }
    QTest::keyClick(editor, Qt::Key_Return);
    // The view takes the edited text over once the editor has closed.
    QTRY_VERIFY(!list->findChild<QLineEdit *>());
}

// Answers the next message box with OK and notes its text.
void answerNextMessage(QString *text)
{
    auto *poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, text] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        poll->deleteLater();
        *text = box->text();
        box->accept();
    });
    poll->start();
}

} // namespace

class TestSpamFiltersWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void pointsAreHeldToTheirRange_data();
    void pointsAreHeldToTheirRange();
    void valueWithALineBreakOrTabIsRefused_data();
    void valueWithALineBreakOrTabIsRefused();
    void okWritesMarksValuesAndPoints();
    void cancelWritesNothing();

private:
    QString optionsFile() const { return m_profile->filePath(QLatin1String(JunksiftOptionsFileName)); }
    std::unique_ptr<QTemporaryDir> m_profile;
};

void TestSpamFiltersWindow::init()
{
    m_profile = std::make_unique<QTemporaryDir>();
    QCOMPARE(LoadSpamFilterSettings(m_profile->path()), QString());
    QVERIFY(spamFilterSettings().size() >= 3);
}

void TestSpamFiltersWindow::pointsAreHeldToTheirRange_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("points");
    QTest::newRow("within") << "35" << 35;
    QTest::newRow("above 100") << "250" << 100;
    QTest::newRow("below 0") << "-4" << 0;
    QTest::newRow("not a number") << "abc" << 50;
}

void TestSpamFiltersWindow::pointsAreHeldToTheirRange()
{
    QFETCH(QString, typed);
    QFETCH(int, points);
    TfrmSpamFilters window(m_profile->path());
    window.show();
    auto *list = window.findChild<QTreeWidget *>(QStringLiteral("vstFilters"));
    editCell(list, 1, TfrmSpamFilters::ColPoints, typed);
    QCOMPARE(list->topLevelItem(1)->text(TfrmSpamFilters::ColPoints), QString::number(points));
    // In effect for the next check at once, before OK.
    QCOMPARE(spamFilterSettings().at(1).Points, points);
}

void TestSpamFiltersWindow::valueWithALineBreakOrTabIsRefused_data()
{
    QTest::addColumn<QString>("pasted");
    QTest::newRow("tab") << "one\ttwo";
    QTest::newRow("carriage return") << "one\rtwo";
    QTest::newRow("line feed") << "one\ntwo";
}

void TestSpamFiltersWindow::valueWithALineBreakOrTabIsRefused()
{
    QFETCH(QString, pasted);
    const QString before = spamFilterSettings().at(0).Value;
    TfrmSpamFilters window(m_profile->path());
    window.show();
    auto *list = window.findChild<QTreeWidget *>(QStringLiteral("vstFilters"));
    QString message;
    answerNextMessage(&message);
    editCell(list, 0, TfrmSpamFilters::ColValue, pasted, true);
    // A line edit turns a pasted line break into a blank; what is left with a TAB is refused.
    const QString shown = list->topLevelItem(0)->text(TfrmSpamFilters::ColValue);
    QVERIFY(TfrmSpamFilters::isStorableValue(shown));
    QCOMPARE(spamFilterSettings().at(0).Value, shown);
    if (pasted.contains(u'\t')) {
        QTRY_COMPARE(message, QStringLiteral("A value can not hold a TAB or a line break."));
        QCOMPARE(shown, before);
    }
    QVERIFY(!TfrmSpamFilters::isStorableValue(pasted));
}

void TestSpamFiltersWindow::okWritesMarksValuesAndPoints()
{
    const QList<TJunksiftData> library = spamFilterSettings();
    {
        TfrmSpamFilters window(m_profile->path());
        window.show();
        auto *list = window.findChild<QTreeWidget *>(QStringLiteral("vstFilters"));
        QCOMPARE(list->topLevelItemCount(), library.size());
        for (int row = 0; row < list->topLevelItemCount(); ++row)
            QCOMPARE(list->topLevelItem(row)->checkState(0), Qt::Checked);
        editCell(list, 0, TfrmSpamFilters::ColValue, QStringLiteral("casino, lottery"));
        editCell(list, 0, TfrmSpamFilters::ColPoints, QStringLiteral("70"));
        list->setFocus();
        list->setCurrentItem(list->topLevelItem(2));
        QTest::keyClick(list, Qt::Key_Space);
        QCOMPARE(list->topLevelItem(2)->checkState(0), Qt::Unchecked);
        QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("btnOK")), Qt::LeftButton);
        QCOMPARE(window.result(), int(QDialog::Accepted));
    }
    QFile file(optionsFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    QCOMPARE(lines.at(0), QByteArray("; This is an automatic generated file. Do not edit.\r"));
    QCOMPARE(lines.at(2), QByteArray::number(library.at(0).Id) + "\t1\t" + library.at(0).Name.toUtf8()
                              + "\tcasino, lottery\t70\r");
    QVERIFY(lines.at(4).startsWith(QByteArray::number(library.at(2).Id) + "\t0\t"));

    // A new start reads back what was written.
    setSpamFilterSettings({});
    QCOMPARE(LoadSpamFilterSettings(m_profile->path()), QString());
    const QList<TJunksiftData> loaded = spamFilterSettings();
    QCOMPARE(loaded.at(0).Value, QStringLiteral("casino, lottery"));
    QCOMPARE(loaded.at(0).Points, 70);
    QVERIFY(loaded.at(0).Active);
    QVERIFY(!loaded.at(2).Active);
    QCOMPARE(loaded.at(1), (TJunksiftData{library.at(1).Id, library.at(1).Name, library.at(1).Value, true,
                                          library.at(1).Points, true}));
}

void TestSpamFiltersWindow::cancelWritesNothing()
{
    TfrmSpamFilters window(m_profile->path());
    window.show();
    auto *list = window.findChild<QTreeWidget *>(QStringLiteral("vstFilters"));
    editCell(list, 0, TfrmSpamFilters::ColPoints, QStringLiteral("10"));
    QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("btnCancel")), Qt::LeftButton);
    QVERIFY(!QFile::exists(optionsFile()));
    // What was typed stays in effect until the program ends.
    QCOMPARE(spamFilterSettings().at(0).Points, 10);
}

QTEST_MAIN(TestSpamFiltersWindow)
#include "tst_spamfilterswindow.moc"
