/*
 * Shows the address book as a tree of groups with one entry per mail address, filters it as the
 * user types, and starts a mail or opens the properties for the current entry.
 * RefreshContactsPanel() discards the whole tree and rebuilds it from the store, then sorts,
 * expands and filters it again, so no item pointer may be kept across a call. The item roles carry
 * what the other methods need: a ContactIdRole that is 0 or unset marks a group, and painting,
 * sort order, search and actions branch on that.
 */
#include "addressbook/ui/ContactsPanel.h"

#include "addressbook/ContactStore.h"
#include "addressbook/ui/ContactPropsDialog.h"
#include "shell/KorvoError.h"

#include <QAction>
#include <QCollator>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <functional>

namespace {

// A contact entry shows the full name and, below it in blue, the address.
class ContactEntryDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Groups take the default painting. For an entry the style draws the row with its text
    // emptied, which keeps the background and selection in the platform's look, and the two lines
    // are then drawn on top by hand.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QString address = index.data(ContactsPanel::AddressRole).toString();
        if (index.data(ContactsPanel::ContactIdRole).toLongLong() == 0) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem first = option;
        initStyleOption(&first, index);
        first.text.clear();
        option.widget->style()->drawControl(QStyle::CE_ItemViewItem, &first, painter, option.widget);
        // The pixel taken off top and bottom matches the 2 added in sizeHint(): with a font height
        // of 16 the row is 34 high, the name gets pixels 1 to 16 and the address 17 to 32.
        const QRect text = option.rect.adjusted(4, 1, -2, -1);
        const int line = option.fontMetrics.height();
        const bool selected = option.state & QStyle::State_Selected;
        painter->save();
        painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        painter->drawText(QRect(text.left(), text.top(), text.width(), line), Qt::AlignLeft | Qt::AlignVCenter,
                          option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight, text.width()));
        painter->setPen(selected ? option.palette.color(QPalette::HighlightedText) : QColor(Qt::blue));
        painter->drawText(QRect(text.left(), text.top() + line, text.width(), line), Qt::AlignLeft | Qt::AlignVCenter,
                          option.fontMetrics.elidedText(address, Qt::ElideRight, text.width()));
        painter->restore();
    }

    // The width still comes from the base class, which measures the name and not the address; an
    // address that does not fit is elided in paint().
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        if (index.data(ContactsPanel::ContactIdRole).toLongLong() != 0)
            size.setHeight(2 * option.fontMetrics.height() + 2);
        return size;
    }
};

// Groups and contacts never mix: every group sorts after every contact of the same parent.
class ContactsPanelItem : public QTreeWidgetItem
{
public:
    using QTreeWidgetItem::QTreeWidgetItem;

    // Compares kind, then name, then address. Unset roles read as 0 or as empty text, so two
    // groups of the same name count as equal, while entries of one contact follow their addresses.
    bool operator<(const QTreeWidgetItem &other) const override
    {
        const bool group = data(0, ContactsPanel::ContactIdRole).toLongLong() == 0;
        const bool otherGroup = other.data(0, ContactsPanel::ContactIdRole).toLongLong() == 0;
        if (group != otherGroup)
            return !group;
        static const QCollator collator;
        const int byName = collator.compare(text(0), other.text(0));
        if (byName != 0)
            return byName < 0;
        return collator.compare(data(0, ContactsPanel::AddressRole).toString(),
                                other.data(0, ContactsPanel::AddressRole).toString()) < 0;
    }
};

} // namespace

ContactsPanel::ContactsPanel(ContactStore &store, QWidget *parent)
    : QWidget(parent), m_store(store), edSearch(new QLineEdit(this)), vstContacts(new QTreeWidget(this))
{
    setObjectName(QStringLiteral("pnlContacts"));
    edSearch->setObjectName(QStringLiteral("edSearch"));
    edSearch->setPlaceholderText(QStringLiteral("Search contacts"));
    edSearch->setAccessibleName(QStringLiteral("Search contacts"));
    edSearch->setClearButtonEnabled(true);
    vstContacts->setObjectName(QStringLiteral("vstContacts"));
    vstContacts->setAccessibleName(QStringLiteral("Contacts"));
    vstContacts->header()->hide();
    vstContacts->setItemDelegate(new ContactEntryDelegate(vstContacts));
    vstContacts->setContextMenuPolicy(Qt::CustomContextMenu);
    // Entries are two lines high and groups one, so the view has to ask the delegate for the
    // height of each row.
    vstContacts->setUniformRowHeights(false);
    vstContacts->setIndentation(12);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(edSearch);
    layout->addWidget(vstContacts, 1);

    // Adding the action to the panel with this context makes its shortcut work while the focus is
    // in the panel or one of its children, and not elsewhere in the window.
    auto newAction = [this](const char *name, const QString &caption) {
        auto *action = new QAction(caption, this);
        action->setObjectName(QLatin1String(name));
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(action);
        return action;
    };
    acCreateMail = newAction("acCreateMail", QStringLiteral("Create mail"));
    acEditContact = newAction("acEditContact", QStringLiteral("Properties..."));
    acEditContact->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Return));
    acOpenAddressBook = newAction("acOpenAddressBook", QStringLiteral("Open address book"));
    connect(acCreateMail, &QAction::triggered, this, &ContactsPanel::acCreateMailExecute);
    connect(acEditContact, &QAction::triggered, this, &ContactsPanel::acEditContactExecute);
    connect(acOpenAddressBook, &QAction::triggered, this, &ContactsPanel::openAddressBookRequested);

    auto *menu = new QMenu(this);
    menu->addActions({acCreateMail, acEditContact});
    menu->addSeparator();
    menu->addAction(acOpenAddressBook);
    // The commands act on the current item, not on the position clicked. The menu also opens over
    // groups, so the enabled state is brought up to date just before.
    connect(vstContacts, &QWidget::customContextMenuRequested, this, [this, menu](const QPoint &position) {
        updateActions();
        menu->popup(vstContacts->viewport()->mapToGlobal(position));
    });
    connect(vstContacts, &QTreeWidget::itemActivated, this, [this] {
        if (focusedEntry())
            acCreateMailExecute();
    });
    connect(vstContacts, &QTreeWidget::currentItemChanged, this, &ContactsPanel::updateActions);
    connect(edSearch, &QLineEdit::textChanged, this, &ContactsPanel::applySearch);
    connect(&m_store, &ContactStore::RefreshContactsPanel, this, &ContactsPanel::RefreshContactsPanel);
    // Comes last because the rebuild ends in updateActions(), which needs the actions created
    // above.
    RefreshContactsPanel();
}

// The current item is lost in a rebuild and collapsed groups come back expanded; the search text
// survives because it is kept in edSearch.
void ContactsPanel::RefreshContactsPanel()
{
    vstContacts->clear();
    QList<ContactMailEntry> entries;
    ContactGroupTree tree;
    try {
        tree = m_store.loadTree();
        entries = m_store.mailEntries();
    } catch (const KorvoError &e) {
        // An unreadable table leaves the panel empty; the address book reports the error.
        qWarning().noquote() << "contacts panel:" << e.message();
    }

    // Groups in the tree's order, each under its parent's node; a group whose parent has no
    // node (a top-level group, or one of a damaged chain) goes to the top level.
    QHash<int, QTreeWidgetItem *> groupNodes;
    QFont bold = vstContacts->font();
    bold.setBold(true);
    for (const ContactGroupTree::Row &row : tree.rows()) {
        // Contact rows are skipped here; contacts are added below from the mail entries, one item
        // for each address.
        if (!row.isGroup)
            continue;
        const auto group = tree.group(row.groupId);
        // The lookup finds only nodes already made in this loop, so a parent has to come before
        // its children in rows() for the nesting to show.
        QTreeWidgetItem *parent = group ? groupNodes.value(group->parentId) : nullptr;
        auto *node = parent ? new ContactsPanelItem(parent) : new ContactsPanelItem(vstContacts);
        node->setText(0, row.text);
        node->setFont(0, bold);
        node->setData(0, GroupIdRole, row.groupId);
        groupNodes.insert(row.groupId, node);
    }
    for (const ContactMailEntry &entry : std::as_const(entries)) {
        // An entry whose group has no node is left out, not moved to the top level.
        QTreeWidgetItem *group = groupNodes.value(entry.groupId);
        if (!group)
            continue;
        auto *item = new ContactsPanelItem(group);
        item->setText(0, entry.fullName);
        item->setToolTip(0, entry.fullName + QLatin1String(" <") + entry.address + u'>');
        item->setData(0, GroupIdRole, entry.groupId);
        item->setData(0, ContactIdRole, entry.contactId);
        item->setData(0, ItemIdRole, entry.itemId);
        item->setData(0, AddressRole, entry.address);
    }
    vstContacts->sortItems(0, Qt::AscendingOrder);
    vstContacts->expandAll();
    // New items start out visible, so without this a rebuild during a search would show
    // everything.
    applySearch(edSearch->text());
    updateActions();
}

// Looks for the text, ignoring case, in the name and address joined by a space. Group names are
// not searched: a group shows when something below it does. The text is not trimmed, so a single
// space matches every entry and yet hides groups that have none.
void ContactsPanel::applySearch(const QString &text)
{
    const QString needle = text.toLower();
    // Returns whether anything under the item stays visible.
    const std::function<bool(QTreeWidgetItem *)> filter = [&](QTreeWidgetItem *item) {
        if (item->data(0, ContactIdRole).toLongLong() != 0) {
            const QString haystack = (item->text(0) + u' ' + item->data(0, AddressRole).toString()).toLower();
            const bool shown = needle.isEmpty() || haystack.contains(needle);
            item->setHidden(!shown);
            return shown;
        }
        bool any = false;
        // The call stands before || so that each child is visited. The other way round, a match on
        // child 0 would skip child 1, which would keep its hidden state from the previous search.
        for (int i = 0; i < item->childCount(); ++i)
            any = filter(item->child(i)) || any;
        const bool shown = needle.isEmpty() || any;
        item->setHidden(!shown);
        // Opens a collapsed group so that its match can be seen. With an empty search, groups stay
        // as the user left them.
        if (!needle.isEmpty() && any)
            item->setExpanded(true);
        return shown;
    };
    for (int i = 0; i < vstContacts->topLevelItemCount(); ++i)
        filter(vstContacts->topLevelItem(i));
}

QTreeWidgetItem *ContactsPanel::focusedEntry() const
{
    QTreeWidgetItem *item = vstContacts->currentItem();
    return item && item->data(0, ContactIdRole).toLongLong() != 0 ? item : nullptr;
}

void ContactsPanel::updateActions()
{
    const bool entry = focusedEntry() != nullptr;
    acCreateMail->setEnabled(entry);
    acEditContact->setEnabled(entry);
}

// Loads the contact anew, since the row holds only what the last rebuild read. No result means the
// contact is gone, and a rebuild then drops its row. The address passed on is the current entry's,
// which matters when a contact has several.
void ContactsPanel::acCreateMailExecute()
{
    QTreeWidgetItem *entry = focusedEntry();
    if (!entry)
        return;
    try {
        if (const auto contact = m_store.loadContact(entry->data(0, ContactIdRole).toLongLong()))
            emit composeRequested(ComposeToContact(*contact, entry->data(0, AddressRole).toString()));
        else
            RefreshContactsPanel();
    } catch (const KorvoError &e) {
        QMessageBox::critical(this, QStringLiteral("Contacts"), e.message());
    }
}

// The ids are read from the row before the dialog runs and the entry is not touched afterwards,
// because saving rebuilds the tree and deletes that item while exec() is still running.
void ContactsPanel::acEditContactExecute()
{
    QTreeWidgetItem *entry = focusedEntry();
    if (!entry)
        return;
    TfrmContactProps dialog(m_store, entry->data(0, GroupIdRole).toInt(), entry->data(0, ContactIdRole).toLongLong(),
                            {}, this);
    // Saving rebuilds the panel through the store's signal; a contact that is gone meanwhile
    // leaves the panel, which the rebuild shows.
    if (!dialog.isValid())
        RefreshContactsPanel();
    else
        dialog.exec();
}
