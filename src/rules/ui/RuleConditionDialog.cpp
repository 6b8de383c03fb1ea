#include "rules/ui/RuleConditionDialog.h"

#include "rules/Language.h"
#include "rules/Rules.h"
#include "store/StoreSchema.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

TfrmRuleCondition::TfrmRuleCondition(const QList<int> &availableLanguages, QWidget *parent)
    : QDialog(parent), m_cbField(new QComboBox(this)), m_values(new QStackedWidget(this)),
      m_edValue(new QLineEdit(this)), m_edNumber(new QSpinBox(this)),
      m_cbIncluded(new QCheckBox(QStringLiteral("Is &included"), this)), m_cbLanguage(new QComboBox(this))
{
    setObjectName(QStringLiteral("frmRuleCondition"));
    setWindowTitle(QStringLiteral("Condition"));
    m_cbField->setObjectName(QStringLiteral("cbField"));
    m_cbField->addItems(ruleFieldCaptions());
    m_edValue->setObjectName(QStringLiteral("edValue"));
    m_edValue->setMaxLength(StoreSchema::table(QStringLiteral("RuleConditions")).field(QStringLiteral("Value"))->width);
    m_edValue->setAccessibleName(QStringLiteral("Value"));
    m_edNumber->setObjectName(QStringLiteral("edNumber"));
    m_edNumber->setRange(0, int(MaxRuleNumberValue));
    m_edNumber->setAccessibleName(QStringLiteral("Value"));
    m_cbIncluded->setObjectName(QStringLiteral("cbIncluded"));
    m_cbLanguage->setObjectName(QStringLiteral("cbLanguage"));
    m_cbLanguage->setAccessibleName(QStringLiteral("Language"));
    const QStringList captions = languageCaptions();
    for (int index : availableLanguages)
        if (index > 0 && index < captions.size())
            m_cbLanguage->addItem(captions.at(index), index);
    m_values->addWidget(m_edValue);
    m_values->addWidget(m_edNumber);
    m_values->addWidget(m_cbIncluded);
    m_values->addWidget(m_cbLanguage);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("&Field:"), m_cbField);
    form->addRow(QStringLiteral("&Value:"), m_values);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btnOK"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("btnCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addStretch();
    layout->addWidget(buttons);
    setMinimumWidth(360);

    connect(m_cbField, &QComboBox::currentIndexChanged, this, &TfrmRuleCondition::cbFieldChange);
    cbFieldChange();
}

void TfrmRuleCondition::cbFieldChange()
{
    m_edValue->clear();
    m_edNumber->setValue(0);
    m_cbIncluded->setChecked(false);
    m_cbLanguage->setCurrentIndex(m_cbLanguage->count() > 0 ? 0 : -1);
    m_values->setCurrentIndex(int(ruleFieldValueKind(m_cbField->currentIndex())));
}

void TfrmRuleCondition::setCondition(const RuleConditionRow &condition)
{
    m_cbField->setCurrentIndex(qBound(0, condition.field, m_cbField->count() - 1));
    cbFieldChange();
    switch (ruleFieldValueKind(m_cbField->currentIndex())) {
    case RuleValueKind::Text:
        m_edValue->setText(condition.value);
        break;
    case RuleValueKind::Number: {
        bool ok = false;
        const qint64 number = condition.value.trimmed().toLongLong(&ok);
        m_edNumber->setValue(ok && number >= 0 && number <= MaxRuleNumberValue ? int(number) : 0);
        break;
    }
    case RuleValueKind::YesNo:
        m_cbIncluded->setChecked(condition.value == QLatin1String("1"));
        break;
    case RuleValueKind::Language: {
        const int item = m_cbLanguage->findData(condition.value.toInt());
        m_cbLanguage->setCurrentIndex(item >= 0 ? item : (m_cbLanguage->count() > 0 ? 0 : -1));
        break;
    }
    }
}

RuleConditionRow TfrmRuleCondition::condition() const
{
    RuleConditionRow row{m_cbField->currentIndex(), {}};
    switch (ruleFieldValueKind(row.field)) {
    case RuleValueKind::Text:
        row.value = m_edValue->text();
        break;
    case RuleValueKind::Number:
        row.value = QString::number(m_edNumber->value());
        break;
    case RuleValueKind::YesNo:
        row.value = m_cbIncluded->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
        break;
    case RuleValueKind::Language:
        row.value = QString::number(m_cbLanguage->currentData().toInt());
        break;
    }
    return row;
}

bool TfrmRuleCondition::Edit(QWidget *parent, const QList<int> &availableLanguages, RuleConditionRow *condition)
{
    TfrmRuleCondition dialog(availableLanguages, parent);
    if (condition->field >= 0)
        dialog.setCondition(*condition);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    *condition = dialog.condition();
    return true;
}
