#include "transport/ui/AccountsListWindow.h"

#include "shell/KorvoError.h"
#include "shell/SysVar.h"
#include "transport/ui/AccountPropsDialog.h"
#include "transport/ui/AccountWizard.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Inactive accounts are drawn in this grey.
const QColor InactiveAccountColour(0x80, 0x80, 0x80);

} // namespace

TfrmAccounts::TfrmAccounts(const AccountWindowContext &context, std::function<void()> accountsChanged,
                           QWidget *parent)
    : QDialog(parent), m_context(context), m_accountsChanged(std::move(accountsChanged))
{
    setObjectName(QStringLiteral("frmAccounts"));
    setWindowTitle(QStringLiteral("Mail accounts"));

    m_vstAccounts = new QTreeWidget(this);
    m_vstAccounts->setObjectName(QStringLiteral("vstAccounts"));
    m_vstAccounts->setRootIsDecorated(false);
    m_vstAccounts->setAllColumnsShowFocus(true);
    m_vstAccounts->setHeaderLabels(
        {QStringLiteral("Active"), QStringLiteral("Name"), QStringLiteral("Connection"), QStringLiteral("Default")});
    m_vstAccounts->header()->setStretchLastSection(false);
    m_vstAccounts->header()->setSectionResizeMode(ColName, QHeaderView::Stretch);
    m_vstAccounts->header()->setSectionResizeMode(ColActive, QHeaderView::ResizeToContents);
    m_vstAccounts->header()->setSectionResizeMode(ColConnection, QHeaderView::ResizeToContents);
    m_vstAccounts->header()->setSectionResizeMode(ColDefault, QHeaderView::ResizeToContents);
    m_defaults = new QButtonGroup(this);
    m_defaults->setExclusive(true);
    connect(m_defaults, &QButtonGroup::idClicked, this, &TfrmAccounts::defaultClicked);
    connect(m_vstAccounts, &QTreeWidget::itemSelectionChanged, this, &TfrmAccounts::UpdateButtons);
    connect(m_vstAccounts, &QTreeWidget::itemDoubleClicked, this, [this] { btnEditClick(); });

    m_btnNew = new QPushButton(QStringLiteral("&New..."), this);
    m_btnNew->setObjectName(QStringLiteral("btnNew"));
    m_btnEdit = new QPushButton(QStringLiteral("&Edit..."), this);
    m_btnEdit->setObjectName(QStringLiteral("btnEdit"));
    m_btnDelete = new QPushButton(QStringLiteral("&Delete"), this);
    m_btnDelete->setObjectName(QStringLiteral("btnDelete"));
    m_btnNew->setAutoDefault(false);
    connect(m_btnNew, &QPushButton::clicked, this, &TfrmAccounts::btnNewClick);
    m_btnEdit->setAutoDefault(false);
    connect(m_btnEdit, &QPushButton::clicked, this, &TfrmAccounts::btnEditClick);
    m_btnDelete->setAutoDefault(false);
    connect(m_btnDelete, &QPushButton::clicked, this, &TfrmAccounts::btnDeleteClick);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btnOk"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("btnCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &TfrmAccounts::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TfrmAccounts::reject);

    auto *side = new QVBoxLayout;
    side->addWidget(m_btnNew);
    side->addWidget(m_btnEdit);
    side->addWidget(m_btnDelete);
    side->addStretch();
    auto *top = new QHBoxLayout;
    top->addWidget(m_vstAccounts, 1);
    top->addLayout(side);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addWidget(buttons);
    resize(520, 300);
    setMinimumSize(380, 200);

    Reload(0);
}

void TfrmAccounts::showError(const QString &text)
{
    QMessageBox::warning(this, windowTitle(), text);
}

void TfrmAccounts::Reload(int selectId)
{
    try {
        m_rows = loadAccountList(m_context.database());
    } catch (const KorvoError &e) {
        m_rows.clear();
        showError(e.message());
    }
    m_storedDefault.clear();
    for (AccountListRow &row : m_rows) {
        m_storedDefault.insert(row.id, row.isDefault);
        // A default mark chosen but not written yet survives New, Edit and Delete.
        if (m_pendingDefault != 0)
            row.isDefault = row.id == m_pendingDefault;
    }

    for (QAbstractButton *button : m_defaults->buttons())
        m_defaults->removeButton(button);
    m_vstAccounts->clear();
    for (const AccountListRow &row : std::as_const(m_rows))
        AddRow(row);
    int selectRow = m_vstAccounts->topLevelItemCount() > 0 ? 0 : -1;
    for (int i = 0; i < m_vstAccounts->topLevelItemCount(); ++i)
        if (m_rows[i].id == selectId)
            selectRow = i;
    if (selectRow >= 0)
        m_vstAccounts->setCurrentItem(m_vstAccounts->topLevelItem(selectRow));
    UpdateButtons();
}

void TfrmAccounts::AddRow(const AccountListRow &row)
{
    auto *item = new QTreeWidgetItem(m_vstAccounts);
    item->setText(ColActive, row.active ? QStringLiteral("Yes") : QString());
    item->setText(ColName, row.name);
    item->setToolTip(ColName, row.name);
    item->setText(ColConnection, connectionCaption(row.connection));
    if (!row.active)
        for (int c = ColActive; c <= ColDefault; ++c)
            item->setForeground(c, InactiveAccountColour);
    auto *radio = new QRadioButton(m_vstAccounts);
    radio->setObjectName(QStringLiteral("rbDefault_%1").arg(row.id));
    radio->setAccessibleName(QStringLiteral("Default: %1").arg(row.name));
    radio->setChecked(row.isDefault);
    m_defaults->addButton(radio, m_vstAccounts->indexOfTopLevelItem(item));
    m_vstAccounts->setItemWidget(item, ColDefault, radio);
}

int TfrmAccounts::selectedId() const
{
    QTreeWidgetItem *item = m_vstAccounts->currentItem();
    if (!item || !item->isSelected())
        return 0;
    const int row = m_vstAccounts->indexOfTopLevelItem(item);
    return row >= 0 && row < m_rows.size() ? m_rows[row].id : 0;
}

void TfrmAccounts::UpdateButtons()
{
    const bool selected = selectedId() != 0;
    m_btnEdit->setEnabled(selected);
    m_btnDelete->setEnabled(selected);
}

void TfrmAccounts::defaultClicked(int row)
{
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        m_rows[i].isDefault = i == row;
    m_pendingDefault = m_rows.value(row).id;
}

void TfrmAccounts::btnNewClick()
{
    int id = 0;
    if (m_context.settings->Accounts.UseWizard) {
        TfrmWizAccount wizard(m_context, this);
        if (wizard.exec() != QDialog::Accepted)
            return;
        id = wizard.accountId();
    } else {
        TfrmAccountProps props(m_context, -1, this);
        if (props.exec() != QDialog::Accepted)
            return;
        id = props.accountId();
    }
    Reload(id);
}

void TfrmAccounts::btnEditClick()
{
    const int id = selectedId();
    if (id == 0)
        return;
    TfrmAccountProps props(m_context, id, this);
    if (props.exec() == QDialog::Accepted)
        Reload(id);
}

void TfrmAccounts::btnDeleteClick()
{
    const int id = selectedId();
    if (id == 0)
        return;
    const int row = m_vstAccounts->indexOfTopLevelItem(m_vstAccounts->currentItem());
    const QString question = QStringLiteral("Delete account \"%1\" ?").arg(m_rows[row].name);
    if (QMessageBox::question(this, windowTitle(), question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    try {
        deleteAccount(m_context.database(), id);
    } catch (const KorvoError &e) {
        showError(e.message());
        return;
    }
    Reload(0);
}

void TfrmAccounts::accept()
{
    QList<AccountListRow> changed;
    for (const AccountListRow &row : std::as_const(m_rows))
        if (row.isDefault != m_storedDefault.value(row.id))
            changed.append(row);
    try {
        if (!changed.isEmpty())
            writeDefaultMarks(m_context.database(), changed);
    } catch (const KorvoError &e) {
        showError(e.message());
        return;
    }
    if (m_accountsChanged)
        m_accountsChanged();
    QDialog::accept();
}
