#pragma once

#include "rules/RuleRepository.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;
class QStackedWidget;

// TfrmRuleCondition, "Condition": one condition's field and value. The value control
// follows the field's kind: a text, a number, "Is included", or one of the languages.
class TfrmRuleCondition : public QDialog
{
    Q_OBJECT
public:
    TfrmRuleCondition(const QList<int> &availableLanguages, QWidget *parent = nullptr);

    // Shows an existing condition: the field, then its value.
    void setCondition(const RuleConditionRow &condition);
    RuleConditionRow condition() const;

    // Runs the dialog; on OK the condition holds the new field and value.
    static bool Edit(QWidget *parent, const QList<int> &availableLanguages, RuleConditionRow *condition);

private:
    void cbFieldChange();

    QComboBox *m_cbField;
    QStackedWidget *m_values;
    QLineEdit *m_edValue;
    QSpinBox *m_edNumber;
    QCheckBox *m_cbIncluded;
    QComboBox *m_cbLanguage;
};
