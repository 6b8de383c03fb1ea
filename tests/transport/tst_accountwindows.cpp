/*
 * Drives the account windows as a user would, by typing into named edits and clicking named
 * buttons, then reads back what reached the Accounts table. Before each test init() builds a fresh
 * settings database in a temporary directory, and context() hands its connection, the key file
 * path and the shared settings to the window under test. Existing accounts go in through
 * addAccount(); results come back through loadAccount() or, undecrypted, through storedField(). A
 * test expecting a message box creates its MessageBoxAnswer before the click, because the box runs
 * its own event loop.
 */
#include "shell/SysVar.h"
#include "shell/ui/KorvoWizard.h"
#include "store/StoreDatabase.h"
#include "store/StoreSchema.h"
#include "transport/AccountEditing.h"
#include "transport/PasswordProtector.h"
#include "transport/ui/AccountPropsDialog.h"
#include "transport/ui/AccountWizard.h"
#include "transport/ui/AccountsListWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

// Answers the next message box with `button` and remembers its text.
class MessageBoxAnswer : public QObject
{
public:
    // The timer starts at once and ticks inside the event loop of the modal box, so the answerer
    // works while the code that opened the box is still waiting for it.
    explicit MessageBoxAnswer(QMessageBox::StandardButton button) : m_button(button)
    {
        connect(&m_poll, &QTimer::timeout, this, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            // Stopped before the click so that one object answers one box; a second box would need
            // a second object.
            m_poll.stop();
            text = box->text();
            box->button(m_button)->click();
        });
        m_poll.start(20);
    }
    QString text;

private:
    QMessageBox::StandardButton m_button;
    QTimer m_poll;
};

class tst_accountwindows : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void wizardCreatesTheDefaultAccount_data();
    void wizardCreatesTheDefaultAccount();
    void wizardPreselectsHotmailForItsAddress();
    void wizardPreselectsHotmailForTheDomainOfTheSetting_data();
    void wizardPreselectsHotmailForTheDomainOfTheSetting();
    void wizardRefusesATakenName();
    void propsKeepWhatTheyDoNotShow();
    void propsRefuseAuthenticationWithoutPassword();
    void propsNewAccountDefaultsToTls();
    void listWritesDefaultMarksOnlyOnOk_data();
    void listWritesDefaultMarksOnlyOnOk();
    void listDeletesAfterAsking();

private:
    AccountWindowContext context() const;
    int addAccount(AccountRecord account);
    QString storedField(int id, const char *field) const;
    static void type(QWidget *window, const char *edit, const QString &text);
    static void click(QWidget *window, const char *button);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<StoreDatabase> m_db;
    // One object for the whole run: init() does not renew it, so a test that changes a setting has
    // to put it back.
    Settings m_settings;
};

void tst_accountwindows::init()
{
    // Assigning the new directory deletes the one of the test before, whose database cleanup() has
    // already closed.
    m_dir = std::make_unique<QTemporaryDir>();
    CreateSettingsDatabase(m_dir->path());
    m_db = std::make_unique<StoreDatabase>(m_dir->filePath(QLatin1String(StoreSchema::SettingsDatabaseFile)));
}

void tst_accountwindows::cleanup()
{
    // Closes the database while its directory still exists; m_dir is not replaced until the next
    // init().
    m_db.reset();
}

AccountWindowContext tst_accountwindows::context() const
{
    AccountWindowContext c;
    // The lambda captures the plain pointer, not this, so a window made from the context must be
    // gone before cleanup() resets m_db. The windows here are locals that end with their test
    // function.
    StoreDatabase *db = m_db.get();
    c.database = [db] { return db->connection(); };
    c.keyFilePath = m_dir->filePath(PasswordProtector::defaultKeyFileName());
    c.settings = &m_settings;
    return c;
}

// Takes a copy, since saveAccount() puts the new row's ID into the record it is given; that ID is
// what the caller gets back.
int tst_accountwindows::addAccount(AccountRecord account)
{
    PasswordProtector protector(context().keyFilePath);
    saveAccount(m_db->connection(), account, protector);
    return account.id;
}

QString tst_accountwindows::storedField(int id, const char *field) const
{
    QSqlQuery q(m_db->connection());
    // A column name cannot be bound as a value, so it goes into the text in quotes; Default needs
    // them, being an SQL keyword. The ID is bound.
    q.prepare(QStringLiteral("SELECT \"%1\" FROM \"Accounts\" WHERE \"ID\" = ?").arg(QLatin1String(field)));
    q.addBindValue(id);
    q.exec();
    // The marker tells a deleted row from a row whose field is empty or NULL.
    return q.next() ? q.value(0).toString() : QStringLiteral("<no row>");
}

// Sends real key presses, so the window reacts as to a user's input. The edit must be visible,
// which also proves that the wizard has reached the page that holds it.
void tst_accountwindows::type(QWidget *window, const char *edit, const QString &text)
{
    auto *line = window->findChild<QLineEdit *>(QLatin1String(edit));
    QVERIFY2(line && line->isVisible(), edit);
    line->setFocus();
    line->selectAll();
    QTest::keyClicks(line, text);
}

// Demands an enabled button, because a click on a disabled one would do nothing and the test would
// fail later at a less telling place. In the wizard this also checks that the page's entries let
// the user go on.
void tst_accountwindows::click(QWidget *window, const char *button)
{
    auto *b = window->findChild<QAbstractButton *>(QLatin1String(button));
    QVERIFY2(b && b->isEnabled(), button);
    QTest::mouseClick(b, Qt::LeftButton);
}

// remember says whether the password box stays ticked, existingAccount whether a default account
// is already there. The last row therefore expects an account that is not the default.
void tst_accountwindows::wizardCreatesTheDefaultAccount_data()
{
    QTest::addColumn<bool>("remember");
    QTest::addColumn<bool>("existingAccount");
    QTest::newRow("first account, password kept") << true << false;
    QTest::newRow("password not kept") << false << false;
    QTest::newRow("second account is not the default") << true << true;
}

// Goes through six pages: user name, address, server type, servers, account name, connection.
// btnNext serves throughout and becomes Finish on the last one.
void tst_accountwindows::wizardCreatesTheDefaultAccount()
{
    QFETCH(bool, remember);
    QFETCH(bool, existingAccount);
    if (existingAccount) {
        AccountRecord other = newAccountRecord();
        other.name = QStringLiteral("Other");
        other.isDefault = true;
        addAccount(other);
    }
    TfrmWizAccount wizard(context());
    wizard.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wizard));
    auto *next = wizard.findChild<QPushButton *>(QStringLiteral("btnNext"));
    QVERIFY(!next->isEnabled());
    type(&wizard, "edUserName", QStringLiteral("Ann Example"));
    click(&wizard, "btnNext");
    type(&wizard, "edMailAddress", QStringLiteral("ann@example.org"));
    click(&wizard, "btnNext");
    auto *serverType = wizard.findChild<QComboBox *>(QStringLiteral("cbServerType"));
    QCOMPARE(serverType->currentText(), QStringLiteral("POP 3"));
    serverType->setCurrentIndex(1);
    click(&wizard, "btnNext");
    type(&wizard, "edPOPServer", QStringLiteral("imap.example.org"));
    QVERIFY(!next->isEnabled());
    type(&wizard, "edSMTPServer", QStringLiteral("smtp.example.org"));
    type(&wizard, "edPOPAccount", QStringLiteral("ann"));
    type(&wizard, "edPopPassword", QStringLiteral("s3cret"));
    auto *rememberBox = wizard.findChild<QCheckBox *>(QStringLiteral("cbPOPRememberPassw"));
    // The box starts ticked, so only the row without a kept password clicks it. The point 4 pixels
    // from the left edge, at half height, lies on the tick box; the centre of a widened widget may
    // lie outside the area that takes clicks.
    if (!remember)
        QTest::mouseClick(rememberBox, Qt::LeftButton, {}, QPoint(4, rememberBox->height() / 2));
    QCOMPARE(rememberBox->isChecked(), remember);
    click(&wizard, "btnNext");
    type(&wizard, "edAccountName", QStringLiteral("Ann at work"));
    click(&wizard, "btnNext");
    QVERIFY(!wizard.findChild<QRadioButton *>(QStringLiteral("rbRAS"))->isEnabled());
    QCOMPARE(next->text(), QStringLiteral("Finish"));
    click(&wizard, "btnNext");
    QTRY_COMPARE(wizard.result(), int(QDialog::Accepted));

    const int id = wizard.accountId();
    QVERIFY(id > 0);
    PasswordProtector protector(context().keyFilePath);
    const std::optional<AccountRecord> saved = loadAccount(m_db->connection(), id, protector);
    QVERIFY(saved);
    QCOMPARE(saved->name, QStringLiteral("Ann at work"));
    QCOMPARE(saved->userName, QStringLiteral("Ann Example"));
    QCOMPARE(saved->userMailAddress, QStringLiteral("ann@example.org"));
    QCOMPARE(saved->serverType, QStringLiteral("IMAP"));
    QCOMPARE(saved->pop3, QStringLiteral("imap.example.org"));
    QCOMPARE(saved->pop3Account, QStringLiteral("ann"));
    QCOMPARE(saved->smtp, QStringLiteral("smtp.example.org"));
    QCOMPARE(saved->connection, QStringLiteral("###LAN###"));
    QVERIFY(saved->active);
    QVERIFY(saved->imapInbox.isEmpty());
    QVERIFY(!saved->smtpAuthentication);
    QCOMPARE(saved->incomingSecurity, SecurityMode::Tls);
    QCOMPARE(saved->isDefault, !existingAccount);
    QCOMPARE(saved->pop3KeepPassword, remember);
    QCOMPARE(saved->pop3Password, remember ? QStringLiteral("s3cret") : QString());
    // Reads the raw column, past the decryption: the plain password must not be in it, and it must
    // be empty exactly when the password is not kept.
    const QString stored = storedField(id, "POP3Password");
    QVERIFY(!stored.contains(QLatin1String("s3cret")));
    QCOMPARE(stored.isEmpty(), !remember);
}

void tst_accountwindows::wizardPreselectsHotmailForItsAddress()
{
    TfrmWizAccount wizard(context());
    wizard.show();
    type(&wizard, "edUserName", QStringLiteral("Bo"));
    click(&wizard, "btnNext");
    // Typed in capitals to show that the domain is matched without regard to case.
    type(&wizard, "edMailAddress", QStringLiteral("BO@HOTMAIL.COM"));
    click(&wizard, "btnNext");
    auto *serverType = wizard.findChild<QComboBox *>(QStringLiteral("cbServerType"));
    QCOMPARE(serverType->currentText(), QStringLiteral("Hotmail"));
    QVERIFY(wizard.findChild<QCheckBox *>(QStringLiteral("cbHotmailMoveDlToDel"))->isVisible());
    serverType->setCurrentIndex(0);
    click(&wizard, "btnNext");
    QVERIFY(wizard.findChild<QLineEdit *>(QStringLiteral("edPOPServer"))->isVisible());
    click(&wizard, "btnBack");
    serverType->setCurrentIndex(2);
    click(&wizard, "btnNext");
    // Hotmail needs no server names.
    QVERIFY(!wizard.findChild<QLineEdit *>(QStringLiteral("edPOPServer"))->isVisible());
    QVERIFY(wizard.findChild<QPushButton *>(QStringLiteral("btnNext"))->isEnabled());
}

void tst_accountwindows::wizardPreselectsHotmailForTheDomainOfTheSetting_data()
{
    QTest::addColumn<QString>("domain");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("serverType");
    QTest::newRow("the setting's domain") << "mail.example" << "me@Mail.Example" << "Hotmail";
    QTest::newRow("the usual domain is no longer it") << "mail.example" << "me@hotmail.com" << "POP 3";
    QTest::newRow("no domain set") << "" << "me@hotmail.com" << "POP 3";
}

void tst_accountwindows::wizardPreselectsHotmailForTheDomainOfTheSetting()
{
    QFETCH(QString, domain);
    QFETCH(QString, address);
    QFETCH(QString, serverType);
    m_settings.Accounts.HttpMailDomain = domain;
    TfrmWizAccount wizard(context());
    wizard.show();
    type(&wizard, "edUserName", QStringLiteral("Bo"));
    click(&wizard, "btnNext");
    type(&wizard, "edMailAddress", address);
    click(&wizard, "btnNext");
    QCOMPARE(wizard.findChild<QComboBox *>(QStringLiteral("cbServerType"))->currentText(), serverType);
    // Put back because m_settings is shared by the tests of this object and the next row or test
    // starts from the default.
    m_settings.Accounts.HttpMailDomain = QLatin1String(DefaultHttpMailDomain);
}

// The stored name is Home and the typed one HOME, so the check for a taken name ignores case.
void tst_accountwindows::wizardRefusesATakenName()
{
    AccountRecord other = newAccountRecord();
    other.name = QStringLiteral("Home");
    addAccount(other);
    TfrmWizAccount wizard(context());
    wizard.show();
    type(&wizard, "edUserName", QStringLiteral("Bo"));
    click(&wizard, "btnNext");
    type(&wizard, "edMailAddress", QStringLiteral("bo@example.org"));
    click(&wizard, "btnNext");
    click(&wizard, "btnNext");
    type(&wizard, "edPOPServer", QStringLiteral("pop.example.org"));
    type(&wizard, "edSMTPServer", QStringLiteral("smtp.example.org"));
    click(&wizard, "btnNext");
    type(&wizard, "edAccountName", QStringLiteral("HOME"));
    MessageBoxAnswer answer(QMessageBox::Ok);
    click(&wizard, "btnNext");
    QTRY_COMPARE(answer.text, QStringLiteral("There is allready an account with this name"));
    // Pages count from 0 and four clicks on Next have gone through, so index 4 is the page with
    // the account name: the fifth click did not leave it.
    QCOMPARE(wizard.wizard()->currentIndex(), 4);
}

void tst_accountwindows::propsKeepWhatTheyDoNotShow()
{
    AccountRecord account = newAccountRecord();
    account.name = QStringLiteral("work");
    account.serverType = QStringLiteral("POP3");
    account.smtpAuthentication = true;
    account.smtpUsername = QStringLiteral("smtp-user");
    account.smtpPassword = QStringLiteral("smtp-pass");
    account.imapInbox = QStringLiteral("Archive");
    // Names no connection the dialog can offer, so it shows LAN, and OK saves ###LAN### in place
    // of the old name.
    account.connection = QStringLiteral("Vanished modem");
    account.isDefault = true;
    const int id = addAccount(account);

    TfrmAccountProps props(context(), id);
    props.show();
    QTRY_VERIFY(!props.isBusy());
    auto *name = props.findChild<QLineEdit *>(QStringLiteral("edAccountName"));
    QCOMPARE(name->text(), QStringLiteral("work"));
    QVERIFY(props.findChild<QRadioButton *>(QStringLiteral("rbLAN"))->isChecked());
    QCOMPARE(props.findChild<QLineEdit *>(QStringLiteral("edOutPassword"))->echoMode(), QLineEdit::Password);
    // Differs from the stored name in case alone, so the check for taken names must not count the
    // account's own row.
    type(&props, "edAccountName", QStringLiteral("Work"));
    click(&props, "btnOk");
    QTRY_COMPARE(props.result(), int(QDialog::Accepted));

    PasswordProtector protector(context().keyFilePath);
    const std::optional<AccountRecord> saved = loadAccount(m_db->connection(), id, protector);
    QCOMPARE(saved->name, QStringLiteral("Work"));
    QVERIFY(saved->smtpAuthentication);
    QCOMPARE(saved->smtpUsername, QStringLiteral("smtp-user"));
    QCOMPARE(saved->smtpPassword, QStringLiteral("smtp-pass"));
    QCOMPARE(saved->imapInbox, QStringLiteral("Archive"));
    QCOMPARE(saved->connection, QStringLiteral("###LAN###"));
    QVERIFY(saved->isDefault);
}

void tst_accountwindows::propsRefuseAuthenticationWithoutPassword()
{
    TfrmAccountProps props(context(), -1);
    props.show();
    type(&props, "edAccountName", QStringLiteral("New one"));
    auto *auth = props.findChild<QCheckBox *>(QStringLiteral("cbOutAuth"));
    auto *user = props.findChild<QLineEdit *>(QStringLiteral("edOutUsername"));
    QVERIFY(!user->isEnabled());
    auth->setChecked(true);
    QVERIFY(user->isEnabled());
    // setText() works on an edit whose tab page is not in front; type() would insist on a visible
    // one. The password stays empty, which is what OK must refuse.
    user->setText(QStringLiteral("me"));
    MessageBoxAnswer answer(QMessageBox::Ok);
    click(&props, "btnOk");
    QTRY_COMPARE(answer.text,
                 QStringLiteral("If SMTP server requires authentication,\nUsername and Password must be provided"));
    QVERIFY(props.isVisible());
    QVERIFY(loadAccountList(m_db->connection()).isEmpty());
}

void tst_accountwindows::propsNewAccountDefaultsToTls()
{
    TfrmAccountProps props(context(), -1);
    props.show();
    QCOMPARE(props.findChild<QLineEdit *>(QStringLiteral("edInInboxName"))->text(), QStringLiteral("Inbox"));
    auto *security = props.findChild<QComboBox *>(QStringLiteral("cbInSecurity"));
    auto *port = props.findChild<QSpinBox *>(QStringLiteral("edInPort"));
    QCOMPARE(security->currentData().toInt(), int(SecurityMode::Tls));
    // The port follows type and security: POP3 with TLS gives 995, IMAP with TLS 993, IMAP with
    // STARTTLS 143.
    QCOMPARE(port->value(), 995);
    props.findChild<QComboBox *>(QStringLiteral("cbServerType"))->setCurrentIndex(1);
    QCOMPARE(port->value(), 993);
    security->setCurrentIndex(security->findData(int(SecurityMode::StartTls)));
    QCOMPARE(port->value(), 143);
    // isVisibleTo() asks whether a widget would show if its tab page did, which holds even while
    // another tab is in front.
    auto *incoming = props.findChild<QWidget *>(QStringLiteral("tsIncoming"));
    QVERIFY(props.findChild<QLineEdit *>(QStringLiteral("edInInboxName"))->isVisibleTo(incoming));
    QVERIFY(!props.findChild<QCheckBox *>(QStringLiteral("cbHotmailMoveDlToDel"))->isVisibleTo(incoming));

    type(&props, "edAccountName", QStringLiteral("Imap"));
    click(&props, "btnOk");
    QTRY_COMPARE(props.result(), int(QDialog::Accepted));
    PasswordProtector protector(context().keyFilePath);
    const std::optional<AccountRecord> saved = loadAccount(m_db->connection(), props.accountId(), protector);
    QCOMPARE(saved->serverType, QStringLiteral("IMAP"));
    QCOMPARE(saved->incomingSecurity, SecurityMode::StartTls);
    // The spin box showed 143, the usual port of the chosen mode, and such a port is stored as 0
    // instead of its number.
    QCOMPARE(saved->incomingPort, 0);
    QCOMPARE(saved->outgoingSecurity, SecurityMode::Tls);
}

void tst_accountwindows::listWritesDefaultMarksOnlyOnOk_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("written");
    QTest::newRow("OK") << "btnOk" << true;
    QTest::newRow("Cancel") << "btnCancel" << false;
}

void tst_accountwindows::listWritesDefaultMarksOnlyOnOk()
{
    QFETCH(QString, button);
    QFETCH(bool, written);
    AccountRecord a = newAccountRecord();
    a.name = QStringLiteral("A");
    a.isDefault = true;
    const int idA = addAccount(a);
    AccountRecord b = newAccountRecord();
    b.name = QStringLiteral("b");
    b.active = false;
    const int idB = addAccount(b);

    int rebuilt = 0;
    TfrmAccounts list(context(), [&rebuilt] { ++rebuilt; });
    list.show();
    auto *tree = list.findChild<QTreeWidget *>(QStringLiteral("vstAccounts"));
    QCOMPARE(tree->topLevelItemCount(), 2);
    QCOMPARE(tree->topLevelItem(0)->text(0), QStringLiteral("Yes"));
    QCOMPARE(tree->topLevelItem(1)->text(0), QString());
    QCOMPARE(tree->topLevelItem(1)->text(2), QStringLiteral("LAN"));
    QVERIFY(tree->topLevelItem(0)->isSelected());
    QVERIFY(list.findChild<QPushButton *>(QStringLiteral("btnEdit"))->isEnabled());
    auto *radioB = list.findChild<QRadioButton *>(QStringLiteral("rbDefault_%1").arg(idB));
    QTest::mouseClick(radioB, Qt::LeftButton, {}, QPoint(4, radioB->height() / 2));
    QVERIFY(radioB->isChecked());
    QCOMPARE(storedField(idB, "Default"), QStringLiteral("0"));
    // The temporary byte array lives until the end of this statement, so the pointer is valid
    // throughout click().
    click(&list, button.toLatin1().constData());

    // After OK both rows change, A from 1 to 0 and b from 0 to 1, so one default remains; Cancel
    // leaves both.
    QCOMPARE(storedField(idA, "Default"), written ? QStringLiteral("0") : QStringLiteral("1"));
    QCOMPARE(storedField(idB, "Default"), written ? QStringLiteral("1") : QStringLiteral("0"));
    QCOMPARE(rebuilt, written ? 1 : 0);
}

void tst_accountwindows::listDeletesAfterAsking()
{
    AccountRecord a = newAccountRecord();
    a.name = QStringLiteral("Old");
    const int id = addAccount(a);
    TfrmAccounts list(context(), {});
    list.show();
    auto *tree = list.findChild<QTreeWidget *>(QStringLiteral("vstAccounts"));
    tree->setCurrentItem(tree->topLevelItem(0));
    {
        // The block ends this answerer before the next one is made, so No and Yes cannot compete
        // for a box.
        MessageBoxAnswer answer(QMessageBox::No);
        click(&list, "btnDelete");
        QCOMPARE(answer.text, QStringLiteral("Delete account \"Old\" ?"));
    }
    QCOMPARE(storedField(id, "Name"), QStringLiteral("Old"));
    MessageBoxAnswer answer(QMessageBox::Yes);
    click(&list, "btnDelete");
    QCOMPARE(storedField(id, "Name"), QStringLiteral("<no row>"));
    QCOMPARE(tree->topLevelItemCount(), 0);
    QVERIFY(!list.findChild<QPushButton *>(QStringLiteral("btnDelete"))->isEnabled());
}

QTEST_MAIN(tst_accountwindows)
#include "tst_accountwindows.moc"
