// A new user's first session, window by window, against the test Dovecot and SMTP recorder:
// the welcome wizard and the account wizard, the account's ports in its properties, a
// Send/Receive whose server certificate is not vouched for by any trusted authority (so the
// user is asked and trusts it), the Preview Mail dialog keeping one message on the server and
// deleting the other, the Inbox with both, a reply from the composer and what the
// servers and the store hold afterwards. The program's windows are the ones main() builds.
#include "common/TestEnv.h"
#include "common/TransferRun.h"

#include "app/ProgramWindows.h"
#include "shell/AppController.h"
#include "shell/ProfileFolder.h"
#include "shell/SysVar.h"
#include "shell/ui/MainWindow.h"
#include "store/DM.h"
#include "transport/AccountData.h"
#include "transport/PasswordProtector.h"
#include "transport/PreviewMailModel.h"
#include "transport/TransferHandOff.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QSqlQuery>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QtTest>

#include <functional>
#include <map>
#include <memory>

using korvo::test::TestEnv;
using korvo::test::TestUser;

namespace {

// Milliseconds for one whole run, with the dialogs answered during it. The waits end as soon as
// their condition holds, so this time is used up only when a run hangs.
constexpr int RunTimeoutMs = 60000;

// The subjects are also the search keys for rowWith(), which looks for contained text. Neither may
// be part of the other, or a search could stop at the wrong row.
const QByteArray FirstSubject = "Your first journey message";
const QByteArray SecondSubject = "Your second journey message";

// Builds a complete message with CRLF line ends and a blank line between header and body. The id
// becomes the part of the Message-ID before the @, so messages need different ids. The sender is
// the address the reply must go to later.
QByteArray serverMessage(const QByteArray &subject, const QByteArray &id)
{
    return "From: \"Pat Sender\" <pat@example.org>\r\n"
           "To: \"Journey Tester\" <journey@example.net>\r\n"
           "Subject: " + subject + "\r\n"
           "Date: Mon, 4 Jan 2027 09:00:00 +0000\r\n"
           "Message-ID: <" + id + "@example.org>\r\n"
           "MIME-Version: 1.0\r\n"
           "Content-Type: text/plain; charset=us-ascii\r\n"
           "\r\n"
           "Hello, this is " + subject + ".\r\n";
}

// Answers the modal dialogs as they come, by object name: a poll that is started anew each
// time, so that it goes on inside the event loop of a dialog an answer opened. Each dialog
// is answered once; a dialog nobody expected is noted with its text and closed.
class ModalAnswers : public QObject
{
public:
    using Answer = std::function<void(QWidget *)>;

    // A second call with the same name replaces the earlier answer, which lets a test answer a
    // later dialog of the same kind in another way.
    void on(const QString &name, Answer answer) { m_answers[name] = std::move(answer); }
    void start() { poll(); }
    // Sets the flag only. A poll that is already due still fires once, sees the flag and does not
    // start another.
    void stop() { m_stopped = true; }

    QStringList seen;        // object names in the order they were answered
    QStringList unexpected;  // object name and text of the dialogs nobody expected

private:
    void poll()
    {
        if (m_stopped)
            return;
        // Set before the answer runs. The click on "btnEdit" in frmAccounts, for example, comes
        // back only when frmAccountProps has closed, and it is this next poll that answers the
        // inner dialog.
        QTimer::singleShot(50, this, [this] { poll(); });
        QWidget *modal = QApplication::activeModalWidget();
        // A dialog that is not visible yet is not marked as answered, so a later poll looks at it
        // again.
        if (!modal || m_answered.contains(modal) || !modal->isVisible())
            return;
        // Marked before the answer is called: an answer that runs an event loop lets further polls
        // through while the same dialog is on top, and they must not answer it again.
        m_answered.insert(modal);
        // A later dialog may be created at the same address and would be taken for answered if the
        // old entry stayed.
        connect(modal, &QObject::destroyed, this, [this, modal] { m_answered.remove(modal); });
        const auto answer = m_answers.find(modal->objectName());
        if (answer == m_answers.end()) {
            const auto *box = qobject_cast<QMessageBox *>(modal);
            unexpected << modal->objectName() + QStringLiteral(": ") + (box ? box->text() : modal->windowTitle());
            // Closing the dialog lets the code that opened it go on, so the test reaches its check
            // of the unexpected list instead of hanging.
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->reject();
            return;
        }
        // Noted before the answer runs, so an outer dialog stands before the one its answer opens.
        seen << modal->objectName();
        answer->second(modal);
    }

    std::map<QString, Answer> m_answers;
    QSet<QObject *> m_answered;
    bool m_stopped = false;
};

// Searches the window's whole widget tree for a child with both this type and this name. If there
// is none, it logs both names and returns null.
template<typename T>
T *child(QWidget *window, const char *name)
{
    T *found = window->findChild<T *>(QLatin1String(name));
    if (!found)
        qWarning("%s has no %s", qPrintable(window->objectName()), name);
    return found;
}

// A disabled button would swallow the mouse click without a trace, so that case is logged like a
// missing one. If the button opens a modal dialog, the call returns after that dialog has closed.
void click(QWidget *window, const char *button)
{
    auto *b = child<QAbstractButton>(window, button);
    if (b && b->isEnabled())
        QTest::mouseClick(b, Qt::LeftButton);
    else
        qWarning("%s: %s is not there to click", qPrintable(window->objectName()), button);
}

// Replaces the text by key presses, so that the field reacts as it does to a user's typing. The
// Backspace clears the old text even when the new text is empty and no other key follows.
void type(QWidget *window, const char *edit, const QString &text)
{
    auto *line = child<QLineEdit>(window, edit);
    if (!line)
        return;
    line->setFocus();
    line->selectAll();
    QTest::keyClick(line, Qt::Key_Backspace);
    QTest::keyClicks(line, text);
}

// The selected number is overwritten by the typed digits. The Tab then moves the focus away, which
// makes the spin box finish the edit and take the value.
void typeNumber(QWidget *window, const char *spin, int value)
{
    auto *box = child<QSpinBox>(window, spin);
    if (!box)
        return;
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, QString::number(value));
    QTest::keyClick(box, Qt::Key_Tab);
}

// The text must match the visible entry exactly. If it is not found, the index becomes -1 and the
// box has no selection.
void choose(QWidget *window, const char *combo, const QString &text)
{
    auto *box = child<QComboBox>(window, combo);
    if (box)
        box->setCurrentIndex(box->findText(text));
}

// Brings the page to the front, since fields on a hidden page cannot take the focus that type()
// and typeNumber() give them. It uses the first tab widget found in the window.
void showPage(QWidget *window, const char *page)
{
    auto *tabs = window->findChild<QTabWidget *>();
    auto *sheet = window->findChild<QWidget *>(QLatin1String(page));
    if (tabs && sheet)
        tabs->setCurrentWidget(sheet);
}

// Hidden windows of the same name are passed over. The null result for "not there yet" is what the
// timed waits poll on.
QWidget *visibleWindow(const char *name)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String(name) && w->isVisible())
            return w;
    return nullptr;
}

// The row of the view whose text in `column` contains `text`, or -1.
int rowWith(QAbstractItemView *view, int column, const QString &text)
{
    QAbstractItemModel *model = view->model();
    // The first match from the top is returned.
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->index(row, column).data().toString().contains(text))
            return row;
    return -1;
}

// An item view receives its mouse events through the viewport, and visualRect() is in the
// viewport's coordinates, so both are used together.
void clickRow(QAbstractItemView *view, int row, int column)
{
    const QRect rect = view->visualRect(view->model()->index(row, column));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
}

} // namespace

// Two sessions that share the test servers and one temporary home. They use different mail users
// and profile folders, so the second does not build on what the first leaves behind.
class JourneyTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void firstSession();
    void blacklistFromTheOptionsIsAskedInTheNextRun();

private:
    TestEnv m_env;
    TestUser m_user;
    QTemporaryDir m_home;
};

void JourneyTest::initTestCase()
{
    // A failure in initTestCase() makes Qt Test skip the sessions, so missing servers are reported
    // here once with their own error text.
    QVERIFY2(m_env.isValid(), qPrintable(m_env.errorString()));
    const auto user = m_env.addUser(QStringLiteral("journey"));
    QVERIFY2(user, qPrintable(m_env.errorString()));
    m_user = *user;
    // Mail left under this name from an earlier run would upset the exact counts checked later:
    // two messages in the Inbox, one in the recorder and one left on the server.
    QVERIFY(m_env.resetUser(m_user.name));
    m_env.clearSmtpMessages(m_user.name);
    QVERIFY(m_env.putMessage(m_user.name, serverMessage(FirstSubject, "first-journey")));
    QVERIFY(m_env.putMessage(m_user.name, serverMessage(SecondSubject, "second-journey")));
    // Whatever the desktop integration writes stays in the test's own folders.
    qputenv("XDG_DATA_HOME", m_home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", m_home.filePath(QStringLiteral("config")).toUtf8());
}

// The body triggers actions and waits, while the dialogs those actions open are handled by the
// answers registered first. An answer must therefore be registered before the action that brings
// its dialog up.
void JourneyTest::firstSession()
{
    // A fresh profile as main() makes it: the first-run marker, then the settings file.
    Settings settings;
    settings.profileFolder = m_home.filePath(QStringLiteral("profile"));
    QVERIFY(createProfileFolder(settings.profileFolder));
    {
        // The file's presence makes this a first run. The block closes it before the settings are
        // loaded.
        QFile marker(QDir(settings.profileFolder).filePath(QStringLiteral("Firstrun.a")));
        QVERIFY(marker.open(QIODevice::WriteOnly));
    }
    // Also fills in the database paths that are handed to dm below.
    LoadSettings(settings);
    AppSettingsScope scope(settings);

    auto frmMain = std::make_unique<TfrmMain>(settings);
    frmMain->controller().Start();
    frmMain->controller().setReady();
    TDM1 dm;
    dm.setSettingsPath(settings.Database.SettingsPath);
    dm.setMailPath(settings.Database.MailPath);
    dm.Start();
    // Takes references to the main window and to dm, so it is built after both and released before
    // them at the end.
    auto windows = std::make_unique<ProgramWindows>(*frmMain, dm, settings);
    int runsFinished = 0;
    // A counter, not a flag: the Send/Receive is run 1, and sending the reply is waited for as run
    // 2.
    connect(&dm, &TDM1::transferFinished, this, [&runsFinished] { ++runsFinished; });

    ModalAnswers answers;
    const int pop3s = m_env.port(QStringLiteral("pop3s"));
    const int smtps = m_env.port(QStringLiteral("smtps"));

    answers.on(QStringLiteral("frmWizWelcome"), [](QWidget *w) {
        click(w, "btnNext");
        // The desktop's mail client stays what it is.
        child<QCheckBox>(w, "cbDefaultClient")->setChecked(false);
        child<QCheckBox>(w, "cbAssociateExt")->setChecked(false);
        click(w, "btnNext");
        // The account wizard runs inside this click and is answered by a nested poll. The next
        // line acts on the welcome wizard again.
        click(w, "btnAccountWizard");
        click(w, "btnNext");
        choose(w, "cbSpam", QStringLiteral("Keep"));
        click(w, "btnNext");
    });
    // Goes page by page: a field is filled while its page is showing, and then Next is clicked. No
    // port is entered here, which is why the account's properties are opened later.
    answers.on(QStringLiteral("frmWizAccount"), [this](QWidget *w) {
        type(w, "edUserName", QStringLiteral("Journey Tester"));
        click(w, "btnNext");
        type(w, "edMailAddress", QStringLiteral("journey@example.net"));
        click(w, "btnNext");
        choose(w, "cbServerType", QStringLiteral("POP 3"));
        click(w, "btnNext");
        type(w, "edPOPServer", m_env.host());
        type(w, "edPOPAccount", m_user.name);
        type(w, "edPopPassword", m_user.password);
        type(w, "edSMTPServer", m_env.host());
        click(w, "btnNext");
        type(w, "edAccountName", QStringLiteral("Journey"));
        click(w, "btnNext");
        click(w, "btnNext");
    });
    answers.on(QStringLiteral("frmTipOfDay"), [](QWidget *w) { click(w, "btnClose"); });
    answers.on(QStringLiteral("frmAccounts"), [](QWidget *w) {
        auto *list = child<QTreeWidget>(w, "vstAccounts");
        // Edit works on the current account, so the single one is selected first.
        list->setCurrentItem(list->topLevelItem(0));
        click(w, "btnEdit");
        click(w, "btnOk");
    });
    // The test servers listen on ports of their own; the outgoing server wants a login.
    answers.on(QStringLiteral("frmAccountProps"), [this, pop3s, smtps](QWidget *w) {
        showPage(w, "tsIncoming");
        typeNumber(w, "edInPort", pop3s);
        showPage(w, "tsOutgoing");
        typeNumber(w, "edOutPort", smtps);
        child<QCheckBox>(w, "cbOutAuth")->setChecked(true);
        // The same user name picks the messages out of the recorder at the end.
        type(w, "edOutUsername", m_user.name);
        type(w, "edOutPassword", m_user.password);
        click(w, "btnOk");
    });
    int prompts = 0;
    // A failing check leaves this answer before the click on "btnTrust". The dialog then stays
    // open, since it counts as answered, and the wait for the run ends in a timeout.
    answers.on(QStringLiteral("frmCertificatePrompt"), [&prompts, this](QWidget *w) {
        ++prompts;
        QCOMPARE(child<QLabel>(w, "lblHost")->text(), m_env.host());
        QVERIFY(!child<QLabel>(w, "lblFingerprint")->text().isEmpty());
        click(w, "btnTrust");
    });
    bool statusShownDuringRun = false;
    answers.on(QStringLiteral("frmSelectMail"), [&statusShownDuringRun](QWidget *w) {
        // The status window has to be looked at from here, while the run is still waiting for the
        // preview. After a run without errors it is expected to be gone.
        if (QWidget *status = visibleWindow("frmRxTxStatus")) {
            auto *rows = child<QTreeWidget>(status, "lvStatus");
            statusShownDuringRun = rows && rows->topLevelItemCount() > 0
                                   && rows->topLevelItem(0)->text(0).contains(QLatin1String("Journey"));
        }
        auto *grid = child<QAbstractItemView>(w, "gridOk");
        const int first = rowWith(grid, PreviewMailModel::ColSubject, QString::fromLatin1(FirstSubject));
        const int second = rowWith(grid, PreviewMailModel::ColSubject, QString::fromLatin1(SecondSubject));
        QVERIFY(first >= 0 && second >= 0);
        // The row is clicked first because the buttons act on the selected row. The first message
        // is to stay on the server and the second is to be deleted there, which the check of the
        // server's list relies on.
        clickRow(grid, first, PreviewMailModel::ColSubject);
        click(w, "btnDownloadKeep");
        clickRow(grid, second, PreviewMailModel::ColSubject);
        click(w, "btnDownloadDelete");
        click(w, "btnClose");
    });
    // Must come before the main window is shown, or nobody would answer the wizard that it brings
    // up.
    answers.start();

    // The first tick of the shown main window brings the welcome wizard up.
    frmMain->show();
    // Text for a failed wait: which dialogs were answered, which were not expected and which one
    // is still open.
    const auto where = [&answers] {
        QWidget *modal = QApplication::activeModalWidget();
        return QStringLiteral("answered: %1; unexpected: %2; open: %3")
            .arg(answers.seen.join(u' '), answers.unexpected.join(u' '), modal ? modal->objectName() : QString());
    };
    // A name is added to the list before its answer has run, so the second condition is needed to
    // know that the dialogs are really through.
    QTRY_VERIFY2_WITH_TIMEOUT(answers.seen.contains(QLatin1String("frmWizWelcome")) && !QApplication::activeModalWidget(),
                              qPrintable(where()), 30000);
    // Only the first two are compared, so the tip of the day may or may not follow them.
    QCOMPARE(answers.seen.mid(0, 2), (QStringList{QStringLiteral("frmWizWelcome"), QStringLiteral("frmWizAccount")}));
    QVERIFY2(answers.unexpected.isEmpty(), qPrintable(answers.unexpected.join(u'\n')));
    QCOMPARE(dm.accountCount(), 1);
    // With the marker gone, the next start is no longer a first run.
    QVERIFY(!QFile::exists(QDir(settings.profileFolder).filePath(QStringLiteral("Firstrun.a"))));

    // The accounts dialog and the properties inside it are answered before trigger() returns, so
    // the next line can check without waiting.
    frmMain->findChild<QAction *>(QStringLiteral("acAccounts"))->trigger();
    QVERIFY(answers.seen.contains(QLatin1String("frmAccountProps")));
    QVERIFY2(answers.unexpected.isEmpty(), qPrintable(answers.unexpected.join(u'\n')));

    // Send/Receive: the status window, the certificate question, the preview.
    frmMain->findChild<QAction *>(QStringLiteral("acSendReceive"))->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(runsFinished, 1, RunTimeoutMs);
    QVERIFY2(answers.unexpected.isEmpty(), qPrintable(answers.unexpected.join(u'\n')));
    // At least one question is required. The exact number is left open.
    QVERIFY(prompts >= 1);
    QVERIFY(answers.seen.contains(QLatin1String("frmSelectMail")));
    QVERIFY(statusShownDuringRun);
    // A status window still visible after the run means that it has errors to show, so its text
    // goes into the failure message.
    if (QWidget *status = visibleWindow("frmRxTxStatus")) {
        auto *errors = status->findChild<QPlainTextEdit *>(QStringLiteral("memError"));
        QFAIL(qPrintable(QStringLiteral("the run reported errors: ") + (errors ? errors->toPlainText() : QString())));
    }

    // The Inbox opens after a run that brought mail, with both messages.
    QTRY_VERIFY_WITH_TIMEOUT(visibleWindow("frmMailFolder2"), 10000);
    QWidget *inbox = visibleWindow("frmMailFolder2");
    auto *grid = child<QAbstractItemView>(inbox, "gridMail");
    // The window can be visible before its rows are loaded, hence a wait and not a plain
    // comparison.
    QTRY_COMPARE(grid->model()->rowCount(), 2);
    // Checks the stored files as well, since two rows in the grid do not prove that both messages
    // were filed.
    QCOMPARE(korvo::test::FolderFiles(dm, RequiredFolderKind::Inbox).size(), 2);
    // The column is found by its header text, so the test does not depend on the order of the
    // columns.
    int subjectColumn = -1;
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        if (grid->model()->headerData(c, Qt::Horizontal).toString() == QLatin1String("Subject"))
            subjectColumn = c;
    QVERIFY(subjectColumn >= 0);
    const int first = rowWith(grid, subjectColumn, QString::fromLatin1(FirstSubject));
    QVERIFY(first >= 0);
    QVERIFY(rowWith(grid, subjectColumn, QString::fromLatin1(SecondSubject)) >= 0);

    // Open the first, answer it in the composer and send.
    clickRow(grid, first, subjectColumn);
    // Replies to the row clicked just before.
    QTest::keyClick(grid, Qt::Key_R, Qt::ControlModifier);
    // A new profile writes in the HTML composer by default (Options, Compose); either takes
    // the reply the same way.
    QTRY_VERIFY_WITH_TIMEOUT(visibleWindow("frmComposeMail") || visibleWindow("frmComposeMailHTML"), 10000);
    QWidget *composer = visibleWindow("frmComposeMail") ? visibleWindow("frmComposeMail")
                                                         : visibleWindow("frmComposeMailHTML");
    QCOMPARE(child<QLineEdit>(composer, "edSubject")->text(), QStringLiteral("Re: ") + QString::fromLatin1(FirstSubject));
    // Asked for as a plain QWidget, because the two composers need not use the same editor class
    // under this name.
    auto *editor = child<QWidget>(composer, "Editor");
    editor->setFocus();
    // Moves to the start of the text, so the answer is typed above whatever the composer has
    // already put in.
    QTest::keyClick(editor, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClicks(editor, QStringLiteral("Thank you, it arrived."));
    QTest::keyClick(editor, Qt::Key_Return);
    auto *toolbar = child<QToolBar>(composer, "tbCompose");
    // An action is no widget and cannot be clicked. The toolbar supplies the button it made for
    // it.
    QTest::mouseClick(toolbar->widgetForAction(composer->findChild<QAction *>(QStringLiteral("acSendNow"))),
                      Qt::LeftButton);
    QTRY_VERIFY2_WITH_TIMEOUT(runsFinished == 2, qPrintable(where()), RunTimeoutMs);
    QVERIFY2(answers.unexpected.isEmpty(), qPrintable(answers.unexpected.join(u'\n')));

    // The recorder holds the reply, sent with the account's login over TLS.
    const QList<korvo::test::SmtpRecord> sent = m_env.smtpMessages(m_user.name);
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.at(0).rcptTos, QStringList{QStringLiteral("pat@example.org")});
    QCOMPARE(sent.at(0).tls, QStringLiteral("implicit"));
    // The server's message had this subject without "Re: ", so this is the reply and not a copy of
    // the original.
    QVERIFY(sent.at(0).message.contains("Subject: Re: " + FirstSubject));
    QVERIFY(sent.at(0).message.contains("Thank you, it arrived."));
    // Sent Items holds its file; the Outbox is empty again.
    const QList<QByteArray> filed = korvo::test::FolderFiles(dm, RequiredFolderKind::SentItems);
    QCOMPARE(filed.size(), 1);
    QVERIFY(filed.at(0).contains("Thank you, it arrived."));
    QVERIFY(korvo::test::FolderFiles(dm, RequiredFolderKind::Outbox).isEmpty());
    // The server kept what the preview kept.
    const auto left = m_env.listMessages(m_user.name);
    // The list may be missing if the server could not be read, so it is checked before it is used.
    QVERIFY(left);
    QCOMPARE(left->size(), 1);
    QCOMPARE(left->at(0).subject, QString::fromLatin1(FirstSubject));

    answers.stop();
    // The windows refer to the main window and to dm, so they go first. dm is a local object and
    // outlives both.
    windows.reset();
    frmMain.reset();
}

// A blacklist server added in the Options dialog is asked in the next run: the Preview Mail
// dialog of the usual settings shows the relay it lists marked for the Quarantine before the
// user decides, the other mail is not, and the server's count goes up.
void JourneyTest::blacklistFromTheOptionsIsAskedInTheNextRun()
{
    const auto user = m_env.addUser(QStringLiteral("journey-blacklist"));
    QVERIFY2(user, qPrintable(m_env.errorString()));
    QVERIFY(m_env.resetUser(user->name));
    const QByteArray relay = "198.51.100.9";
    // Puts a Received line that names the relay in front of the usual message. The message id
    // comes from the subject: "Sent through a listed relay" becomes "sent-through-a-listed-relay",
    // so different subjects give different ids.
    const auto withRelay = [](const QByteArray &address, const QByteArray &subject) {
        return "Received: from relay.example (relay.example [" + address + "])\r\n"
               "\tby mx.example; Mon, 4 Jan 2027 09:00:00 +0000\r\n" + serverMessage(subject, subject.toLower().replace(' ', '-'));
    };
    QVERIFY(m_env.putMessage(user->name, withRelay(relay, "Sent through a listed relay")));
    QVERIFY(m_env.putMessage(user->name, withRelay("10.20.30.40", "Sent through a clean relay")));
    const QString zone = m_env.dnsZone(QStringLiteral("blacklist"));
    const QString question = QStringLiteral("9.100.51.198.") + zone;
    // The log may already hold the same question from before, so the check below compares the
    // increase and not the total.
    const int askedBefore = int(m_env.dnsQueryLog().count(question.toUtf8()));

    Settings settings;
    settings.profileFolder = m_home.filePath(QStringLiteral("blacklist-profile"));
    QVERIFY(createProfileFolder(settings.profileFolder));
    LoadSettings(settings);
    // A condition for the rest: without the preview among the default settings, the dialog this
    // test reads would not come up.
    QVERIFY(settings.Receive.PreviewMail);
    // Written to the profile as "host:port" and then loaded again, so the program gets it the way
    // it gets a stored setting.
    writeSettingString(settings, QStringLiteral("SPAM"), QStringLiteral("DnsServer"),
                       QStringLiteral("%1:%2").arg(m_env.host()).arg(m_env.port(QStringLiteral("dns"))));
    LoadSettings(settings);
    QCOMPARE(settings.SPAM.Action, 1);
    AppSettingsScope scope(settings);

    auto frmMain = std::make_unique<TfrmMain>(settings);
    TDM1 dm;
    dm.setSettingsPath(settings.Database.SettingsPath);
    dm.setMailPath(settings.Database.MailPath);
    dm.Start();
    // The account is saved directly, without the wizard, and reads its mail over plain POP3. A
    // certificate question is therefore not expected and would end up in the unexpected list.
    AccountRecord account;
    account.name = QStringLiteral("Blacklisted");
    account.pop3 = m_env.host();
    account.pop3Account = user->name;
    account.pop3Password = user->password;
    account.incomingSecurity = SecurityMode::None;
    account.incomingPort = m_env.port(QStringLiteral("pop3"));
    account.userMailAddress = QStringLiteral("journey@example.net");
    PasswordProtector protector(settings.profileFolder + PasswordProtector::defaultKeyFileName());
    saveAccount(dm.settingsConnection(), account, protector);
    // The account was written to the table after dm had started, so the list of accounts has to be
    // loaded again.
    dm.LoadAccountNames();
    auto windows = std::make_unique<ProgramWindows>(*frmMain, dm, settings);
    int runsFinished = 0;
    connect(&dm, &TDM1::transferFinished, this, [&runsFinished] { ++runsFinished; });
    frmMain->show();

    ModalAnswers answers;
    answers.on(QStringLiteral("frmOptions"), [](QWidget *w) {
        auto *pages = child<QListWidget>(w, "lstPages");
        pages->setFocus();
        const QList<QListWidgetItem *> blacklists = pages->findItems(QStringLiteral("Blacklists"), Qt::MatchExactly);
        QVERIFY(!blacklists.isEmpty());
        pages->setCurrentItem(blacklists.first());
        // The properties dialog opens and is answered within this click, so the new entry can be
        // counted on the next line.
        click(w, "btnBlNew");
        QCOMPARE(child<QTreeWidget>(w, "vstBlacklists")->topLevelItemCount(), 1);
        click(w, "btnOK");
    });
    answers.on(QStringLiteral("frmBlacklistProps"), [zone](QWidget *w) {
        type(w, "edName", QStringLiteral("Test blacklist"));
        type(w, "edAddress", zone);
        click(w, "btnOK");
    });
    // Filled inside the answer but compared after the run: a failed comparison in there would
    // leave the dialog open and the run waiting.
    QStringList actionsShown;
    answers.on(QStringLiteral("frmSelectMail"), [&actionsShown](QWidget *w) {
        // Checked before it came: nothing to ask for.
        QVERIFY(!child<QPushButton>(w, "btnSpamCheck")->isVisible());
        auto *grid = child<QAbstractItemView>(w, "gridOk");
        // Looked up by subject in a fixed order, so the result does not depend on the order of the
        // rows in the grid.
        for (const char *subject : {"Sent through a listed relay", "Sent through a clean relay"}) {
            const int row = rowWith(grid, PreviewMailModel::ColSubject, QLatin1String(subject));
            actionsShown << grid->model()->index(row, PreviewMailModel::ColAction).data().toString();
        }
        click(w, "btnClose");
    });
    answers.start();
    frmMain->findChild<QAction *>(QStringLiteral("acOptions"))->trigger();
    // The exact list: the options come first, because the blacklist's properties are opened from
    // within them.
    QCOMPARE(answers.seen, (QStringList{QStringLiteral("frmOptions"), QStringLiteral("frmBlacklistProps")}));
    QVERIFY2(answers.unexpected.isEmpty(), qPrintable(answers.unexpected.join(u'\n')));

    frmMain->findChild<QAction *>(QStringLiteral("acReceive"))->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(runsFinished, 1, RunTimeoutMs);
    QVERIFY2(answers.unexpected.isEmpty(), qPrintable(answers.unexpected.join(u'\n')));
    QCOMPARE(actionsShown, (QStringList{QStringLiteral("Download & Quarantine"), QStringLiteral("Download and delete")}));
    // One question for the listed relay. The clean relay's question has another name and does not
    // count here.
    QCOMPARE(int(m_env.dnsQueryLog().count(question.toUtf8())), askedBefore + 1);
    const auto subjects = [&dm](RequiredFolderKind kind) {
        QStringList found;
        for (const MailRow &row : dm.folderMessages(dm.requiredFolderId(kind)))
            found << row.subject;
        return found;
    };
    QCOMPARE(subjects(RequiredFolderKind::Quarantine), QStringList{QStringLiteral("Sent through a listed relay")});
    QCOMPARE(subjects(RequiredFolderKind::Inbox), QStringList{QStringLiteral("Sent through a clean relay")});
    QSqlQuery q(dm.settingsConnection());
    QVERIFY(q.exec(QStringLiteral("SELECT \"Name\", \"BlockCount\" FROM \"BlacklistHosts\"")) && q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("Test blacklist"));
    // One of the two messages was listed, so the count is 1.
    QCOMPARE(q.value(1).toInt(), 1);

    // "Preview mail on server" checks only when asked: its Spam check finds the next one.
    QVERIFY(m_env.putMessage(user->name, withRelay("198.51.100.10", "Sent through another listed relay")));
    QVERIFY(m_env.putMessage(user->name, withRelay("10.20.30.41", "Sent through another clean relay")));
    // Both lists are taken within the same dialog, one before and one after the click on the Spam
    // check.
    QStringList before;
    QStringList after;
    answers.on(QStringLiteral("frmSelectMail"), [&before, &after](QWidget *w) {
        auto *grid = child<QAbstractItemView>(w, "gridOk");
        const auto shown = [grid] {
            QStringList actions;
            for (const char *subject : {"Sent through another listed relay", "Sent through another clean relay"}) {
                const int row = rowWith(grid, PreviewMailModel::ColSubject, QLatin1String(subject));
                actions << grid->model()->index(row, PreviewMailModel::ColAction).data().toString();
            }
            return actions;
        };
        before = shown();
        auto *spamCheck = child<QPushButton>(w, "btnSpamCheck");
        QVERIFY(spamCheck->isVisible());
        click(w, "btnSpamCheck");
        // Waits inside the answer, with the event loop running so that the check can go on. It is
        // over when the button is disabled and the progress label is empty again.
        QTRY_VERIFY_WITH_TIMEOUT(!spamCheck->isEnabled() && child<QLabel>(w, "lblCheck")->text().isEmpty(), 20000);
        after = shown();
        click(w, "btnClose");
    });
    frmMain->findChild<QAction *>(QStringLiteral("acPreviewMail"))->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(runsFinished, 2, RunTimeoutMs);
    QVERIFY2(answers.unexpected.isEmpty(), qPrintable(answers.unexpected.join(u'\n')));
    // Nothing has been checked when this preview opens, so the listed message still shows "Keep"
    // as well.
    QCOMPARE(before, (QStringList{QStringLiteral("Keep"), QStringLiteral("Keep")}));
    QCOMPARE(after, (QStringList{QStringLiteral("Download & Quarantine"), QStringLiteral("Keep")}));
    QCOMPARE(subjects(RequiredFolderKind::Quarantine).size(), 2);
    QVERIFY(subjects(RequiredFolderKind::Quarantine).contains(QStringLiteral("Sent through another listed relay")));
    const auto left = m_env.listMessages(user->name);
    QVERIFY(left);
    QCOMPARE(left->size(), 1);
    // The first two messages were removed in the first run and the quarantined one in this run, so
    // the clean one marked "Keep" is left.
    QCOMPARE(left->at(0).subject, QStringLiteral("Sent through another clean relay"));
    // Runs the query again because the count has changed since: the second listed message raises
    // it from 1 to 2.
    QVERIFY(q.exec(QStringLiteral("SELECT \"BlockCount\" FROM \"BlacklistHosts\"")) && q.next());
    QCOMPARE(q.value(0).toInt(), 2);

    answers.stop();
    windows.reset();
    frmMain.reset();
}

// The program's windows are widgets, so this test needs the QApplication that this macro creates.
QTEST_MAIN(JourneyTest)
#include "tst_journey.moc"
