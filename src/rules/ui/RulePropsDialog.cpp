#include "rules/ui/RulePropsDialog.h"

#include "rules/Rules.h"
#include "rules/ui/RuleConditionDialog.h"
#include "shell/Diverse.h"
#include "shell/KorvoError.h"
#include "store/DM.h"
#include "store/StoreSchema.h"
#include "store/ui/SelectFolders.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace {

int fieldWidth(const char *table, const char *field)
{
    return StoreSchema::table(QLatin1String(table)).field(QLatin1String(field))->width;
}

QString dataLabel(int action)
{
    switch (action) {
    case RuleAction::MoveToFolder: return QStringLiteral("Folder");
    case RuleAction::Reply: return QStringLiteral("E-mail file");
    case RuleAction::Forward: return QStringLiteral("E-mail address");
    case RuleAction::RunApplication: return QStringLiteral("Application");
    default: return QStringLiteral("Value");
    }
}

bool actionTakesData(int action)
{
    return action == RuleAction::MoveToFolder || action == RuleAction::Reply || action == RuleAction::Forward
           || action == RuleAction::RunApplication;
}

} // namespace

TfrmRuleProps::TfrmRuleProps(const TDM1 &dm, RuleRepository &repository, int ruleId,
                             const QList<int> &availableLanguages, QWidget *parent)
    : QDialog(parent), m_dm(dm), m_repository(repository), m_ruleId(ruleId), m_languages(availableLanguages),
      m_edName(new QLineEdit(this)), m_cbExecute(new QComboBox(this)), m_cbAction(new QComboBox(this)),
      m_lblValue(new QLabel(this)), m_edData(new QLineEdit(this)),
      m_btnBrowse(new QPushButton(QStringLiteral("&Browse..."), this)), m_vstConditions(new QTreeWidget(this)),
      m_btnNew(new QPushButton(QStringLiteral("&New"), this)), m_btnEdit(new QPushButton(QStringLiteral("&Edit"), this)),
      m_btnDelete(new QPushButton(QStringLiteral("&Delete"), this))
{
    setObjectName(QStringLiteral("frmRuleProps"));
    m_edName->setObjectName(QStringLiteral("edName"));
    m_edName->setMaxLength(fieldWidth("Rules", "Name"));
    m_cbExecute->setObjectName(QStringLiteral("cbExecute"));
    m_cbExecute->addItems(ruleExecuteCaptions());
    m_cbAction->setObjectName(QStringLiteral("cbAction"));
    m_cbAction->addItems(ruleActionCaptions());
    m_lblValue->setObjectName(QStringLiteral("lblValue"));
    m_lblValue->setBuddy(m_edData);
    m_edData->setObjectName(QStringLiteral("edData"));
    m_edData->setMaxLength(fieldWidth("Rules", "Data"));
    m_btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
    m_vstConditions->setObjectName(QStringLiteral("vstConditions"));
    m_vstConditions->setAccessibleName(QStringLiteral("Conditions"));
    m_vstConditions->setHeaderLabels({QStringLiteral("Field"), QStringLiteral("Value")});
    m_vstConditions->setRootIsDecorated(false);
    m_vstConditions->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_vstConditions->header()->setStretchLastSection(true);
    m_btnNew->setObjectName(QStringLiteral("btnNewCondition"));
    m_btnEdit->setObjectName(QStringLiteral("btnEditCondition"));
    m_btnDelete->setObjectName(QStringLiteral("btnDeleteCondition"));

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("&Name:"), m_edName);
    form->addRow(QStringLiteral("E&xecute:"), m_cbExecute);
    form->addRow(QStringLiteral("&Action:"), m_cbAction);
    auto *dataRow = new QHBoxLayout;
    dataRow->addWidget(m_edData, 1);
    dataRow->addWidget(m_btnBrowse);
    form->addRow(m_lblValue, dataRow);

    auto *conditionsBox = new QGroupBox(QStringLiteral("Conditions"), this);
    auto *conditionButtons = new QVBoxLayout;
    conditionButtons->addWidget(m_btnNew);
    conditionButtons->addWidget(m_btnEdit);
    conditionButtons->addWidget(m_btnDelete);
    conditionButtons->addStretch();
    auto *conditionsLayout = new QHBoxLayout(conditionsBox);
    conditionsLayout->addWidget(m_vstConditions, 1);
    conditionsLayout->addLayout(conditionButtons);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btnOK"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("btnCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &TfrmRuleProps::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(conditionsBox, 1);
    layout->addWidget(buttons);
    setMinimumSize(460, 400);

    connect(m_cbExecute, &QComboBox::currentIndexChanged, this, &TfrmRuleProps::cbExecuteChange);
    connect(m_cbAction, &QComboBox::currentIndexChanged, this, &TfrmRuleProps::cbActionChange);
    connect(m_btnBrowse, &QPushButton::clicked, this, &TfrmRuleProps::btnBrowseClick);
    connect(m_btnNew, &QPushButton::clicked, this, &TfrmRuleProps::btnNewConditionClick);
    connect(m_btnEdit, &QPushButton::clicked, this, &TfrmRuleProps::btnEditConditionClick);
    connect(m_btnDelete, &QPushButton::clicked, this, &TfrmRuleProps::btnDeleteConditionClick);
    connect(m_vstConditions, &QTreeWidget::itemDoubleClicked, this, &TfrmRuleProps::btnEditConditionClick);
    connect(m_vstConditions, &QTreeWidget::itemSelectionChanged, this, &TfrmRuleProps::updateConditionButtons);

    const std::optional<RuleRow> rule = ruleId >= 0 ? m_repository.rule(ruleId) : std::nullopt;
    if (rule) {
        setWindowTitle(QStringLiteral("Edit Rule"));
        m_edName->setText(rule->name);
        m_cbExecute->setCurrentIndex(qBound(0, rule->execute, m_cbExecute->count() - 1));
        m_cbAction->setCurrentIndex(qBound(0, rule->action, m_cbAction->count() - 1));
        m_edData->setText(rule->data);
        m_conditions = m_repository.conditions(ruleId);
    } else {
        setWindowTitle(QStringLiteral("New Rule"));
        m_ruleId = -1;
    }
    cbActionChange();
    cbExecuteChange();
    fillConditions();
}

void TfrmRuleProps::cbExecuteChange()
{
    const bool hasAction = m_cbExecute->currentIndex() != RuleExecute::SelectSignature;
    m_cbAction->setEnabled(hasAction);
    cbActionChange();
    if (!hasAction) {
        m_edData->setEnabled(false);
        m_btnBrowse->setEnabled(false);
    }
}

void TfrmRuleProps::cbActionChange()
{
    const int action = m_cbAction->currentIndex();
    const bool takesData = actionTakesData(action) && m_cbExecute->currentIndex() != RuleExecute::SelectSignature;
    m_lblValue->setText(dataLabel(action) + QLatin1Char(':'));
    m_lblValue->setEnabled(takesData);
    m_edData->setEnabled(takesData);
    m_btnBrowse->setEnabled(takesData && action != RuleAction::Forward);
}

void TfrmRuleProps::btnBrowseClick()
{
    switch (m_cbAction->currentIndex()) {
    case RuleAction::MoveToFolder: {
        const int preset = m_dm.folderIdOfPath(WithTrailingBackslash(m_edData->text()));
        int chosen = -1;
        if (!TfrmSelectFolders::selectOne(m_dm, preset, this, &chosen))
            return;
        const std::optional<TMailFolderData> folder = m_dm.folderById(chosen);
        m_edData->setText(folder ? WithoutTrailingBackslash(folder->Path) : QString());
        break;
    }
    case RuleAction::Reply: {
        const QString file = QFileDialog::getOpenFileName(
                this, QString(), m_edData->text(),
                QStringLiteral("Korvo Mail E-mail files (*.kvf);;E-mail files (*.eml);;E-mail files (*.msg);;"
                               "Text files (*.txt);;All files (*)"));
        if (!file.isEmpty())
            m_edData->setText(file);
        break;
    }
    case RuleAction::RunApplication: {
        const QString file = QFileDialog::getOpenFileName(this, QString(), m_edData->text(),
                                                          QStringLiteral("All files (*)"));
        if (!file.isEmpty())
            m_edData->setText(file);
        break;
    }
    default:
        break;
    }
}

void TfrmRuleProps::fillConditions()
{
    m_vstConditions->clear();
    const QStringList captions = ruleFieldCaptions();
    for (const RuleConditionRow &c : std::as_const(m_conditions)) {
        auto *item = new QTreeWidgetItem(m_vstConditions);
        item->setText(0, captions.value(c.field));
        item->setText(1, ruleConditionDisplayValue(c));
        item->setToolTip(1, item->text(1));
    }
    updateConditionButtons();
}

void TfrmRuleProps::updateConditionButtons()
{
    const bool selected = !m_vstConditions->selectedItems().isEmpty();
    m_btnEdit->setEnabled(selected);
    m_btnDelete->setEnabled(selected);
}

void TfrmRuleProps::btnNewConditionClick()
{
    RuleConditionRow condition{-1, {}};
    if (!TfrmRuleCondition::Edit(this, m_languages, &condition))
        return;
    m_conditions << condition;
    fillConditions();
    m_vstConditions->setCurrentItem(m_vstConditions->topLevelItem(int(m_conditions.size()) - 1));
}

void TfrmRuleProps::btnEditConditionClick()
{
    const int row = m_vstConditions->indexOfTopLevelItem(m_vstConditions->currentItem());
    if (row < 0 || row >= m_conditions.size())
        return;
    RuleConditionRow condition = m_conditions.at(row);
    if (!TfrmRuleCondition::Edit(this, m_languages, &condition))
        return;
    m_conditions[row] = condition;
    fillConditions();
    m_vstConditions->setCurrentItem(m_vstConditions->topLevelItem(row));
}

void TfrmRuleProps::btnDeleteConditionClick()
{
    QList<int> rows;
    for (QTreeWidgetItem *item : m_vstConditions->selectedItems())
        rows << m_vstConditions->indexOfTopLevelItem(item);
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    for (int row : std::as_const(rows))
        if (row >= 0 && row < m_conditions.size())
            m_conditions.removeAt(row);
    fillConditions();
}

void TfrmRuleProps::accept()
{
    RuleRow rule;
    rule.id = m_ruleId;
    rule.name = m_edName->text();
    rule.execute = m_cbExecute->currentIndex();
    rule.action = m_cbAction->currentIndex();
    rule.data = m_edData->text();
    try {
        const QString refusal = m_repository.Check(rule, m_conditions);
        if (!refusal.isEmpty()) {
            QMessageBox::warning(this, windowTitle(), refusal);
            if (rule.name.trimmed().isEmpty() || refusal == QLatin1String(DuplicateRuleNameText))
                m_edName->setFocus();
            else if (m_edData->isEnabled())
                m_edData->setFocus();
            return;
        }
        m_ruleId = m_repository.saveRule(rule, m_conditions);
    } catch (const KorvoError &e) {
        QMessageBox::critical(this, windowTitle(), e.message());
        return;
    }
    QDialog::accept();
}
