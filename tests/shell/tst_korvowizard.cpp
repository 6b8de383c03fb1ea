/*
 * Tests a page wizard on its own and the welcome window built with it. Stepper supplies three bare
 * pages whose handlers write to a log, so tests can check the order of calls as well as the
 * visible page. The welcome tests operate the window's controls by object name, then compare the
 * settings in memory, the settings file and the desktop's default handlers. Config and data
 * folders are redirected before the first test, into a home folder that lasts for the whole run.
 */
#include "shell/IniFile.h"
#include "shell/SysVar.h"
#include "shell/ui/KorvoWizard.h"
#include "shell/ui/WelcomeWizard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Three pages whose handlers record what ran; the middle page can refuse Next.
struct Stepper
{
    // The order of these members matters: the form comes first as parent of the stack and the
    // buttons, and those exist before wizard receives them. On destruction wizard goes before the
    // form deletes its children.
    QWidget form;
    QStackedWidget *pages = new QStackedWidget(&form);
    QPushButton *back = new QPushButton(&form);
    QPushButton *next = new QPushButton(&form);
    TKorvoWizard wizard{pages, back, next};
    QStringList log;
    bool middleAccepts = true;

    Stepper()
    {
        for (int i = 0; i < 3; ++i) {
            auto *sheet = new QWidget;
            // The index is captured by value, so each handler keeps its own page number after the
            // loop. middleAccepts is read when the handler runs, which lets a test change the
            // answer midway.
            wizard.AddPage(
                sheet,
                [this, i] {
                    log << QStringLiteral("next %1").arg(i);
                    return i != 1 || middleAccepts;
                },
                [this, i] { log << QStringLiteral("show %1").arg(i); });
        }
        wizard.setOnFinish([this] { log << "finish"; });
    }
    // Reads the stack itself, so tests can compare the page on display with the wizard's own
    // index.
    int shown() const { return pages->currentIndex(); }
};

} // namespace

class TestKorvoWizard : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void startShowsFirstPage();
    void nextAdvancesAndWaitsForThePage();
    void nextHandlerCanRefuse();
    void lastPageFinishes();
    void backSteps();
    void welcomePages();
    void welcomeFinish_data();
    void welcomeFinish();
    void welcomeResult_data();
    void welcomeResult();

private:
    QTemporaryDir m_home;
};

void TestKorvoWizard::initTestCase()
{
    // The welcome wizard's Finish sets the user's default handlers: keep them in here.
    qputenv("XDG_CONFIG_HOME", m_home.filePath("config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", m_home.filePath("data").toLocal8Bit());
}

void TestKorvoWizard::startShowsFirstPage()
{
    Stepper s;
    s.wizard.Start();
    QCOMPARE(s.wizard.currentIndex(), 0);
    QCOMPARE(s.shown(), 0);
    QVERIFY(!s.back->isEnabled());
    QCOMPARE(s.next->text(), QStringLiteral("Next"));
    QCOMPARE(s.log, QStringList({"show 0"}));
}

void TestKorvoWizard::nextAdvancesAndWaitsForThePage()
{
    Stepper s;
    s.wizard.Start();
    s.next->click();
    QCOMPARE(s.wizard.currentIndex(), 1);
    QCOMPARE(s.shown(), 1);
    QVERIFY(s.back->isEnabled());
    // Next stays off until the new page's own handler turns it on.
    QVERIFY(!s.next->isEnabled());
    // The page being left is asked first, and the new page's show handler runs after that.
    QCOMPARE(s.log, QStringList({"show 0", "next 0", "show 1"}));
}

void TestKorvoWizard::nextHandlerCanRefuse()
{
    Stepper s;
    s.middleAccepts = false;
    s.wizard.Start();
    // Next is called directly because Stepper's show handlers do not enable the button, and a
    // click on a disabled button does nothing.
    s.wizard.Next();
    s.wizard.Next();
    QCOMPARE(s.wizard.currentIndex(), 1);
    // The log ends with the refusal: page 1 is not shown a second time.
    QCOMPARE(s.log.last(), QStringLiteral("next 1"));
    s.middleAccepts = true;
    s.wizard.Next();
    QCOMPARE(s.wizard.currentIndex(), 2);
}

void TestKorvoWizard::lastPageFinishes()
{
    Stepper s;
    s.wizard.Start();
    s.wizard.Next();
    QCOMPARE(s.next->text(), QStringLiteral("Next"));
    s.wizard.Next();
    QCOMPARE(s.next->text(), QStringLiteral("Finish"));
    s.log.clear();
    s.wizard.Next();
    // The last page's next handler is not asked; the finish handler runs instead.
    QCOMPARE(s.log, QStringList({"finish"}));
    QCOMPARE(s.wizard.currentIndex(), 2);
}

void TestKorvoWizard::backSteps()
{
    Stepper s;
    s.wizard.Start();
    s.wizard.Back(); // nothing before the first page
    QCOMPARE(s.wizard.currentIndex(), 0);
    s.wizard.Next();
    s.wizard.Next();
    s.log.clear();
    s.back->click();
    QCOMPARE(s.wizard.currentIndex(), 1);
    QCOMPARE(s.shown(), 1);
    // Next is available at once here, though no show handler ran to enable it.
    QVERIFY(s.next->isEnabled());
    QCOMPARE(s.next->text(), QStringLiteral("Next"));
    QVERIFY(s.log.isEmpty()); // going back runs no handler
    s.wizard.Back();
    QVERIFY(!s.back->isEnabled());
}

void TestKorvoWizard::welcomePages()
{
    Settings settings;
    settings.profileFolder = m_home.path() + u'/';
    TfrmWizWelcome window(settings, {});
    QCOMPARE(window.windowTitle(), QStringLiteral("Welcome to Korvo Mail"));
    auto *pages = window.findChild<QStackedWidget *>("PageControl");
    QStringList names;
    for (int i = 0; i < pages->count(); ++i)
        names << pages->widget(i)->objectName();
    QCOMPARE(names, QStringList({"tsStart", "tsDefaultClient", "tsAccount", "tsSpam"}));
    QVERIFY(window.findChild<QCheckBox *>("cbDefaultClient")->isChecked());
    QVERIFY(window.findChild<QCheckBox *>("cbAssociateExt")->isChecked());
    auto *spam = window.findChild<QComboBox *>("cbSpam");
    QCOMPARE(spam->count(), 3);
    QCOMPARE(spam->currentText(), QStringLiteral("Move to folder Quarantine"));
    // Without the account wizard its button cannot be pressed.
    QVERIFY(!window.findChild<QPushButton *>("btnAccountWizard")->isEnabled());

    // Every page's show handler turns Next on.
    auto *next = window.findChild<QPushButton *>("btnNext");
    // Three clicks lead through four pages. A page that left Next disabled would stop the walk at
    // the check.
    for (int i = 0; i < 3; ++i) {
        QVERIFY(next->isEnabled());
        next->click();
    }
    QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("tsSpam"));
    QCOMPARE(next->text(), QStringLiteral("Finish"));
}

void TestKorvoWizard::welcomeFinish_data()
{
    QTest::addColumn<bool>("defaultClient");
    QTest::addColumn<bool>("associate");
    QTest::addColumn<int>("spam");
    QTest::newRow("both, delete") << true << true << 2;
    QTest::newRow("neither, keep") << false << false << 0;
    QTest::newRow("client only") << true << false << 1;
}

void TestKorvoWizard::welcomeFinish()
{
    QFETCH(bool, defaultClient);
    QFETCH(bool, associate);
    QFETCH(int, spam);
    QTemporaryDir profile;
    // The rows share m_home, so entries written by an earlier row would still be found if this
    // file stayed.
    QFile::remove(m_home.filePath("config/mimeapps.list"));
    Settings settings;
    settings.profileFolder = profile.path() + u'/';
    LoadSettings(settings);

    TfrmWizWelcome window(settings, {});
    window.findChild<QCheckBox *>("cbDefaultClient")->setChecked(defaultClient);
    window.findChild<QCheckBox *>("cbAssociateExt")->setChecked(associate);
    window.findChild<QComboBox *>("cbSpam")->setCurrentIndex(spam);
    // Three steps reach the last page and the fourth one finishes.
    for (int i = 0; i < 4; ++i)
        window.wizard()->Next();
    QCOMPARE(window.result(), int(QDialog::Accepted));

    // The index of the combo box is stored as it is: choosing entry 2 gives Action 2 in memory and
    // in the file. The default -1 below tells a missing key from index 0.
    QCOMPARE(settings.SPAM.Action, spam);
    IniFile ini(settings.settingsFilePath());
    QVERIFY(ini.load());
    QCOMPARE(ini.readInteger("SPAM", "Action", -1), spam);

    QFile handlers(m_home.filePath("config/mimeapps.list"));
    // A file that cannot be opened counts as empty text, so the row that sets neither handler
    // passes whether or not the file was created.
    const QString text = handlers.open(QIODevice::ReadOnly) ? QString::fromUtf8(handlers.readAll()) : QString();
    QCOMPARE(text.contains("x-scheme-handler/mailto=korvomail.desktop"), defaultClient);
    QCOMPARE(text.contains("message/rfc822=korvomail.desktop"), associate);
}

// The welcome window counts as done when the account callback returned true or the box is checked;
// with neither it is not done.
void TestKorvoWizard::welcomeResult_data()
{
    QTest::addColumn<bool>("accountMade");
    QTest::addColumn<bool>("notShow");
    QTest::addColumn<bool>("done");
    QTest::newRow("nothing") << false << false << false;
    QTest::newRow("account made") << true << false << true;
    QTest::newRow("do not show again") << false << true << true;
}

void TestKorvoWizard::welcomeResult()
{
    QFETCH(bool, accountMade);
    QFETCH(bool, notShow);
    QFETCH(bool, done);
    Settings settings;
    settings.profileFolder = m_home.path() + u'/';
    int wizardRuns = 0;
    TfrmWizWelcome window(settings, [&] {
        ++wizardRuns;
        return accountMade;
    });
    window.findChild<QPushButton *>("btnAccountWizard")->click();
    QCOMPARE(wizardRuns, 1);
    window.findChild<QCheckBox *>("cbNotShow")->setChecked(notShow);
    QCOMPARE(window.wizardDone(), done);
}

// Widgets need a full QApplication, so the guiless main would not do here.
QTEST_MAIN(TestKorvoWizard)
#include "tst_korvowizard.moc"
