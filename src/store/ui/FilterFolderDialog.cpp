#include "store/ui/FilterFolderDialog.h"

#include "store/MailFileName.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

TfrmFilterFolder::TfrmFilterFolder(QWidget *parent)
    : QDialog(parent),
      m_field(new QComboBox(this)),
      m_valueLabel(new QLabel(this)),
      m_value(new QLineEdit(this)),
      m_date(new QDateEdit(QDate::currentDate(), this)),
      m_attachment(new QCheckBox(QStringLiteral("Has attachment"), this))
{
    setObjectName(QStringLiteral("frmFilterFolder"));
    setWindowTitle(QStringLiteral("Filter"));
    m_field->setObjectName(QStringLiteral("cbField"));
    m_field->setAccessibleName(QStringLiteral("Field"));
    m_field->addItems({QStringLiteral("[Show all mails]"), QStringLiteral("Unread"), QStringLiteral("From"),
                       QStringLiteral("Subject"), QStringLiteral("Before date"), QStringLiteral("After date"),
                       QStringLiteral("Status")});
    m_valueLabel->setObjectName(QStringLiteral("lblValue"));
    m_value->setObjectName(QStringLiteral("edValue"));
    m_value->setAccessibleName(QStringLiteral("Value"));
    m_date->setObjectName(QStringLiteral("deValue"));
    m_date->setAccessibleName(QStringLiteral("Date"));
    m_date->setCalendarPopup(true);
    m_attachment->setObjectName(QStringLiteral("cbAttachment"));

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_field);
    layout->addWidget(m_valueLabel);
    layout->addWidget(m_value);
    layout->addWidget(m_date);
    layout->addWidget(m_attachment);
    auto *statusGrid = new QGridLayout;
    const QList<QPair<const char *, int>> bits = {
        {"Reply", MailStatus::Reply}, {"Forward", MailStatus::Forward}, {"Virus", MailStatus::Virus},
        {"Flag", MailStatus::Flag},   {"Spam", MailStatus::Spam},       {"Blacklist", MailStatus::Blacklist},
    };
    for (qsizetype i = 0; i < bits.size(); ++i) {
        auto *box = new QCheckBox(QLatin1String(bits[i].first), this);
        box->setObjectName(QStringLiteral("cb") + QLatin1String(bits[i].first));
        statusGrid->addWidget(box, int(i / 2), int(i % 2));
        m_statusBoxes.append({box, bits[i].second});
    }
    layout->addLayout(statusGrid);
    layout->addStretch();
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    connect(m_field, &QComboBox::currentIndexChanged, this, &TfrmFilterFolder::updateVisibility);
    updateVisibility();
    setMinimumWidth(260);
}

void TfrmFilterFolder::updateVisibility()
{
    using enum MailListFilter::Field;
    const auto field = MailListFilter::Field(m_field->currentIndex());
    const bool valued = field >= From && field <= AfterDate;
    m_valueLabel->setText(m_field->currentText());
    m_valueLabel->setVisible(valued);
    m_attachment->setVisible(valued);
    m_value->setVisible(field == From || field == Subject);
    m_date->setVisible(field == BeforeDate || field == AfterDate);
    for (const auto &[box, bit] : std::as_const(m_statusBoxes))
        box->setVisible(field == Status);
}

MailListFilter TfrmFilterFolder::filter() const
{
    MailListFilter filter;
    filter.field = MailListFilter::Field(m_field->currentIndex());
    filter.text = m_value->text();
    filter.date = m_date->date();
    // Only where the box is offered does it count.
    filter.hasAttachment = m_attachment->isVisibleTo(this) && m_attachment->isChecked();
    for (const auto &[box, bit] : m_statusBoxes)
        if (box->isChecked())
            filter.statusMask |= bit;
    return filter;
}
