#include "transport/ui/AccountPropsDialog.h"

#include "shell/KorvoError.h"
#include "shell/SysVar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFutureWatcher>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

constexpr char ServerTypes[][8] = {"POP3", "IMAP", "Hotmail"};

QLineEdit *newAccountEdit(const char *name, int maxLength, QWidget *parent, bool masked = false)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setMaxLength(maxLength);
    if (masked)
        edit->setEchoMode(QLineEdit::Password);
    return edit;
}

QLabel *newPageHeading(const char *name, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

QSpinBox *newPortEdit(const char *name, QWidget *parent)
{
    auto *port = new QSpinBox(parent);
    port->setObjectName(QLatin1String(name));
    port->setRange(1, 65535);
    return port;
}

} // namespace

void fillSecurityChoices(QComboBox *box)
{
    box->addItem(QStringLiteral("None"), int(SecurityMode::None));
    box->addItem(QStringLiteral("STARTTLS"), int(SecurityMode::StartTls));
    box->addItem(QStringLiteral("SSL/TLS"), int(SecurityMode::Tls));
}

TfrmAccountProps::TfrmAccountProps(const AccountWindowContext &context, int accountId, QWidget *parent)
    : QDialog(parent), m_context(context), m_tester(new AccountServerTester(this))
{
    setObjectName(QStringLiteral("frmAccountProps"));
    setWindowTitle(QStringLiteral("Mail account"));

    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("PageControl1"));
    m_pages->addTab(createGeneralPage(), QStringLiteral("General"));
    m_pages->addTab(createServersPage(), QStringLiteral("Servers"));
    m_pages->addTab(createIncomingPage(), QStringLiteral("Incoming"));
    m_pages->addTab(createOutgoingPage(), QStringLiteral("Outgoing"));
    m_pages->addTab(createConnectionPage(), QStringLiteral("Connection"));

    m_btnTestSettings = new QPushButton(QStringLiteral("&Test settings"), this);
    m_btnTestSettings->setObjectName(QStringLiteral("btnTestSettings"));
    m_btnTestSettings->setAutoDefault(false);
    m_lblTestResult = new QLabel(this);
    m_lblTestResult->setObjectName(QStringLiteral("lblTestResult"));
    m_lblTestResult->setTextFormat(Qt::PlainText);
    m_lblTestResult->setWordWrap(true);
    m_lblTestResult->setTextInteractionFlags(Qt::TextSelectableByMouse);
    connect(m_btnTestSettings, &QPushButton::clicked, this, &TfrmAccountProps::btnTestSettingsClick);
    connect(m_tester, &AccountServerTester::finished, this, [this](const AccountServerCheck &check) {
        m_lblTestResult->setText(AccountServerTester::report(check));
        m_btnTestSettings->setText(QStringLiteral("&Test settings"));
        const AccountRecord tested = recordFromControls();
        if (AccountServerTester::offerTrust(check, tested.name, m_context.database, this)) {
            m_lblTestResult->setText(QStringLiteral("Connecting..."));
            m_btnTestSettings->setText(QStringLiteral("&Abort"));
            m_tester->start(tested, *m_context.settings, m_context.extraCaCertificates, m_context.database);
        }
    });

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btnOk"));
    m_buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("btnCancel"));
    connect(m_buttons, &QDialogButtonBox::accepted, this, &TfrmAccountProps::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &TfrmAccountProps::reject);

    auto *testRow = new QHBoxLayout;
    testRow->addWidget(m_btnTestSettings, 0, Qt::AlignTop);
    testRow->addWidget(m_lblTestResult, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_pages);
    layout->addLayout(testRow);
    layout->addWidget(m_buttons);
    setMinimumSize(minimumSizeHint().expandedTo(QSize(460, 0)));

    if (accountId < 0) {
        m_account = newAccountRecord();
        m_account.imapInbox = QStringLiteral("Inbox");
        showRecord();
        return;
    }
    setBusy(true);
    auto *watcher = new QFutureWatcher<AccountLoadResult>(this);
    connect(watcher, &QFutureWatcher<AccountLoadResult>::finished, this, [this, watcher, accountId] {
        watcher->deleteLater();
        const AccountLoadResult result = watcher->result();
        setBusy(false);
        if (!result.error.isEmpty() || !result.account) {
            QMessageBox::warning(this, windowTitle(),
                                 result.error.isEmpty() ? QStringLiteral("Can not find the account") : result.error);
            reject();
            return;
        }
        m_account = *result.account;
        m_account.id = accountId;
        showRecord();
        if (!result.keyringProblem.isEmpty())
            m_lblTestResult->setText(result.keyringProblem);
    });
    watcher->setFuture(loadAccountInBackground(m_context.database, m_context.keyFilePath, accountId));
}

TfrmAccountProps::~TfrmAccountProps() = default;

QWidget *TfrmAccountProps::createGeneralPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tsGeneral"));
    m_edAccountName = newAccountEdit("edAccountName", AccountFieldWidth::Name, page);
    m_cbActive = new QCheckBox(QStringLiteral("This account is &active"), page);
    m_cbActive->setObjectName(QStringLiteral("cbActive"));
    m_edUserName = newAccountEdit("edUserName", AccountFieldWidth::UserName, page);
    m_edUserOrg = newAccountEdit("edUserOrg", AccountFieldWidth::UserOrg, page);
    m_edUserMail = newAccountEdit("edUserMail", AccountFieldWidth::MailAddress, page);
    m_edUserReply = newAccountEdit("edUserReply", AccountFieldWidth::MailAddress, page);
    auto *form = new QFormLayout(page);
    form->addRow(QStringLiteral("Account &name:"), m_edAccountName);
    form->addRow(QString(), m_cbActive);
    form->addRow(QStringLiteral("Your na&me:"), m_edUserName);
    form->addRow(QStringLiteral("&Organization:"), m_edUserOrg);
    form->addRow(QStringLiteral("&E-mail address:"), m_edUserMail);
    form->addRow(QStringLiteral("&Reply address:"), m_edUserReply);
    return page;
}

QWidget *TfrmAccountProps::createServersPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tsServers"));
    m_cbServerType = new QComboBox(page);
    m_cbServerType->setObjectName(QStringLiteral("cbServerType"));
    for (const char *type : ServerTypes)
        m_cbServerType->addItem(QLatin1String(type));
    connect(m_cbServerType, &QComboBox::currentIndexChanged, this, &TfrmAccountProps::cbServerTypeChange);
    auto *form = new QFormLayout(page);
    form->addRow(QStringLiteral("My incoming mail &server is a"), m_cbServerType);
    return page;
}

QWidget *TfrmAccountProps::createIncomingPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tsIncoming"));
    m_lblInHeading = newPageHeading("lblInHeading", page);
    m_edPOPServer = newAccountEdit("edPOPServer", AccountFieldWidth::Server, page);
    m_edPOPAccount = newAccountEdit("edPOPAccount", AccountFieldWidth::Login, page);
    m_edPOPPassword = newAccountEdit("edPOPPassword", 256, page, true);
    m_cbPOPRememberPassw = new QCheckBox(QStringLiteral("Remember &password"), page);
    m_cbPOPRememberPassw->setObjectName(QStringLiteral("cbPOPRememberPassw"));
    m_edInInboxName = newAccountEdit("edInInboxName", AccountFieldWidth::ImapInbox, page);
    m_cbHotmailMoveDlToDel =
        new QCheckBox(QStringLiteral("After mail is downloaded, move them to Hotmail Deleted folder."), page);
    m_cbHotmailMoveDlToDel->setObjectName(QStringLiteral("cbHotmailMoveDlToDel"));
    m_cbInSecurity = new QComboBox(page);
    m_cbInSecurity->setObjectName(QStringLiteral("cbInSecurity"));
    fillSecurityChoices(m_cbInSecurity);
    m_edInPort = newPortEdit("edInPort", page);
    connect(m_cbInSecurity, &QComboBox::currentIndexChanged, this, [this] { securityChanged(true); });

    m_incomingForm = new QFormLayout(page);
    m_incomingForm->addRow(m_lblInHeading);
    m_incomingForm->addRow(QStringLiteral("Incoming mail &server:"), m_edPOPServer);
    m_incomingForm->addRow(QStringLiteral("Security:"), m_cbInSecurity);
    m_incomingForm->addRow(QStringLiteral("Port:"), m_edInPort);
    m_incomingForm->addRow(QStringLiteral("&Account name:"), m_edPOPAccount);
    m_incomingForm->addRow(QStringLiteral("Pass&word:"), m_edPOPPassword);
    m_incomingForm->addRow(QString(), m_cbPOPRememberPassw);
    m_incomingForm->addRow(QStringLiteral("&Inbox folder name"), m_edInInboxName);
    m_incomingForm->addRow(m_cbHotmailMoveDlToDel);
    // Tab goes down the form, not in the order the fields were made.
    setTabOrder(m_edPOPServer, m_cbInSecurity);
    setTabOrder(m_cbInSecurity, m_edInPort);
    setTabOrder(m_edInPort, m_edPOPAccount);
    return page;
}

QWidget *TfrmAccountProps::createOutgoingPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tsOutgoing"));
    m_lblOutHeading = newPageHeading("lblOutHeading", page);
    m_edSMTPServer = newAccountEdit("edSMTPServer", AccountFieldWidth::Server, page);
    m_cbOutAuth = new QCheckBox(QStringLiteral("Server requires a&uthentication"), page);
    m_cbOutAuth->setObjectName(QStringLiteral("cbOutAuth"));
    m_edOutUsername = newAccountEdit("edOutUsername", AccountFieldWidth::Login, page);
    m_edOutPassword = newAccountEdit("edOutPassword", 256, page, true);
    m_cbOutSecurity = new QComboBox(page);
    m_cbOutSecurity->setObjectName(QStringLiteral("cbOutSecurity"));
    fillSecurityChoices(m_cbOutSecurity);
    m_edOutPort = newPortEdit("edOutPort", page);
    connect(m_cbOutSecurity, &QComboBox::currentIndexChanged, this, [this] { securityChanged(false); });
    connect(m_cbOutAuth, &QCheckBox::toggled, this, &TfrmAccountProps::cbOutAuthClick);

    m_outgoingForm = new QFormLayout(page);
    m_outgoingForm->addRow(m_lblOutHeading);
    m_outgoingForm->addRow(QStringLiteral("Outgoing mail &server:"), m_edSMTPServer);
    m_outgoingForm->addRow(QStringLiteral("Security:"), m_cbOutSecurity);
    m_outgoingForm->addRow(QStringLiteral("Port:"), m_edOutPort);
    m_outgoingForm->addRow(m_cbOutAuth);
    m_outgoingForm->addRow(QStringLiteral("&User name:"), m_edOutUsername);
    m_outgoingForm->addRow(QStringLiteral("Pass&word:"), m_edOutPassword);
    setTabOrder(m_edSMTPServer, m_cbOutSecurity);
    setTabOrder(m_cbOutSecurity, m_edOutPort);
    setTabOrder(m_edOutPort, m_cbOutAuth);
    return page;
}

QWidget *TfrmAccountProps::createConnectionPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tsConnection"));
    m_rbLAN = new QRadioButton(QStringLiteral("&LAN"), page);
    m_rbLAN->setObjectName(QStringLiteral("rbLAN"));
    m_rbRAS = new QRadioButton(QStringLiteral("&RAS (dial up)"), page);
    m_rbRAS->setObjectName(QStringLiteral("rbRAS"));
    m_cbRAS = new QComboBox(page);
    m_cbRAS->setObjectName(QStringLiteral("cbRAS"));
    QStringList entries = m_context.phonebook;
    entries.sort(Qt::CaseInsensitive);
    m_cbRAS->addItems(entries);
    m_lblRAS = new QLabel(QStringLiteral("Connection name"), page);
    m_lblRAS->setBuddy(m_cbRAS);
    // Without phonebook entries there is nothing to dial: the choice stays off.
    m_rbRAS->setEnabled(!entries.isEmpty());
    if (entries.isEmpty())
        m_rbRAS->setToolTip(QStringLiteral("This system offers no dial-up connections"));
    connect(m_rbLAN, &QRadioButton::toggled, this, &TfrmAccountProps::rbConnectionClick);
    connect(m_rbRAS, &QRadioButton::toggled, this, &TfrmAccountProps::rbConnectionClick);
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(m_rbLAN);
    layout->addWidget(m_rbRAS);
    auto *ras = new QHBoxLayout;
    ras->addSpacing(20);
    ras->addWidget(m_lblRAS);
    ras->addWidget(m_cbRAS, 1);
    layout->addLayout(ras);
    layout->addStretch();
    return page;
}

void TfrmAccountProps::showRecord()
{
    const AccountRecord &a = m_account;
    m_edAccountName->setText(a.name);
    m_cbActive->setChecked(a.active);
    m_edUserName->setText(a.userName);
    m_edUserOrg->setText(a.userOrg);
    m_edUserMail->setText(a.userMailAddress);
    m_edUserReply->setText(a.userReplyAddress);
    const int type = m_cbServerType->findText(a.serverType, Qt::MatchExactly);
    m_shownType = m_cbServerType->itemText(type < 0 ? 0 : type);
    m_edPOPServer->setText(a.pop3);
    m_edPOPAccount->setText(a.pop3Account);
    m_edPOPPassword->setText(a.pop3Password);
    m_cbPOPRememberPassw->setChecked(a.pop3KeepPassword);
    m_edInInboxName->setText(a.imapInbox);
    m_cbHotmailMoveDlToDel->setChecked(a.moveDlToDel);
    m_edSMTPServer->setText(a.smtp);
    m_cbOutAuth->setChecked(a.smtpAuthentication);
    m_edOutUsername->setText(a.smtpUsername);
    m_edOutPassword->setText(a.smtpPassword);

    const Settings &settings = *m_context.settings;
    const QSignalBlocker typeBlock(m_cbServerType);
    const QSignalBlocker inBlock(m_cbInSecurity);
    const QSignalBlocker outBlock(m_cbOutSecurity);
    m_cbServerType->setCurrentIndex(type < 0 ? 0 : type);
    m_cbInSecurity->setCurrentIndex(m_cbInSecurity->findData(int(a.incomingSecurity)));
    m_cbOutSecurity->setCurrentIndex(m_cbOutSecurity->findData(int(a.outgoingSecurity)));
    m_shownInSecurity = int(a.incomingSecurity);
    m_shownOutSecurity = int(a.outgoingSecurity);
    m_edInPort->setValue(a.incomingPort > 0 ? a.incomingPort
                                            : usualPort(m_shownType, AccountDirection::Incoming,
                                                        a.incomingSecurity, settings));
    m_edOutPort->setValue(a.outgoingPort > 0 ? a.outgoingPort
                                             : usualPort(m_shownType, AccountDirection::Outgoing,
                                                         a.outgoingSecurity, settings));

    const QString connection = resolveConnection(a.connection, m_context.phonebook);
    if (connection == QLatin1String(LanConnection)) {
        m_rbLAN->setChecked(true);
        if (m_cbRAS->count() > 0)
            m_cbRAS->setCurrentIndex(0);
    } else {
        m_rbRAS->setChecked(true);
        m_cbRAS->setCurrentIndex(m_cbRAS->findText(connection));
    }
    cbServerTypeChange();
    cbOutAuthClick();
    rbConnectionClick();
}

AccountRecord TfrmAccountProps::recordFromControls() const
{
    AccountRecord a = m_account;
    const Settings &settings = *m_context.settings;
    a.name = m_edAccountName->text().trimmed();
    a.active = m_cbActive->isChecked();
    a.userName = m_edUserName->text();
    a.userOrg = m_edUserOrg->text();
    // The composers read the organization from the other field; both carry what was typed.
    a.userOrganization = a.userOrg;
    a.userMailAddress = m_edUserMail->text().trimmed();
    a.userReplyAddress = m_edUserReply->text().trimmed();
    a.serverType = m_cbServerType->currentText();
    a.pop3 = m_edPOPServer->text().trimmed();
    a.pop3Account = m_edPOPAccount->text();
    a.pop3Password = m_edPOPPassword->text();
    a.pop3PasswordUnreadable = false;
    a.pop3KeepPassword = m_cbPOPRememberPassw->isChecked();
    a.imapInbox = m_edInInboxName->text().trimmed();
    a.moveDlToDel = m_cbHotmailMoveDlToDel->isChecked();
    a.smtp = m_edSMTPServer->text().trimmed();
    a.smtpAuthentication = m_cbOutAuth->isChecked();
    a.smtpUsername = m_edOutUsername->text();
    a.smtpPassword = m_edOutPassword->text();
    a.smtpPasswordUnreadable = false;
    a.incomingSecurity = SecurityMode(m_cbInSecurity->currentData().toInt());
    a.outgoingSecurity = SecurityMode(m_cbOutSecurity->currentData().toInt());
    // The usual port is stored as none, so that it follows the settings.
    const int inUsual = usualPort(a.serverType, AccountDirection::Incoming, a.incomingSecurity, settings);
    const int outUsual = usualPort(a.serverType, AccountDirection::Outgoing, a.outgoingSecurity, settings);
    a.incomingPort = m_edInPort->value() == inUsual ? 0 : m_edInPort->value();
    a.outgoingPort = m_edOutPort->value() == outUsual ? 0 : m_edOutPort->value();
    a.connection = m_rbRAS->isChecked() && m_cbRAS->currentIndex() >= 0 ? m_cbRAS->currentText()
                                                                        : QString::fromLatin1(LanConnection);
    return a;
}

void TfrmAccountProps::cbServerTypeChange()
{
    const QString type = m_cbServerType->currentText();
    const bool hotmail = type == QLatin1String("Hotmail");
    const bool imap = type == QLatin1String("IMAP");
    m_incomingForm->setRowVisible(m_edPOPServer, !hotmail);
    m_incomingForm->setRowVisible(m_edPOPAccount, !hotmail);
    m_incomingForm->setRowVisible(m_edInInboxName, imap);
    m_incomingForm->setRowVisible(m_cbHotmailMoveDlToDel, hotmail);
    for (QWidget *w : {static_cast<QWidget *>(m_edSMTPServer), static_cast<QWidget *>(m_cbOutSecurity),
                       static_cast<QWidget *>(m_edOutPort), static_cast<QWidget *>(m_cbOutAuth),
                       static_cast<QWidget *>(m_edOutUsername), static_cast<QWidget *>(m_edOutPassword)})
        m_outgoingForm->setRowVisible(w, !hotmail);
    m_lblInHeading->setText(hotmail ? QStringLiteral(" Hotmail settings")
                                    : QStringLiteral(" Incomming mail server (%1)").arg(type));
    m_lblOutHeading->setText(hotmail ? QStringLiteral(" (Hotmail has no settings for outgoing mail)")
                                     : QStringLiteral(" Outgoing mail server (SMTP)"));
    // A port that was the usual one of the old type follows the new type.
    const Settings &settings = *m_context.settings;
    const SecurityMode in = SecurityMode(m_cbInSecurity->currentData().toInt());
    if (m_edInPort->value() == usualPort(m_shownType, AccountDirection::Incoming, in, settings))
        m_edInPort->setValue(usualPort(type, AccountDirection::Incoming, in, settings));
    m_shownType = type;
}

void TfrmAccountProps::securityChanged(bool incoming)
{
    const Settings &settings = *m_context.settings;
    const QString type = m_cbServerType->currentText();
    QComboBox *box = incoming ? m_cbInSecurity : m_cbOutSecurity;
    QSpinBox *port = incoming ? m_edInPort : m_edOutPort;
    int &shown = incoming ? m_shownInSecurity : m_shownOutSecurity;
    const SecurityMode to = SecurityMode(box->currentData().toInt());
    port->setValue(portAfterSecurityChange(port->value(), type,
                                           incoming ? AccountDirection::Incoming : AccountDirection::Outgoing,
                                           SecurityMode(shown), to, settings));
    shown = int(to);
}

void TfrmAccountProps::cbOutAuthClick()
{
    const bool on = m_cbOutAuth->isChecked();
    for (QWidget *w : {static_cast<QWidget *>(m_edOutUsername), static_cast<QWidget *>(m_edOutPassword)}) {
        w->setEnabled(on);
        if (QWidget *label = m_outgoingForm->labelForField(w))
            label->setEnabled(on);
    }
}

void TfrmAccountProps::rbConnectionClick()
{
    const bool ras = m_rbRAS->isChecked();
    m_cbRAS->setEnabled(ras);
    m_lblRAS->setEnabled(ras);
}

void TfrmAccountProps::setBusy(bool busy)
{
    m_busy = busy;
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(!busy);
    m_pages->setEnabled(!busy);
}

void TfrmAccountProps::btnTestSettingsClick()
{
    if (m_tester->isRunning()) {
        m_tester->abort();
        return;
    }
    m_lblTestResult->setText(QStringLiteral("Connecting..."));
    m_btnTestSettings->setText(QStringLiteral("&Abort"));
    m_tester->start(recordFromControls(), *m_context.settings, m_context.extraCaCertificates, m_context.database);
}

void TfrmAccountProps::accept()
{
    if (m_busy)
        return;
    const AccountRecord record = recordFromControls();
    QString problem;
    try {
        problem = checkAccountProps(record, loadAccountList(m_context.database()));
    } catch (const KorvoError &e) {
        problem = e.message();
    }
    if (!problem.isEmpty()) {
        QMessageBox::warning(this, windowTitle(), problem);
        return;
    }
    setBusy(true);
    auto *watcher = new QFutureWatcher<AccountSaveResult>(this);
    connect(watcher, &QFutureWatcher<AccountSaveResult>::finished, this, [this, watcher, record] {
        watcher->deleteLater();
        const AccountSaveResult result = watcher->result();
        setBusy(false);
        if (!result.error.isEmpty()) {
            QMessageBox::warning(this, windowTitle(), result.error);
            return;
        }
        m_account = record;
        m_account.id = result.id;
        QDialog::accept();
    });
    watcher->setFuture(saveAccountInBackground(m_context.database, m_context.keyFilePath, record, false));
}
