#pragma once

#include "rules/RuleRepository.h"

#include <QDialog>

#include <functional>

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TDM1;
class TfrmMain;
struct Settings;

// TfrmRules, "Rules": the rules in their order with their active boxes, and the conditions
// of the selected one. Closing the window, by any button, stores every rule's order and
// active box.
class TfrmRules : public QDialog
{
    Q_OBJECT
public:
    TfrmRules(const TDM1 &dm, const QString &profileFolder, QWidget *parent = nullptr);

    void done(int result) override;

private:
    void fillRules();
    QTreeWidgetItem *addEntry(const RuleRow &rule);
    void refreshEntry(QTreeWidgetItem *item, const RuleRow &rule);
    void renumber();
    void updateButtons();
    void fillConditions();
    int selectedRuleId() const;

    void btnNewClick();
    void btnEditClick();
    void btnDeleteClick();
    void moveSelected(int step);

    const TDM1 &m_dm;
    RuleRepository m_repository;
    QList<int> m_languages;
    QTreeWidget *m_vstRules;
    QTreeWidget *m_vstConditions;
    QPushButton *m_btnEdit;
    QPushButton *m_btnDelete;
    QPushButton *m_btnUp;
    QPushButton *m_btnDown;
};

// Sets the main window's "Rules": the rules window, then `reload` so that the rules run as
// they were left.
void installRules(TfrmMain &frmMain, TDM1 &dm, Settings &settings, std::function<void()> reload);
