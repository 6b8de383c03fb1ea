#include "shell/ui/TipOfDayWindow.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmTipOfDay::TfrmTipOfDay(const QString &tip, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmTipOfDay"));
    setWindowTitle(QStringLiteral("Korvo Mail tip of the day."));

    auto *heading = new QLabel(QStringLiteral("<b>Did you know...</b>"), this);
    m_memo = new QPlainTextEdit(tip, this);
    m_memo->setObjectName(QStringLiteral("Memo"));
    m_memo->setReadOnly(true);
    m_moreTips = new QCheckBox(QStringLiteral("Please continue to pester me with more tips."), this);
    m_moreTips->setObjectName(QStringLiteral("cbMoreTips"));
    m_moreTips->setChecked(true);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setObjectName(QStringLiteral("btnClose"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::accept);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addWidget(m_memo);
    layout->addWidget(m_moreTips);
    layout->addWidget(buttons);
    resize(420, 220);
}

bool TfrmTipOfDay::moreTips() const
{
    return m_moreTips->isChecked();
}
