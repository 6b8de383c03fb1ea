// The rules windows driven as a person does: a rule made by keys and clicks moves the next
// message received from the loopback Dovecot, refused rules keep the dialog open, and closing the list stores order
// and active boxes.
#include "common/StoreFixture.h"
#include "common/TestEnv.h"
#include "common/TransferRun.h"
#include "mailflow/SendReceiveMail.h"
#include "mailflow/TransferSpamHooks.h"
#include "rules/RuleRepository.h"
#include "rules/Rules.h"
#include "rules/ui/RuleConditionDialog.h"
#include "rules/ui/RulePropsDialog.h"
#include "rules/ui/RulesWindow.h"
#include "store/MailFileName.h"
#include "store/ui/SelectFolders.h"
#include "transport/AccountData.h"
#include "transport/PasswordProtector.h"
#include "transport/TransferHandOff.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include <functional>

using korvo::test::TestEnv;

namespace {

// Runs `act` on the next visible modal window of type T.
template <typename T>
void whenModal(std::function<void(T *)> act)
{
    // Only arms a poller and returns at once. A click that opens a modal dialog does not return
    // until that dialog closes, so whenModal must be called before the click. The timer then fires
    // inside the dialog's own event loop and finds the window from there.
    auto *poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
        // Only the active modal window is looked at, and a window of another type just means
        // waiting for the next tick. Pollers for different types can therefore be armed together,
        // while two for the same type would both match the first such window.
        auto *w = qobject_cast<T *>(QApplication::activeModalWidget());
        if (!w || !w->isVisible())
            return;
        // Deletion waits until control returns to the event loop, so this lambda and the captured
        // act stay alive while act runs, even when act opens a further dialog with a loop of its
        // own.
        poll->deleteLater();
        act(w);
    });
    poll->start();
}

// Searches all descendants by object name and type. If either does not match, the warning names
// the control and the result is null; callers use the pointer directly, so the names here must
// agree with the object names the dialogs set.
template <typename T>
T *child(QWidget *parent, const char *name)
{
    T *w = parent->findChild<T *>(QLatin1String(name));
    if (!w)
        qWarning("no control %s", name);
    return w;
}

// When the button opens a modal dialog this returns only after that dialog has closed, so the
// answer to it has to be armed first.
void click(QWidget *parent, const char *name)
{
    QTest::mouseClick(child<QPushButton>(parent, name), Qt::LeftButton);
}

// Moves a combo box to an item with the arrow keys, as a person does.
void chooseByKeys(QComboBox *box, int item)
{
    // Home goes to row 0 whatever was selected before, so the number of Down presses equals the
    // row reached: item 2 is Home, Down, Down. Callers pass RuleAction and RuleField values as
    // rows, which ties the order of the combo box entries to those constants.
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Home);
    for (int i = 0; i < item; ++i)
        QTest::keyClick(box, Qt::Key_Down);
}

// Fills the open condition dialog and confirms it with Enter.
void answerCondition(int field, const QString &text)
{
    // Nothing is typed yet: the answer is stored and played when the condition dialog appears. The
    // values are captured by copy because the caller's arguments may be gone by then.
    whenModal<TfrmRuleCondition>([field, text](TfrmRuleCondition *d) {
        chooseByKeys(child<QComboBox>(d, "cbField"), field);
        auto *value = child<QLineEdit>(d, "edValue");
        QTest::keyClicks(value, text);
        QTest::keyClick(value, Qt::Key_Return);
    });
}

// What a person would enter for one rule with one condition. action and field serve both as the
// rule constants and as the combo box rows to move to.
struct RuleInput
{
    QString name;
    int action = 0;
    QString data;
    int field = RuleField::Subject;
    QString value;
};

// Fills the rule dialog with one condition and presses OK; with `refusal` set, the message
// box that follows is read and dismissed and the dialog, still open, is cancelled.
void answerRuleDialog(const RuleInput &input, QString *refusal = nullptr, bool *stayedOpen = nullptr)
{
    // input is copied because callers pass a temporary that ends before the dialog opens. refusal
    // and stayedOpen are written later through their pointers, so they must outlive the dialog,
    // and a caller that passes refusal must pass stayedOpen too.
    whenModal<TfrmRuleProps>([input, refusal, stayedOpen](TfrmRuleProps *d) {
        QTest::keyClicks(child<QLineEdit>(d, "edName"), input.name);
        chooseByKeys(child<QComboBox>(d, "cbAction"), input.action);
        // Actions without data, such as Flag, leave edData untouched.
        if (!input.data.isEmpty())
            QTest::keyClicks(child<QLineEdit>(d, "edData"), input.data);
        // The answer is armed first, since the click on btnNewCondition blocks until the condition
        // dialog has been confirmed. By the time it returns, the condition has been entered and OK
        // can be pressed.
        answerCondition(input.field, input.value);
        click(d, "btnNewCondition");
        if (refusal) {
            // Armed before btnOK is clicked, because the refusal box opens from within that click.
            whenModal<QMessageBox>([d, refusal, stayedOpen](QMessageBox *box) {
                *refusal = box->text();
                box->button(QMessageBox::Ok)->click();
                // The zero timer lets the message box close and the OK handler return before
                // visibility is read, so stayedOpen reflects what OK finally did. With d as
                // context the call is dropped if the dialog is destroyed first. Cancel is needed
                // at the end, or the btnNew click that opened the dialog would never return.
                QTimer::singleShot(0, d, [d, stayedOpen] {
                    *stayedOpen = d->isVisible();
                    click(d, "btnCancel");
                });
            });
        }
        click(d, "btnOK");
    });
}

} // namespace

// Each test builds a StoreFixture of its own, so rules do not carry over from one to the next.
// m_profile is shared by the tests that open TfrmRules.
class TestRulesWindow : public QObject
{
    Q_OBJECT

private slots:
    void ruleMadeByKeysMovesNextArrival();
    void refusedRuleKeepsDialogOpen_data();
    void refusedRuleKeepsDialogOpen();
    void folderChosenForMoveToFolder();
    void closingStoresOrderAndActiveBoxes();
    void deleteAsksAboutSignatureAndText();

private:
    // Where the windows keep their places.
    QTemporaryDir m_profile;
};

// Runs in two halves: the rule is entered through the window, then the engine reads it back from
// the store and applies it to a real POP3 transfer. This shows that what the dialogs write is what
// the engine understands.
void TestRulesWindow::ruleMadeByKeysMovesNextArrival()
{
    StoreFixture s;
    const int work = s.dm->EnsureFolder(QStringLiteral("Work\\Projects\\"));
    {
        // The inner scope destroys the window before the transfer, so the engine can only get the
        // rule from the settings database.
        TfrmRules window(*s.dm, m_profile.path() + QLatin1Char('/'));
        window.show();
        answerRuleDialog({QStringLiteral("Projects"), RuleAction::MoveToFolder, QStringLiteral("Work\\Projects"),
                          RuleField::Subject, QStringLiteral("plan")});
        click(&window, "btnNew");
        auto *rules = child<QTreeWidget>(&window, "vstRules");
        QCOMPARE(rules->topLevelItemCount(), 1);
        QCOMPARE(rules->currentItem()->text(0), QStringLiteral("Projects"));
        QCOMPARE(rules->currentItem()->text(2), QStringLiteral("Move to folder"));
        QCOMPARE(rules->currentItem()->checkState(0), Qt::Checked);
        QCOMPARE(child<QTreeWidget>(&window, "vstConditions")->topLevelItem(0)->text(1), QStringLiteral("plan"));
        click(&window, "btnClose");
    }

    // The engine, loaded as the main window reloads it, files the next message the loopback
    // Dovecot hands over there.
    TestEnv env;
    QVERIFY2(env.isValid(), qPrintable(env.errorString()));
    const auto user = env.addUser(QStringLiteral("rules-window"));
    QVERIFY2(user, qPrintable(env.errorString()));
    QVERIFY(env.resetUser(user->name));
    // The capitals differ from the condition value "plan", so filing this message also proves that
    // matching ignores case. "Lunch" matches nothing and has to stay in the Inbox.
    QVERIFY(env.putMessage(user->name, StoreFixture::message("The PLAN for May")));
    QVERIFY(env.putMessage(user->name, StoreFixture::message("Lunch")));
    AccountRecord account;
    account.name = QStringLiteral("Home");
    account.serverType = QStringLiteral("POP3");
    account.pop3 = env.host();
    account.pop3Account = user->name;
    account.pop3Password = user->password;
    account.incomingSecurity = SecurityMode::None;
    account.incomingPort = env.port(QStringLiteral("pop3"));
    account.userMailAddress = QStringLiteral("bob@example.org");
    // The account is saved with a protector on this key file, and the worker is given the same
    // path in keyFilePath, so that both work with the same key for the stored password.
    const QString keyFile = m_profile.filePath(PasswordProtector::defaultKeyFileName());
    PasswordProtector protector(keyFile);
    saveAccount(s.dm->settingsConnection(), account, protector);

    auto rules = std::make_shared<TRulesExec>();
    // Has to follow the window part, as the rules are read from the database at this moment.
    rules->LoadRules(s.dm->settingsConnection());
    TransferSpamHooks::Setup setup;
    setup.receiveRules = rules;
    TSendReceiveMail::Options o;
    o.DoSend = false;
    o.DoReceive = true;
    o.keyFilePath = keyFile;
    o.timeoutMs = 5000;
    TSendReceiveMail worker(*s.dm, std::move(o), std::make_shared<TransferHandOff>(),
                            std::make_shared<TransferSpamHooks>(setup));
    const QStringList errors = korvo::test::errorTexts(korvo::test::runTransfer(worker));
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(u'|')));
    // Compares whole subject lists, so a message that was copied instead of moved, or filed in
    // both folders, fails as well.
    const auto subjects = [&s](int folderId) {
        QStringList list;
        for (const MailRow &row : s.dm->folderMessages(folderId))
            list << row.subject;
        return list;
    };
    QCOMPARE(subjects(work), QStringList{"The PLAN for May"});
    QCOMPARE(subjects(s.inbox()), QStringList{"Lunch"});
}

// Each row has one reason to be refused and is otherwise acceptable. The refusal column holds only
// the beginning of the expected text.
void TestRulesWindow::refusedRuleKeepsDialogOpen_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("data");
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("refusal");

    QTest::newRow("name taken") << QStringLiteral("Existing") << RuleAction::Flag << QString() << RuleField::Subject
                                << QStringLiteral("x") << QStringLiteral("There is already a rule with this name");
    // The bracket opens a character class that is never closed, which makes the expression
    // invalid.
    QTest::newRow("pattern") << QStringLiteral("Pattern") << RuleAction::Flag << QString() << RuleField::FromName
                             << QStringLiteral("[a-") << QStringLiteral("The pattern \"[a-\" is not a valid regular expression");
    QTest::newRow("forward address") << QStringLiteral("Forward") << RuleAction::Forward << QStringLiteral("nobody")
                                     << RuleField::Subject << QStringLiteral("x")
                                     << QStringLiteral("\"nobody\" is not a valid e-mail address.");
    // An existing file that is not executable, so its mere presence must not be enough.
    QTest::newRow("program") << QStringLiteral("Run") << RuleAction::RunApplication << QStringLiteral("/etc/passwd")
                             << RuleField::Subject << QStringLiteral("x")
                             << QStringLiteral("The application \"/etc/passwd\" can not be run");
}

void TestRulesWindow::refusedRuleKeepsDialogOpen()
{
    QFETCH(QString, name);
    QFETCH(int, action);
    QFETCH(QString, data);
    QFETCH(int, field);
    QFETCH(QString, value);
    QFETCH(QString, refusal);
    StoreFixture s;
    RuleRepository repo(s.dm->settingsConnection());
    // An id of -1 makes saveRule add a new rule. This one supplies the clash for the "name taken"
    // row and is the single rule that must remain in every row.
    repo.saveRule(RuleRow{-1, false, 0, QStringLiteral("Existing"), 0, 0, {}}, {});

    TfrmRules window(*s.dm, m_profile.path() + QLatin1Char('/'));
    window.show();
    QString shown;
    bool stayedOpen = false;
    answerRuleDialog({name, action, data, field, value}, &shown, &stayedOpen);
    // Returns only once the rule dialog has been cancelled, so shown and stayedOpen are filled in
    // when the checks below read them.
    click(&window, "btnNew");
    // Compares the start only, because the box may add details after the fixed text, such as what
    // is wrong with a pattern.
    QVERIFY2(shown.startsWith(refusal), qPrintable(shown));
    QVERIFY(stayedOpen);
    QCOMPARE(repo.rules().size(), 1);
    QCOMPARE(child<QTreeWidget>(&window, "vstRules")->topLevelItemCount(), 1);
}

// "Browse..." of "Move to folder": the folder chooser starts at the typed folder, and its
// top node leaves the data field empty.
void TestRulesWindow::folderChosenForMoveToFolder()
{
    StoreFixture s;
    const int projects = s.dm->EnsureFolder(QStringLiteral("Work\\Projects\\"));
    RuleRepository repo(s.dm->settingsConnection());
    // Built directly and opened with show(), so it is not modal itself and the chooser is the
    // modal window the poller finds.
    TfrmRuleProps dialog(*s.dm, repo, -1, {}, nullptr);
    dialog.show();
    chooseByKeys(child<QComboBox>(&dialog, "cbAction"), RuleAction::MoveToFolder);
    auto *data = child<QLineEdit>(&dialog, "edData");
    // Typed without the trailing backslash that EnsureFolder was given; the chooser must still
    // resolve it to the same folder id.
    QTest::keyClicks(data, QStringLiteral("Work\\Projects"));

    int preset = -1;
    whenModal<TfrmSelectFolders>([&preset](TfrmSelectFolders *chooser) {
        // Read before any key is sent, so it holds the folder the chooser started at and not one
        // picked by the test.
        preset = chooser->chosenFolder();
        auto *tree = child<QTreeView>(chooser, "vstFolders");
        tree->setFocus();
        QTest::keyClick(tree, Qt::Key_Home);
        QTest::keyClick(tree, Qt::Key_Return);
    });
    click(&dialog, "btnBrowse");
    // Keeps events running until the poller has met the chooser, so the check works whether or not
    // the click blocks. The -1 that preset starts with cannot pass for the real folder id.
    QTRY_COMPARE(preset, projects);
    QCOMPARE(data->text(), QString());
}

// Starts with first on and second off, in that order. Moving first down and toggling both boxes
// must leave second on at position 0 and first off at position 1, so order and state both end up
// reversed.
void TestRulesWindow::closingStoresOrderAndActiveBoxes()
{
    StoreFixture s;
    RuleRepository repo(s.dm->settingsConnection());
    const int first = repo.saveRule(RuleRow{-1, false, 0, QStringLiteral("first"), 0, 0, {}},
                                    {{RuleField::Subject, QStringLiteral("a")}});
    const int second = repo.saveRule(RuleRow{-1, false, 0, QStringLiteral("second"), 0, 0, {}}, {});
    // The place in the list gives the order and the flag the active state.
    repo.saveOrderAndActive({{first, true}, {second, false}});
    {
        TfrmRules window(*s.dm, m_profile.path() + QLatin1Char('/'));
        window.show();
        auto *rules = child<QTreeWidget>(&window, "vstRules");
        QCOMPARE(rules->currentItem()->text(0), QStringLiteral("first"));
        click(&window, "btnDown");
        QCOMPARE(rules->topLevelItem(1)->text(0), QStringLiteral("first"));
        QCOMPARE(rules->topLevelItem(1)->text(3), QStringLiteral("1"));
        // Space on the selected entry turns its box off; on the other, on.
        rules->setFocus();
        // The moved rule is still the current item, so this Space turns first off; Up then goes to
        // second in row 0, and the next Space turns it on.
        QTest::keyClick(rules, Qt::Key_Space);
        QTest::keyClick(rules, Qt::Key_Up);
        QTest::keyClick(rules, Qt::Key_Space);
        // Leaves by Escape instead of btnClose, so the keyboard way out must store the changes
        // too.
        QTest::keyClick(&window, Qt::Key_Escape);
        QVERIFY(!window.isVisible());
    }
    const QList<RuleRow> stored = repo.rules();
    QCOMPARE(stored.at(0).id, second);
    QVERIFY(stored.at(0).active);
    QCOMPARE(stored.at(1).id, first);
    QCOMPARE(stored.at(1).order, 1);
    QVERIFY(!stored.at(1).active);
}

// The rule is referenced by one signature and one text, so a full delete would ask three
// questions. Answering No to the second must end the sequence and keep the rule.
void TestRulesWindow::deleteAsksAboutSignatureAndText()
{
    StoreFixture s;
    RuleRepository repo(s.dm->settingsConnection());
    const int id = repo.saveRule(RuleRow{-1, false, 0, QStringLiteral("Used"), 0, 0, {}}, {});
    QSqlQuery q(s.dm->settingsConnection());
    QVERIFY(q.exec(QStringLiteral("INSERT INTO \"Signatures\" (\"Priority\", \"RuleId\", \"Name\") VALUES (0, %1, 'Office')").arg(id)));
    QVERIFY(q.exec(QStringLiteral("INSERT INTO \"Texts\" (\"RuleId\", \"Name\") VALUES (%1, 'Thanks')").arg(id)));

    TfrmRules window(*s.dm, m_profile.path() + QLatin1Char('/'));
    window.show();
    QStringList questions;
    // Yes to the first question, No to the second: the rule stays and no third is asked.
    whenModal<QMessageBox>([&questions](QMessageBox *box) {
        questions << box->text();
        // Armed inside the first answer and not beforehand, because two pollers for QMessageBox
        // would both take the first box. It must also precede the Yes click, after which the next
        // question opens.
        whenModal<QMessageBox>([&questions](QMessageBox *second) {
            questions << second->text();
            second->button(QMessageBox::No)->click();
        });
        box->button(QMessageBox::Yes)->click();
    });
    click(&window, "btnDelete");
    // Exactly two entries are expected, so the question about the text must not have been asked.
    QCOMPARE(questions, (QStringList{QStringLiteral("Delete rule \"Used\" ?"),
                                     QStringLiteral("The rule is used in signature \"Office\". Delete anyway?")}));
    QVERIFY(repo.rule(id));
    QCOMPARE(child<QTreeWidget>(&window, "vstRules")->topLevelItemCount(), 1);
}

// QTEST_MAIN creates the QApplication that widgets need. The .moc include below is required
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestRulesWindow)
#include "tst_ruleswindow.moc"
