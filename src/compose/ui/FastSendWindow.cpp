/*
 * Asks for recipients, sender and subject for a stored message and queues its bytes again in the
 * Outbox. Execute builds the dialog, Load reads the message into it, and only if that succeeds
 * does the dialog run; Send then checks the fields and closes it once the message is queued. boxOf
 * and showBox carry the recipient box to and from the RecipientBox that the shared recipient
 * functions change. Send relies on the account found by the constructor and on the bytes, priority
 * and attachment flag kept by Load.
 */
#include "compose/ui/FastSendWindow.h"

#include "compose/ComposeUtils.h"
#include "compose/DataModuleOutbox.h"
#include "rules/Rules.h"
#include "shell/KorvoError.h"
#include "shell/SysVar.h"
#include "store/DM.h"
#include "store/MessageHeaders.h"
#include "store/StoreAccounts.h"

#include <QComboBox>
#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The typed text and the list are kept apart: what is typed is no recipient yet until AddRecipient
// has taken it.
RecipientBox boxOf(const QComboBox *box)
{
    RecipientBox recipients;
    recipients.edit = box->currentText();
    for (int i = 0; i < box->count(); ++i)
        recipients.recipients << box->itemText(i);
    return recipients;
}

void showBox(QComboBox *box, const RecipientBox &recipients)
{
    box->clear();
    box->addItems(recipients.recipients);
    // Filling an empty combo box makes its first item current and puts it in the edit line. This
    // undoes that, and the edit text has to follow, since the change of index would overwrite it.
    box->setCurrentIndex(-1);
    box->setEditText(recipients.edit);
    // The closed box shows just the edit line, so the tooltip lists the recipients, one to a line.
    box->setToolTip(recipients.recipients.join(u'\n'));
}

} // namespace

TfrmFastSend::TfrmFastSend(TDM1 &dm, const Settings &settings, QWidget *parent)
    : QDialog(parent), m_dm(dm), m_settings(settings), edFrom(new QLineEdit(this)), cbTo(new QComboBox(this)),
      edSubject(new QLineEdit(this)), btnTo(new QPushButton(QStringLiteral("&To:"), this))
{
    setObjectName(QStringLiteral("frmFastSend"));
    setWindowTitle(QStringLiteral("Send to"));
    edFrom->setObjectName(QStringLiteral("edFrom"));
    cbTo->setObjectName(QStringLiteral("cbTo"));
    cbTo->setEditable(true);
    // Enter must not put raw text into the list; it gets there through AddRecipient, which can
    // refuse it.
    cbTo->setInsertPolicy(QComboBox::NoInsert);
    edSubject->setObjectName(QStringLiteral("edSubject"));
    btnTo->setObjectName(QStringLiteral("btnTo"));
    // Keeps the button from becoming the default one, so that Enter stays with "Send now".
    btnTo->setAutoDefault(false);
    connect(btnTo, &QPushButton::clicked, this, &TfrmFastSend::PickRecipient);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("&From:"), edFrom);
    form->addRow(btnTo, cbTo);
    form->addRow(QStringLiteral("&Subject:"), edSubject);

    auto *sendNow = new QPushButton(QStringLiteral("Send &now"), this);
    sendNow->setObjectName(QStringLiteral("btnSendNow"));
    sendNow->setDefault(true);
    auto *sendLater = new QPushButton(QStringLiteral("Send &later"), this);
    sendLater->setObjectName(QStringLiteral("btnSendLater"));
    auto *close = new QPushButton(QStringLiteral("&Close"), this);
    close->setObjectName(QStringLiteral("btnClose"));
    connect(sendNow, &QPushButton::clicked, this, [this] { Send(true); });
    connect(sendLater, &QPushButton::clicked, this, [this] { Send(false); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(sendNow);
    buttons->addWidget(sendLater);
    buttons->addWidget(close);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    setMinimumWidth(460);

    // When no account is found the sender stays empty and Send refuses later. Editing the sender
    // does not change the account used.
    m_account = FindMailAccount(m_dm.settingsConnection(), -1, m_dm.defaultAccountId());
    if (m_account)
        edFrom->setText(m_account->userMailAddress);
}

bool TfrmFastSend::Load(qint64 messageId)
{
    const std::optional<MailRow> row = m_dm.LocateMessage(messageId);
    QFile file(row ? m_dm.messageFilePath(*row) : QString());
    // The row is tested first, so the empty path made for a missing row is never opened.
    if (!row || !file.open(QIODevice::ReadOnly)) {
        // Shown over the parent, as this dialog is not visible yet.
        QMessageBox::critical(parentWidget(), windowTitle(), QStringLiteral("Can not find the mail!"));
        return false;
    }
    // The whole message is kept as stored; it is parsed here only to show its subject.
    m_stored = file.readAll();
    m_priority = row->priority;
    m_attachment = row->attachment;
    edSubject->setText(MimeHeaderSource().parse(m_stored).subject);
    return true;
}

// Focus moves after the warning is closed, to the field to be corrected; a null focus leaves it
// where it was.
bool TfrmFastSend::Refuse(const QString &text, QWidget *focus)
{
    QMessageBox::warning(this, windowTitle(), text);
    if (focus)
        focus->setFocus();
    return false;
}

// The checks run in a fixed order and stop at the first failure, with the dialog left open and the
// input kept.
void TfrmFastSend::Send(bool now)
{
    RecipientBox recipients = boxOf(cbTo);
    recipients.edit = recipients.edit.trimmed();
    const QString from = edFrom->text().trimmed();
    const QString subject = edSubject->text().trimmed();
    // Either a typed recipient or a filled list is enough. The typed text was trimmed, so blanks
    // alone count as missing.
    if (recipients.edit.isEmpty() && recipients.recipients.isEmpty()) {
        Refuse(QStringLiteral("Recipient is missing"), cbTo);
        return;
    }
    if (from.isEmpty()) {
        Refuse(QStringLiteral("Sender is missing"), edFrom);
        return;
    }
    if (subject.isEmpty()) {
        Refuse(QStringLiteral("Subject is missing"), edSubject);
        return;
    }
    if (!m_account) {
        Refuse(QStringLiteral("Can not find a mail account"), nullptr);
        return;
    }
    // Only the list is queued below, so a recipient still in the edit line has to be added first.
    // The box is shown again even after an error, to match what AddRecipient left.
    if (!recipients.edit.isEmpty()) {
        const QString error = AddRecipient(recipients);
        showBox(cbTo, recipients);
        if (!error.isEmpty()) {
            Refuse(error, cbTo);
            return;
        }
    }
    try {
        DataModuleOutbox outbox(m_dm);
        queueMessageAgain(m_stored, *m_account, from, recipients.recipients, subject, m_priority, m_attachment, now,
                          m_settings.General.WorkOffLine, outbox);
    } catch (const KorvoError &e) {
        // The dialog stays open after an error, so the user can try again; accept is reached only
        // once the message is queued.
        QMessageBox::critical(this, windowTitle(), e.message());
        return;
    }
    accept();
}

void TfrmFastSend::PickRecipient()
{
    if (!m_picker)
        return;
    const QString chosen = m_picker(this);
    // An empty choice means cancelled and leaves the box untouched.
    if (chosen.isEmpty())
        return;
    RecipientBox recipients = boxOf(cbTo);
    // The leading :: is needed: this method hides the free function of the same name.
    const QString error = ::PickRecipient(recipients, chosen);
    showBox(cbTo, recipients);
    if (!error.isEmpty())
        QMessageBox::warning(this, windowTitle(), error);
    cbTo->setFocus();
}

void TfrmFastSend::Execute(TDM1 &dm, const Settings &settings, TRulesExec *rules, qint64 messageId,
                           RecipientPicker picker, QWidget *parent)
{
    if (rules)
        rules->ResetRuleCache();
    TfrmFastSend window(dm, settings, parent);
    window.setRecipientPicker(std::move(picker));
    // Load has already told the user about a failure, so there is nothing more to do here.
    if (window.Load(messageId))
        window.exec();
}
