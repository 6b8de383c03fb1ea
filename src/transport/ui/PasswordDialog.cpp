#include "transport/ui/PasswordDialog.h"

#include "transport/TransferHandOff.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

TfrmPassword::TfrmPassword(const QString &accountName, QWidget *parent)
    : QDialog(parent), m_edPassword(new QLineEdit(this))
{
    setObjectName(QStringLiteral("frmPassword"));
    setWindowTitle(QStringLiteral("Password"));
    auto *layout = new QVBoxLayout(this);
    auto *caption = new QLabel(QStringLiteral("Please enter password for account:"), this);
    caption->setObjectName(QStringLiteral("lblCaption"));
    auto *account = new QLabel(accountName, this);
    account->setObjectName(QStringLiteral("lblAccount"));
    account->setTextFormat(Qt::PlainText);
    m_edPassword->setObjectName(QStringLiteral("edPassword"));
    m_edPassword->setEchoMode(QLineEdit::Password);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttons"));
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btnOK"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("btnCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(caption);
    layout->addWidget(account);
    layout->addWidget(m_edPassword);
    layout->addWidget(buttons);
    m_edPassword->setFocus();
}

QString TfrmPassword::password() const
{
    return m_edPassword->text();
}

std::optional<QString> AskAccountPassword(const QString &accountName, QWidget *parent)
{
    TfrmPassword dialog(accountName, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.password();
}

void connectPasswordPrompt(TransferHandOff &handOff, QWidget *parent)
{
    QPointer<TransferHandOff> target(&handOff);
    QObject::connect(&handOff, &TransferHandOff::passwordRequested, parent, [target, parent](const QString &name) {
        const std::optional<QString> password = AskAccountPassword(name, parent);
        if (target)
            target->answerPassword(password);
    }, Qt::QueuedConnection);
}
