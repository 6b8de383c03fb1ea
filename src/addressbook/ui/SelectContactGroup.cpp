/*
 * Fills a tree with the address-book groups and runs the two ways from a mail address to the
 * contact editor. The constructor loads the store's rows once and builds the nodes, so a dialog
 * shows the groups as they stood when it opened. Choose wraps construction, exec and selectedGroup
 * into one call, and NewContactFromSender builds on it. EditContactOfAddress skips the chooser,
 * because the contact it finds already names its group.
 */
#include "addressbook/ui/SelectContactGroup.h"

#include "addressbook/ContactStore.h"
#include "addressbook/ui/ContactPropsDialog.h"
#include "shell/KorvoError.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

TfrmSelContactGroup::TfrmSelContactGroup(ContactStore &store, QWidget *parent)
    : QDialog(parent), vstGroups(new QTreeWidget(this)),
      m_buttons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this))
{
    setObjectName(QStringLiteral("frmSelContactGroup"));
    setWindowTitle(QStringLiteral("Select group"));
    vstGroups->setObjectName(QStringLiteral("vstGroups"));
    vstGroups->setAccessibleName(QStringLiteral("Groups"));
    vstGroups->header()->hide();
    auto *label = new QLabel(QStringLiteral("&Group:"), this);
    label->setBuddy(vstGroups);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(vstGroups, 1);
    layout->addWidget(m_buttons);
    resize(300, 360);

    // When loading fails the tree stays empty and the dialog still opens; with nothing to select,
    // OK stays disabled and only cancelling is left.
    ContactGroupTree tree;
    try {
        tree = store.loadTree();
    } catch (const KorvoError &e) {
        QMessageBox::critical(this, windowTitle(), e.message());
    }
    QHash<int, QTreeWidgetItem *> nodes;
    for (const ContactGroupTree::Row &row : tree.rows()) {
        if (!row.isGroup)
            continue;
        const auto group = tree.group(row.groupId);
        // Parents are looked up among the nodes made so far, so a row has to come after its
        // parent's row to be nested under it. With no such node, as for a top-level group, it is
        // placed at the root.
        QTreeWidgetItem *parentNode = group ? nodes.value(group->parentId) : nullptr;
        auto *node = parentNode ? new QTreeWidgetItem(parentNode) : new QTreeWidgetItem(vstGroups);
        node->setText(0, row.text);
        node->setData(0, Qt::UserRole, row.groupId);
        nodes.insert(row.groupId, node);
    }
    vstGroups->sortItems(0, Qt::AscendingOrder);
    vstGroups->expandAll();

    QPushButton *ok = m_buttons->button(QDialogButtonBox::Ok);
    ok->setEnabled(false);
    connect(vstGroups, &QTreeWidget::itemSelectionChanged, this,
            [this, ok] { ok->setEnabled(!vstGroups->selectedItems().isEmpty()); });
    connect(vstGroups, &QTreeWidget::itemDoubleClicked, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

int TfrmSelContactGroup::selectedGroup() const
{
    const QList<QTreeWidgetItem *> selected = vstGroups->selectedItems();
    // The tree keeps Qt's default single selection, so the first item is the only one.
    return selected.isEmpty() ? -1 : selected.first()->data(0, Qt::UserRole).toInt();
}

int TfrmSelContactGroup::Choose(ContactStore &store, QWidget *parent)
{
    TfrmSelContactGroup dialog(store, parent);
    return dialog.exec() == QDialog::Accepted ? dialog.selectedGroup() : -1;
}

bool NewContactFromSender(ContactStore &store, const QString &sender, QWidget *parent)
{
    const int group = TfrmSelContactGroup::Choose(store, parent);
    if (group < 0)
        return false;
    // The -1 stands where EditContactOfAddress passes a real contact Id: nothing exists to edit
    // yet.
    TfrmContactProps dialog(store, group, -1, sender, parent);
    return dialog.exec() == QDialog::Accepted;
}

bool EditContactOfAddress(ContactStore &store, const QString &address, QWidget *parent)
{
    std::optional<ContactLocation> location;
    try {
        location = store.LocateContactByAddress(address);
    } catch (const KorvoError &e) {
        QMessageBox::critical(parent, QStringLiteral("Contacts"), e.message());
        return false;
    }
    if (!location)
        return false;
    TfrmContactProps dialog(store, location->groupId, location->contactId, {}, parent);
    // False therefore also covers a dialog that reports itself invalid and one the user cancels,
    // besides a failed lookup.
    return dialog.isValid() && dialog.exec() == QDialog::Accepted;
}
