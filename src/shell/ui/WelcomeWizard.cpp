#include "shell/ui/WelcomeWizard.h"

#include "shell/Diverse.h"
#include "shell/KorvoError.h"
#include "shell/MailClientRegistration.h"
#include "shell/SysVar.h"
#include "shell/ui/KorvoWizard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace {

QWidget *newSheet(const char *name, QWidget *parent)
{
    auto *sheet = new QWidget(parent);
    sheet->setObjectName(QLatin1String(name));
    return sheet;
}

QLabel *wrappedLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

TfrmWizWelcome::TfrmWizWelcome(Settings &settings, std::function<bool()> accountWizard,
                               QWidget *parent)
    : QDialog(parent), m_settings(settings), m_accountWizard(std::move(accountWizard))
{
    setObjectName(QStringLiteral("frmWizWelcome"));
    setWindowTitle(QStringLiteral("Welcome to %1").arg(QStringLiteral("Korvo Mail")));

    m_pages = new QStackedWidget(this);
    m_pages->setObjectName(QStringLiteral("PageControl"));

    QWidget *start = newSheet("tsStart", m_pages);
    auto *welcome = new QTextBrowser(start);
    welcome->setObjectName(QStringLiteral("htmlWelcome"));
    welcome->setOpenLinks(false);
    const QString home = m_settings.Web.HomeUrl;
    welcome->setHtml(
        QStringLiteral("<h2>Welcome to Korvo Mail</h2>"
                       "<p>This wizard helps you make Korvo Mail your e-mail program, set up "
                       "your first account and choose how unsolicited bulk mail is handled.</p>"
                       "<p>News and help are on the <a href=\"%1\">Korvo Mail home page</a>.</p>")
            .arg(home.toHtmlEscaped()));
    connect(welcome, &QTextBrowser::anchorClicked, this, [](const QUrl &url) {
        OpenUrl(url.toString(), [](const QUrl &address) { return QDesktopServices::openUrl(address); });
    });
    (new QVBoxLayout(start))->addWidget(welcome);

    QWidget *client = newSheet("tsDefaultClient", m_pages);
    m_defaultClient = new QCheckBox(QStringLiteral("Use Korvo Mail as your default e-mail client."), client);
    m_defaultClient->setObjectName(QStringLiteral("cbDefaultClient"));
    m_defaultClient->setChecked(true);
    m_associateExt = new QCheckBox(QStringLiteral("Associate EML and MSG files with Korvo Mail."), client);
    m_associateExt->setObjectName(QStringLiteral("cbAssociateExt"));
    m_associateExt->setChecked(true);
    auto *clientLayout = new QVBoxLayout(client);
    clientLayout->addWidget(m_defaultClient);
    clientLayout->addWidget(m_associateExt);
    clientLayout->addStretch();

    QWidget *account = newSheet("tsAccount", m_pages);
    m_accountButton = new QPushButton(QStringLiteral("Click here to set up an e-mail account"), account);
    m_accountButton->setObjectName(QStringLiteral("btnAccountWizard"));
    m_accountButton->setEnabled(bool(m_accountWizard));
    connect(m_accountButton, &QPushButton::clicked, this, [this] {
        if (m_accountWizard && m_accountWizard())
            m_accountCreated = true;
    });
    auto *accountLayout = new QVBoxLayout(account);
    accountLayout->addWidget(wrappedLabel(
        QStringLiteral("You need an account in order to send and receive mail."), account));
    accountLayout->addWidget(m_accountButton);
    accountLayout->addStretch();

    QWidget *spam = newSheet("tsSpam", m_pages);
    m_spam = new QComboBox(spam);
    m_spam->setObjectName(QStringLiteral("cbSpam"));
    m_spam->addItems({QStringLiteral("Keep"), QStringLiteral("Move to folder Quarantine"),
                      QStringLiteral("Delete")});
    m_spam->setCurrentIndex(1);
    auto *spamLayout = new QVBoxLayout(spam);
    spamLayout->addWidget(wrappedLabel(
        QStringLiteral("How do you want to handle unsolicited bulk mail (spam)?"), spam));
    spamLayout->addWidget(m_spam);
    spamLayout->addStretch();

    m_notShow = new QCheckBox(QStringLiteral("Do not show this dialog again"), this);
    m_notShow->setObjectName(QStringLiteral("cbNotShow"));
    auto *back = new QPushButton(QStringLiteral("Back"), this);
    back->setObjectName(QStringLiteral("btnBack"));
    auto *next = new QPushButton(QStringLiteral("Next"), this);
    next->setObjectName(QStringLiteral("btnNext"));
    next->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_notShow);
    buttons->addStretch();
    buttons->addWidget(back);
    buttons->addWidget(next);
    buttons->addWidget(cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_pages);
    layout->addLayout(buttons);
    resize(520, 340);

    m_wizard = new TKorvoWizard(m_pages, back, next, this);
    m_wizard->setCaption(windowTitle());
    const auto enableNext = [next] { next->setEnabled(true); };
    for (QWidget *sheet : {start, client, account, spam})
        m_wizard->AddPage(sheet, {}, enableNext);
    m_wizard->setOnFinish([this] { Finish(); });
    m_wizard->Start();
}

void TfrmWizWelcome::Finish()
{
    QStringList failures;
    QString error;
    if (m_defaultClient->isChecked() && !setDefaultHandler(MailtoMimeTypes, &error))
        failures << error;
    if (m_associateExt->isChecked() && !setDefaultHandler(MessageFileMimeTypes, &error))
        failures << error;
    m_settings.SPAM.Action = m_spam->currentIndex();
    try {
        writeSettingInteger(m_settings, QStringLiteral("SPAM"), QStringLiteral("Action"), m_settings.SPAM.Action);
    } catch (const KorvoError &e) {
        failures << e.message();
    }
    if (!failures.isEmpty())
        QMessageBox::warning(this, windowTitle(), failures.join(QLatin1Char('\n')));
    accept();
}

bool TfrmWizWelcome::wizardDone() const
{
    return m_accountCreated || m_notShow->isChecked();
}
