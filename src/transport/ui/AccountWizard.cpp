#include "transport/ui/AccountWizard.h"

#include "shell/KorvoError.h"
#include "shell/SysVar.h"
#include "shell/ui/KorvoWizard.h"
#include "transport/ui/AccountPropsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <iterator>

namespace {

constexpr int HotmailIndex = 2;

QWidget *newWizardSheet(const char *name, const QString &text, QWidget *parent, QVBoxLayout **layout)
{
    auto *sheet = new QWidget(parent);
    sheet->setObjectName(QLatin1String(name));
    *layout = new QVBoxLayout(sheet);
    if (!text.isEmpty()) {
        auto *label = new QLabel(text, sheet);
        label->setWordWrap(true);
        (*layout)->addWidget(label);
    }
    return sheet;
}

QLineEdit *newWizardEdit(const char *name, int maxLength, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setMaxLength(maxLength);
    return edit;
}

bool filled(const QLineEdit *edit)
{
    return !edit->text().trimmed().isEmpty();
}

} // namespace

TfrmWizAccount::TfrmWizAccount(const AccountWindowContext &context, QWidget *parent)
    : QDialog(parent), m_context(context), m_tester(new AccountServerTester(this))
{
    setObjectName(QStringLiteral("frmWizAccount"));
    setWindowTitle(QStringLiteral("New account"));

    m_pages = new QStackedWidget(this);
    m_pages->setObjectName(QStringLiteral("PageControl"));
    m_btnBack = new QPushButton(QStringLiteral("&Back"), this);
    m_btnBack->setObjectName(QStringLiteral("btnBack"));
    m_btnNext = new QPushButton(QStringLiteral("&Next"), this);
    m_btnNext->setObjectName(QStringLiteral("btnNext"));
    m_btnNext->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    // Enter always means Next, even while Next waits for input.
    m_btnBack->setAutoDefault(false);
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    m_wizard = new TKorvoWizard(m_pages, m_btnBack, m_btnNext, this);
    m_wizard->setCaption(windowTitle());
    QWidget *namePage = createNamePage();
    QWidget *mailAddressPage = createMailAddressPage();
    QWidget *serverTypePage = createServerTypePage();
    QWidget *serversPage = createServersPage();
    QWidget *accountNamePage = createAccountNamePage();
    QWidget *connectionPage = createConnectionPage();
    const auto enter = [this](QWidget *first) {
        return [this, first] {
            updateNext();
            first->setFocus();
        };
    };
    m_wizard->AddPage(namePage, {}, enter(m_edUserName));
    m_wizard->AddPage(mailAddressPage, {}, enter(m_edMailAddress));
    m_wizard->AddPage(serverTypePage, {}, [this] {
        if (isHttpMailAddress(m_edMailAddress->text(), m_context.settings->Accounts.HttpMailDomain))
            m_cbServerType->setCurrentIndex(HotmailIndex);
        updateNext();
        m_cbServerType->setFocus();
    });
    m_wizard->AddPage(serversPage, {}, [this] {
        updateNext();
        (m_cbServerType->currentIndex() == HotmailIndex ? m_edPopPassword : m_edPOPServer)->setFocus();
    });
    m_wizard->AddPage(accountNamePage, [this] { return checkAccountName(); }, enter(m_edAccountName));
    m_wizard->AddPage(connectionPage, {}, enter(m_rbLAN));
    m_wizard->setOnFinish([this] { finish(); });

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_btnBack);
    buttons->addWidget(m_btnNext);
    buttons->addWidget(cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_pages, 1);
    layout->addLayout(buttons);
    setMinimumSize(QSize(480, 320).expandedTo(minimumSizeHint()));

    serverTypeChanged();
    m_wizard->Start();
}

TfrmWizAccount::~TfrmWizAccount() = default;

QWidget *TfrmWizAccount::createNamePage()
{
    QVBoxLayout *layout = nullptr;
    QWidget *sheet = newWizardSheet(
        "tsName", QStringLiteral("Enter the name that you want to use when sending mails with this account."),
        m_pages, &layout);
    m_edUserName = newWizardEdit("edUserName", AccountFieldWidth::UserName, sheet);
    connect(m_edUserName, &QLineEdit::textChanged, this, &TfrmWizAccount::updateNext);
    layout->addWidget(m_edUserName);
    layout->addStretch();
    return sheet;
}

QWidget *TfrmWizAccount::createMailAddressPage()
{
    QVBoxLayout *layout = nullptr;
    QWidget *sheet = newWizardSheet(
        "tsMailAddress", QStringLiteral("Please enter the e-mail address you want to use with this account."),
        m_pages, &layout);
    m_edMailAddress = newWizardEdit("edMailAddress", AccountFieldWidth::MailAddress, sheet);
    connect(m_edMailAddress, &QLineEdit::textChanged, this, &TfrmWizAccount::updateNext);
    layout->addWidget(m_edMailAddress);
    layout->addStretch();
    return sheet;
}

QWidget *TfrmWizAccount::createServerTypePage()
{
    QVBoxLayout *layout = nullptr;
    QWidget *sheet = newWizardSheet("tsServerType", QStringLiteral("Select the type of your incoming mail server."),
                                    m_pages, &layout);
    m_cbServerType = new QComboBox(sheet);
    m_cbServerType->setObjectName(QStringLiteral("cbServerType"));
    m_cbServerType->addItems({QStringLiteral("POP 3"), QStringLiteral("IMAP"), QStringLiteral("Hotmail")});
    connect(m_cbServerType, &QComboBox::currentIndexChanged, this, &TfrmWizAccount::serverTypeChanged);
    m_cbHotmailMoveDlToDel = new QCheckBox(QStringLiteral("After mail is downloaded, move them to Hotmail"), sheet);
    m_cbHotmailMoveDlToDel->setObjectName(QStringLiteral("cbHotmailMoveDlToDel"));
    m_lblHotmailDeleted = new QLabel(QStringLiteral(" Deleted items folder."), sheet);
    layout->addWidget(m_cbServerType);
    layout->addWidget(m_cbHotmailMoveDlToDel);
    layout->addWidget(m_lblHotmailDeleted);
    layout->addStretch();
    return sheet;
}

QWidget *TfrmWizAccount::createServersPage()
{
    QVBoxLayout *layout = nullptr;
    QWidget *sheet = newWizardSheet("tsServers", QString(), m_pages, &layout);
    m_lblServersText = new QLabel(sheet);
    m_lblServersText->setWordWrap(true);
    layout->addWidget(m_lblServersText);

    m_edPOPServer = newWizardEdit("edPOPServer", AccountFieldWidth::Server, sheet);
    m_edPOPAccount = newWizardEdit("edPOPAccount", AccountFieldWidth::Login, sheet);
    m_edSMTPServer = newWizardEdit("edSMTPServer", AccountFieldWidth::Server, sheet);
    m_cbInSecurity = new QComboBox(sheet);
    m_cbInSecurity->setObjectName(QStringLiteral("cbInSecurity"));
    fillSecurityChoices(m_cbInSecurity);
    m_cbInSecurity->setCurrentIndex(m_cbInSecurity->findData(int(SecurityMode::Tls)));
    m_cbOutSecurity = new QComboBox(sheet);
    m_cbOutSecurity->setObjectName(QStringLiteral("cbOutSecurity"));
    fillSecurityChoices(m_cbOutSecurity);
    m_cbOutSecurity->setCurrentIndex(m_cbOutSecurity->findData(int(SecurityMode::Tls)));
    connect(m_edPOPServer, &QLineEdit::textChanged, this, &TfrmWizAccount::updateNext);
    connect(m_edSMTPServer, &QLineEdit::textChanged, this, &TfrmWizAccount::updateNext);
    m_lblPopPassword = new QLabel(sheet);
    m_edPopPassword = newWizardEdit("edPopPassword", 256, sheet);
    m_edPopPassword->setEchoMode(QLineEdit::Password);
    m_lblPopPassword->setBuddy(m_edPopPassword);
    m_cbPOPRememberPassw = new QCheckBox(QStringLiteral("Remember password"), sheet);
    m_cbPOPRememberPassw->setObjectName(QStringLiteral("cbPOPRememberPassw"));
    m_cbPOPRememberPassw->setChecked(true);

    m_serverForm = new QFormLayout;
    m_serverForm->addRow(QStringLiteral("Server for incomming mail (POP3):"), m_edPOPServer);
    m_serverForm->addRow(QStringLiteral("Security of incoming mail:"), m_cbInSecurity);
    m_serverForm->addRow(QStringLiteral("Accont name for POP3 server:"), m_edPOPAccount);
    m_serverForm->addRow(m_lblPopPassword, m_edPopPassword);
    m_serverForm->addRow(QString(), m_cbPOPRememberPassw);
    m_serverForm->addRow(QStringLiteral("Server for outgoing mail (SMTP):"), m_edSMTPServer);
    m_serverForm->addRow(QStringLiteral("Security of outgoing mail:"), m_cbOutSecurity);
    layout->addLayout(m_serverForm);
    layout->addStretch();
    // Tab goes down the form, not in the order the fields were made.
    QWidget *order[] = {m_edPOPServer,        m_cbInSecurity, m_edPOPAccount, m_edPopPassword,
                        m_cbPOPRememberPassw, m_edSMTPServer, m_cbOutSecurity};
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
    return sheet;
}

QWidget *TfrmWizAccount::createAccountNamePage()
{
    QVBoxLayout *layout = nullptr;
    QWidget *sheet =
        newWizardSheet("tsAccountName", QStringLiteral("Please enter the name of this account. "), m_pages, &layout);
    m_edAccountName = newWizardEdit("edAccountName", AccountFieldWidth::Name, sheet);
    connect(m_edAccountName, &QLineEdit::textChanged, this, &TfrmWizAccount::updateNext);
    layout->addWidget(m_edAccountName);
    layout->addStretch();
    return sheet;
}

QWidget *TfrmWizAccount::createConnectionPage()
{
    QVBoxLayout *layout = nullptr;
    QWidget *sheet = newWizardSheet(
        "tsConnection", QStringLiteral("Select the type of connection you uses when you connect to the internet."),
        m_pages, &layout);
    m_rbLAN = new QRadioButton(QStringLiteral("LAN"), sheet);
    m_rbLAN->setObjectName(QStringLiteral("rbLAN"));
    m_rbLAN->setChecked(true);
    m_rbRAS = new QRadioButton(QStringLiteral("RAS (dial up)"), sheet);
    m_rbRAS->setObjectName(QStringLiteral("rbRAS"));
    m_cbRAS = new QComboBox(sheet);
    m_cbRAS->setObjectName(QStringLiteral("cbRAS"));
    QStringList entries = m_context.phonebook;
    entries.sort(Qt::CaseInsensitive);
    m_cbRAS->addItems(entries);
    m_cbRAS->setEnabled(false);
    // Without phonebook entries there is nothing to dial: the choice stays off.
    m_rbRAS->setEnabled(!entries.isEmpty());
    if (entries.isEmpty())
        m_rbRAS->setToolTip(QStringLiteral("This system offers no dial-up connections"));
    connect(m_rbRAS, &QRadioButton::toggled, m_cbRAS, &QComboBox::setEnabled);

    m_btnTestSettings = new QPushButton(QStringLiteral("&Test settings"), sheet);
    m_btnTestSettings->setObjectName(QStringLiteral("btnTestSettings"));
    m_btnTestSettings->setAutoDefault(false);
    m_lblTestResult = new QLabel(sheet);
    m_lblTestResult->setObjectName(QStringLiteral("lblTestResult"));
    m_lblTestResult->setTextFormat(Qt::PlainText);
    m_lblTestResult->setWordWrap(true);
    m_lblTestResult->setTextInteractionFlags(Qt::TextSelectableByMouse);
    connect(m_btnTestSettings, &QPushButton::clicked, this, [this] {
        if (m_tester->isRunning()) {
            m_tester->abort();
            return;
        }
        m_lblTestResult->setText(QStringLiteral("Connecting..."));
        m_btnTestSettings->setText(QStringLiteral("&Abort"));
        m_tester->start(record(), *m_context.settings, m_context.extraCaCertificates, m_context.database);
    });
    connect(m_tester, &AccountServerTester::finished, this, [this](const AccountServerCheck &check) {
        m_lblTestResult->setText(AccountServerTester::report(check));
        m_btnTestSettings->setText(QStringLiteral("&Test settings"));
        const AccountRecord tested = record();
        if (AccountServerTester::offerTrust(check, tested.name, m_context.database, this)) {
            m_lblTestResult->setText(QStringLiteral("Connecting..."));
            m_btnTestSettings->setText(QStringLiteral("&Abort"));
            m_tester->start(tested, *m_context.settings, m_context.extraCaCertificates, m_context.database);
        }
    });

    layout->addWidget(m_rbLAN);
    layout->addWidget(m_rbRAS);
    layout->addWidget(m_cbRAS);
    layout->addSpacing(12);
    layout->addWidget(m_btnTestSettings, 0, Qt::AlignLeft);
    layout->addWidget(m_lblTestResult);
    layout->addStretch();
    return sheet;
}

void TfrmWizAccount::serverTypeChanged()
{
    const int type = m_cbServerType->currentIndex();
    const bool hotmail = type == HotmailIndex;
    m_cbHotmailMoveDlToDel->setVisible(hotmail);
    m_lblHotmailDeleted->setVisible(hotmail);
    // Hotmail needs only the password.
    for (QWidget *field : {static_cast<QWidget *>(m_edPOPServer), static_cast<QWidget *>(m_cbInSecurity),
                           static_cast<QWidget *>(m_edPOPAccount), static_cast<QWidget *>(m_edSMTPServer),
                           static_cast<QWidget *>(m_cbOutSecurity)})
        m_serverForm->setRowVisible(field, !hotmail);
    static const char *const passwordLabels[] = {"Password for POP3 server:", "Password for IMAP server:",
                                                 "Password for Hotmail server:"};
    m_lblPopPassword->setText(QLatin1String(passwordLabels[type < 0 ? 0 : type]));
    m_lblServersText->setText(hotmail ? QStringLiteral("Enter the settings for Hotmail server.")
                                      : QStringLiteral("Enter the servers for incomming and outgoing mail."));
    updateNext();
}

void TfrmWizAccount::updateNext()
{
    if (m_saving)
        return;
    bool enabled = true;
    switch (m_wizard->currentIndex()) {
    case 0: enabled = filled(m_edUserName); break;
    case 1: enabled = filled(m_edMailAddress); break;
    case 3:
        enabled = m_cbServerType->currentIndex() == HotmailIndex || (filled(m_edPOPServer) && filled(m_edSMTPServer));
        break;
    case 4: enabled = filled(m_edAccountName); break;
    default: break;
    }
    m_btnNext->setEnabled(enabled);
}

bool TfrmWizAccount::checkAccountName()
{
    QString problem;
    try {
        problem = checkWizardAccountName(m_edAccountName->text(), loadAccountList(m_context.database()));
    } catch (const KorvoError &e) {
        problem = e.message();
    }
    if (problem.isEmpty())
        return true;
    QMessageBox::warning(this, windowTitle(), problem);
    return false;
}

AccountRecord TfrmWizAccount::record() const
{
    static const char *const types[] = {"POP3", "IMAP", "Hotmail"};
    AccountRecord a = newAccountRecord();
    a.name = m_edAccountName->text().trimmed();
    a.userName = m_edUserName->text().trimmed();
    a.userMailAddress = m_edMailAddress->text().trimmed();
    a.active = true;
    const int type = m_cbServerType->currentIndex();
    a.serverType = QLatin1String(types[type < 0 ? 0 : type]);
    a.moveDlToDel = type == HotmailIndex && m_cbHotmailMoveDlToDel->isChecked();
    if (type != HotmailIndex) {
        a.pop3 = m_edPOPServer->text().trimmed();
        a.pop3Account = m_edPOPAccount->text();
        a.smtp = m_edSMTPServer->text().trimmed();
        a.incomingSecurity = SecurityMode(m_cbInSecurity->currentData().toInt());
        a.outgoingSecurity = SecurityMode(m_cbOutSecurity->currentData().toInt());
    }
    a.pop3Password = m_edPopPassword->text();
    a.pop3KeepPassword = m_cbPOPRememberPassw->isChecked();
    a.connection = m_rbRAS->isChecked() && m_cbRAS->currentIndex() >= 0 ? m_cbRAS->currentText()
                                                                        : QString::fromLatin1(LanConnection);
    return a;
}

void TfrmWizAccount::finish()
{
    if (m_saving)
        return;
    m_saving = true;
    m_btnNext->setEnabled(false);
    m_btnBack->setEnabled(false);
    auto *watcher = new QFutureWatcher<AccountSaveResult>(this);
    connect(watcher, &QFutureWatcher<AccountSaveResult>::finished, this, [this, watcher] {
        watcher->deleteLater();
        const AccountSaveResult result = watcher->result();
        m_saving = false;
        if (!result.error.isEmpty()) {
            m_btnNext->setEnabled(true);
            m_btnBack->setEnabled(true);
            QMessageBox::warning(this, windowTitle(), result.error);
            return;
        }
        m_accountId = result.id;
        accept();
    });
    watcher->setFuture(saveAccountInBackground(m_context.database, m_context.keyFilePath, record(), true));
}
