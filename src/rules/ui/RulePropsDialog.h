#pragma once

#include "rules/RuleRepository.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class TDM1;

// TfrmRuleProps, "New Rule" / "Edit Rule": one rule with its conditions. OK stores the
// rule and its conditions together; Cancel stores nothing.
class TfrmRuleProps : public QDialog
{
    Q_OBJECT
public:
    // ruleId -1 makes a new rule. availableLanguages: what the condition dialog offers.
    TfrmRuleProps(const TDM1 &dm, RuleRepository &repository, int ruleId, const QList<int> &availableLanguages,
                  QWidget *parent = nullptr);

    // The id of the stored rule once OK succeeded.
    int ruleId() const { return m_ruleId; }

    void accept() override;

private:
    void cbExecuteChange();
    void cbActionChange();
    void btnBrowseClick();
    void btnNewConditionClick();
    void btnEditConditionClick();
    void btnDeleteConditionClick();
    void fillConditions();
    void updateConditionButtons();

    const TDM1 &m_dm;
    RuleRepository &m_repository;
    int m_ruleId;
    QList<int> m_languages;
    QList<RuleConditionRow> m_conditions;

    QLineEdit *m_edName;
    QComboBox *m_cbExecute;
    QComboBox *m_cbAction;
    QLabel *m_lblValue;
    QLineEdit *m_edData;
    QPushButton *m_btnBrowse;
    QTreeWidget *m_vstConditions;
    QPushButton *m_btnNew;
    QPushButton *m_btnEdit;
    QPushButton *m_btnDelete;
};
