/*
 * Shows the stored rules as rows of a tree, each row holding its rule's id, and uses that id to go
 * back to the repository for whatever the user does. Adding, editing and deleting reach the
 * repository at once, while order and check boxes live only in the rows until done() writes them
 * together. Selection drives the rest: a change of current row refreshes the buttons and the
 * conditions list, and handlers that alter the rows renumber them and set the selection again.
 * installRules() hooks the window into the main window and calls the caller's reload after it
 * closes.
 */
#include "rules/ui/RulesWindow.h"

#include "rules/ActiveLanguages.h"
#include "rules/Rules.h"
#include "rules/ui/RulePropsDialog.h"
#include "shell/KorvoError.h"
#include "shell/SysVar.h"
#include "shell/ui/MainWindow.h"
#include "shell/ui/ShowHelp.h"
#include "shell/ui/WindowState.h"
#include "store/DM.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The values are column indexes, so their order must match the header labels set in the
// constructor.
enum RuleColumn { ColName, ColExecute, ColAction, ColOrder };
// The rule id sits under this role in the name column; selectedRuleId() and done() read it back
// from there.
constexpr int RuleIdRole = Qt::UserRole + 1;

QPushButton *newButton(const QString &caption, const char *name, QWidget *parent)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    return button;
}

} // namespace

TfrmRules::TfrmRules(const TDM1 &dm, const QString &profileFolder, QWidget *parent)
    : QDialog(parent), m_dm(dm), m_repository(dm.settingsConnection()),
      m_languages(LoadActiveLanguages(profileFolder)), m_vstRules(new QTreeWidget(this)),
      m_vstConditions(new QTreeWidget(this))
{
    setObjectName(QStringLiteral("frmRules"));
    setWindowTitle(QStringLiteral("Rules"));
    setSizeGripEnabled(true);

    m_vstRules->setObjectName(QStringLiteral("vstRules"));
    m_vstRules->setAccessibleName(QStringLiteral("Rules"));
    m_vstRules->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Execute"), QStringLiteral("Action"),
                                 QStringLiteral("Order")});
    m_vstRules->setRootIsDecorated(false);
    m_vstRules->setAllColumnsShowFocus(true);
    m_vstRules->header()->resizeSection(ColName, 190);
    m_vstRules->header()->resizeSection(ColExecute, 140);
    m_vstRules->header()->resizeSection(ColAction, 120);
    m_vstRules->header()->resizeSection(ColOrder, 50);
    m_vstConditions->setObjectName(QStringLiteral("vstConditions"));
    m_vstConditions->setAccessibleName(QStringLiteral("Conditions"));
    m_vstConditions->setHeaderLabels({QStringLiteral("Field"), QStringLiteral("Value")});
    m_vstConditions->setRootIsDecorated(false);
    m_vstConditions->header()->resizeSection(0, 150);

    // New, Help and Close stay local because they are usable at all times; updateButtons()
    // switches the other four, so those are members.
    auto *btnNew = newButton(QStringLiteral("&New rule"), "btnNew", this);
    m_btnEdit = newButton(QStringLiteral("&Edit rule"), "btnEdit", this);
    m_btnDelete = newButton(QStringLiteral("&Delete rule"), "btnDelete", this);
    m_btnUp = newButton(QStringLiteral("Move &up"), "btnUp", this);
    m_btnDown = newButton(QStringLiteral("Move do&wn"), "btnDown", this);
    auto *btnHelp = newButton(QStringLiteral("&Help"), "btnHelp", this);
    auto *btnClose = newButton(QStringLiteral("&Close"), "btnClose", this);

    auto *side = new QVBoxLayout;
    for (QPushButton *b : {btnNew, m_btnEdit, m_btnDelete, m_btnUp, m_btnDown})
        side->addWidget(b);
    side->addStretch();
    side->addWidget(btnHelp);
    side->addWidget(btnClose);

    auto *lists = new QSplitter(Qt::Vertical, this);
    lists->setObjectName(QStringLiteral("splRules"));
    auto *conditionsPane = new QWidget(lists);
    auto *conditionsLayout = new QVBoxLayout(conditionsPane);
    conditionsLayout->setContentsMargins(0, 0, 0, 0);
    auto *conditionsLabel = new QLabel(QStringLiteral("Conditions"), conditionsPane);
    conditionsLabel->setBuddy(m_vstConditions);
    conditionsLayout->addWidget(conditionsLabel);
    conditionsLayout->addWidget(m_vstConditions);
    lists->addWidget(m_vstRules);
    lists->addWidget(conditionsPane);
    // Extra height is shared about 3 to 2 between the rules and the conditions when the window
    // grows.
    lists->setStretchFactor(0, 3);
    lists->setStretchFactor(1, 2);

    auto *layout = new QHBoxLayout(this);
    layout->addWidget(lists, 1);
    layout->addLayout(side);
    setMinimumSize(660, 380);

    connect(btnNew, &QPushButton::clicked, this, &TfrmRules::btnNewClick);
    connect(m_btnEdit, &QPushButton::clicked, this, &TfrmRules::btnEditClick);
    connect(m_btnDelete, &QPushButton::clicked, this, &TfrmRules::btnDeleteClick);
    connect(m_btnUp, &QPushButton::clicked, this, [this] { moveSelected(-1); });
    connect(m_btnDown, &QPushButton::clicked, this, [this] { moveSelected(1); });
    // Close goes through accept(), which ends in done(), where order and check boxes are stored.
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnHelp, &QPushButton::clicked, this, [] { showHelpTopic(QStringLiteral("Rules_Owerview")); });
    // A double click does not depend on the Edit button being enabled, so btnEditClick() checks
    // the selection itself.
    connect(m_vstRules, &QTreeWidget::itemDoubleClicked, this, &TfrmRules::btnEditClick);
    // Connected before fillRules(), so the first row made current there already passes through
    // this handler.
    connect(m_vstRules, &QTreeWidget::currentItemChanged, this, [this] {
        updateButtons();
        fillConditions();
    });

    fillRules();
    keepWindowState(this, profileFolder);
}

void TfrmRules::fillRules()
{
    for (const RuleRow &rule : m_repository.rules())
        addEntry(rule);
    renumber();
    if (QTreeWidgetItem *first = m_vstRules->topLevelItem(0)) {
        m_vstRules->setCurrentItem(first);
        first->setSelected(true);
    }
    // An empty list has no current row and so sends no change signal; the two calls below then
    // disable the buttons and leave the conditions empty.
    m_vstRules->setFocus();
    updateButtons();
    fillConditions();
}

// Appends a row at the end and leaves the order column blank, so callers follow up with
// renumber(). The tree owns the returned item.
QTreeWidgetItem *TfrmRules::addEntry(const RuleRow &rule)
{
    auto *item = new QTreeWidgetItem(m_vstRules);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setData(ColName, RuleIdRole, rule.id);
    item->setCheckState(ColName, rule.active ? Qt::Checked : Qt::Unchecked);
    refreshEntry(item, rule);
    return item;
}

// Rewrites only the texts taken from the rule; id, check box and order number stay as they are, so
// an edited row can be refreshed in place.
void TfrmRules::refreshEntry(QTreeWidgetItem *item, const RuleRow &rule)
{
    item->setText(ColName, rule.name);
    item->setToolTip(ColName, rule.name);
    item->setText(ColExecute, ruleExecuteCaptions().value(rule.execute));
    // A rule that runs on SelectSignature shows no action, whatever its action field holds.
    item->setText(ColAction,
                  rule.execute == RuleExecute::SelectSignature ? QString() : ruleActionCaptions().value(rule.action));
}

// Numbers the rows from 0 by position. The text is for display only: done() takes the order from
// the rows themselves.
void TfrmRules::renumber()
{
    for (int i = 0; i < m_vstRules->topLevelItemCount(); ++i)
        m_vstRules->topLevelItem(i)->setText(ColOrder, QString::number(i));
}

// A row counts only when it is both current and selected, since a tree can keep a current row that
// is not highlighted. -1 means no rule.
int TfrmRules::selectedRuleId() const
{
    const QTreeWidgetItem *item = m_vstRules->currentItem();
    return item && item->isSelected() ? item->data(ColName, RuleIdRole).toInt() : -1;
}

void TfrmRules::updateButtons()
{
    const bool selected = m_vstRules->topLevelItemCount() > 0 && selectedRuleId() >= 0;
    for (QPushButton *b : {m_btnEdit, m_btnDelete, m_btnUp, m_btnDown})
        b->setEnabled(selected);
}

void TfrmRules::fillConditions()
{
    // Cleared before anything can return or fail, so conditions of a previously selected rule
    // never linger.
    m_vstConditions->clear();
    const int id = selectedRuleId();
    if (id < 0)
        return;
    const QStringList captions = ruleFieldCaptions();
    try {
        for (const RuleConditionRow &c : m_repository.conditions(id)) {
            auto *item = new QTreeWidgetItem(m_vstConditions);
            item->setText(0, captions.value(c.field));
            item->setText(1, ruleConditionDisplayValue(c));
            item->setToolTip(1, item->text(1));
        }
    } catch (const KorvoError &e) {
        QMessageBox::critical(this, windowTitle(), e.message());
    }
}

void TfrmRules::btnNewClick()
{
    TfrmRuleProps dialog(m_dm, m_repository, -1, m_languages, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Read back from the repository so that the row shows what was stored, not what was typed.
    const std::optional<RuleRow> rule = m_repository.rule(dialog.ruleId());
    if (!rule)
        return;
    QTreeWidgetItem *item = addEntry(*rule);
    renumber();
    m_vstRules->setCurrentItem(item);
    item->setSelected(true);
    fillConditions();
}

void TfrmRules::btnEditClick()
{
    QTreeWidgetItem *item = m_vstRules->currentItem();
    const int id = selectedRuleId();
    if (!item || id < 0)
        return;
    TfrmRuleProps dialog(m_dm, m_repository, id, m_languages, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // If the rule can no longer be found, the row keeps its old texts and check box.
    if (const std::optional<RuleRow> rule = m_repository.rule(id)) {
        refreshEntry(item, *rule);
        // OK stores the rule active exactly when it has conditions.
        item->setCheckState(ColName, rule->active ? Qt::Checked : Qt::Unchecked);
    }
    fillConditions();
}

void TfrmRules::btnDeleteClick()
{
    QTreeWidgetItem *item = m_vstRules->currentItem();
    const int id = selectedRuleId();
    if (!item || id < 0)
        return;
    // Up to three questions come before the deletion: the plain one, then one each if a signature
    // or a text uses the rule. Any answer but Yes leaves everything unchanged.
    auto ask = [this](const QString &text) {
        return QMessageBox::question(this, windowTitle(), text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
    try {
        if (!ask(QStringLiteral("Delete rule \"%1\" ?").arg(item->text(ColName))))
            return;
        const QString signature = m_repository.signatureUsingRule(id);
        if (!signature.isEmpty()
            && !ask(QStringLiteral("The rule is used in signature \"%1\". Delete anyway?").arg(signature)))
            return;
        const QString text = m_repository.textUsingRule(id);
        if (!text.isEmpty() && !ask(QStringLiteral("The rule is used in text \"%1\". Delete anyway?").arg(text)))
            return;
        // The repository goes first: if it throws, the row is still there and the list matches
        // what is stored.
        m_repository.deleteRule(id);
    } catch (const KorvoError &e) {
        QMessageBox::critical(this, windowTitle(), e.message());
        return;
    }
    // Deleting the item also takes it out of the tree, which may make another row current. That
    // row is selected explicitly below, because selectedRuleId() ignores an unselected one.
    delete item;
    renumber();
    if (QTreeWidgetItem *current = m_vstRules->currentItem())
        current->setSelected(true);
    updateButtons();
    fillConditions();
}

// Moves the selected rule by step rows, -1 for up and 1 for down. The buttons stay enabled at both
// ends, so the range check makes the move there do nothing: with 3 rows, row 2 moved down gives 3
// and returns.
void TfrmRules::moveSelected(int step)
{
    QTreeWidgetItem *item = m_vstRules->currentItem();
    if (!item || selectedRuleId() < 0)
        return;
    const int from = m_vstRules->indexOfTopLevelItem(item);
    const int to = from + step;
    if (to < 0 || to >= m_vstRules->topLevelItemCount())
        return;
    // Taking the item out hands it over without deleting it. The target index still fits
    // afterwards: moving A down in A, B, C leaves B, C, and inserting at 1 gives B, A, C.
    m_vstRules->takeTopLevelItem(from);
    m_vstRules->insertTopLevelItem(to, item);
    renumber();
    m_vstRules->setCurrentItem(item);
    item->setSelected(true);
}

void TfrmRules::done(int result)
{
    // Each entry is a rule id with its active state, and the position in the list carries the
    // order: rule 7 checked above rule 3 unchecked gives (7, true), (3, false).
    QList<QPair<int, bool>> entries;
    for (int i = 0; i < m_vstRules->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = m_vstRules->topLevelItem(i);
        entries << qMakePair(item->data(ColName, RuleIdRole).toInt(), item->checkState(ColName) == Qt::Checked);
    }
    try {
        m_repository.saveOrderAndActive(entries);
    } catch (const KorvoError &e) {
        QMessageBox::critical(this, windowTitle(), e.message());
    }
    // Reached after a failed save too, so an error is reported but cannot keep the window open.
    QDialog::done(result);
}

void installRules(TfrmMain &frmMain, TDM1 &dm, Settings &settings, std::function<void()> reload)
{
    // The hook keeps references to the main window, dm and settings, so all three must outlive it;
    // reload is moved in and owned by it. The profile folder is read anew at each opening.
    frmMain.hooks().rules = [&frmMain, &dm, &settings, reload = std::move(reload)] {
        {
            // The inner block destroys the window and its repository before reload runs. By then
            // done() has tried to store the order, and reload follows however the window was
            // closed.
            TfrmRules window(dm, settings.profileFolder, &frmMain);
            window.exec();
        }
        try {
            if (reload)
                reload();
        } catch (const KorvoError &e) {
            QMessageBox::critical(&frmMain, QStringLiteral("Korvo Mail"), e.message());
        }
    };
    frmMain.updateActions();
}
