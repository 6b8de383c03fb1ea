#include "addressbook/ui/AddressBookWindow.h"

#include "addressbook/ContactStore.h"
#include "addressbook/VCard.h"
#include "addressbook/ui/ContactPropsDialog.h"
#include "addressbook/ui/ImportContactsWizard.h"
#include "shell/ui/ShowHelp.h"
#include "shell/KorvoError.h"

#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDropEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QMenu>
#include <QMimeData>
#include <QMessageBox>
#include <QSplitter>
#include <QStandardItemModel>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

constexpr int RowRole = Qt::UserRole + 1; // index into the tree's rows
const QString RowsMimeType = QStringLiteral("application/x-korvomail-contact-rows");

// The dragged rows travel as "g <id>" and "c <id>" lines under the process id, so a drop
// from another program (or another KorvoMail) never moves anything here.
class ContactTreeModel : public QStandardItemModel
{
public:
    using QStandardItemModel::QStandardItemModel;
    std::function<std::optional<ContactGroupTree::Row>(const QModelIndex &)> rowAt;

    QStringList mimeTypes() const override { return {RowsMimeType}; }
    QMimeData *mimeData(const QModelIndexList &indexes) const override
    {
        QStringList lines{QString::number(QCoreApplication::applicationPid())};
        for (const QModelIndex &index : indexes) {
            if (index.column() != 0)
                continue;
            if (const auto row = rowAt(index))
                lines << (row->isGroup ? QStringLiteral("g %1").arg(row->groupId) : QStringLiteral("c %1").arg(row->contactId));
        }
        auto *mime = new QMimeData;
        mime->setData(RowsMimeType, lines.join(u'\n').toUtf8());
        return mime;
    }
};

// The rows a drop names, when it comes from this process.
std::optional<QList<QPair<bool, qint64>>> droppedRows(const QMimeData *mime)
{
    if (!mime || !mime->hasFormat(RowsMimeType))
        return std::nullopt;
    const QStringList lines = QString::fromUtf8(mime->data(RowsMimeType)).split(u'\n');
    if (lines.value(0) != QString::number(QCoreApplication::applicationPid()))
        return std::nullopt;
    QList<QPair<bool, qint64>> rows;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList parts = lines.at(i).split(u' ');
        bool ok = false;
        const qint64 id = parts.value(1).toLongLong(&ok);
        if (parts.size() == 2 && ok && (parts.at(0) == QLatin1String("g") || parts.at(0) == QLatin1String("c")))
            rows.append({parts.at(0) == QLatin1String("g"), id});
    }
    return rows;
}

} // namespace

// The contact tree: rows are dragged between groups; a drop is handed to the window.
class ContactTreeView : public QTreeView
{
public:
    explicit ContactTreeView(TfrmAddressBook *window) : QTreeView(window), m_window(window)
    {
        setDragEnabled(true);
        setAcceptDrops(true);
        setDropIndicatorShown(true);
        setDragDropMode(QAbstractItemView::DragDrop);
        setDefaultDropAction(Qt::MoveAction);
        setSelectionMode(QAbstractItemView::ExtendedSelection);
    }

protected:
    void dragEnterEvent(QDragEnterEvent *event) override
    {
        if (droppedRows(event->mimeData()))
            QTreeView::dragEnterEvent(event);
        else
            event->ignore();
    }
    void dragMoveEvent(QDragMoveEvent *event) override
    {
        QTreeView::dragMoveEvent(event);
        if (droppedRows(event->mimeData()) && indexAt(event->position().toPoint()).isValid())
            event->acceptProposedAction();
        else
            event->ignore();
    }
    void dropEvent(QDropEvent *event) override
    {
        const auto target = m_window->rowAt(indexAt(event->position().toPoint()));
        const auto rows = droppedRows(event->mimeData());
        if (!rows || !target) {
            event->ignore();
            return;
        }
        QList<ContactGroupTree::Row> dragged;
        for (const auto &[isGroup, id] : *rows) {
            const int at = isGroup ? m_window->tree().rowOfGroup(int(id)) : m_window->tree().rowOfContact(id);
            if (at >= 0)
                dragged << m_window->tree().rows().at(at);
        }
        // The view itself moves nothing: the store does, and the tree is read again.
        event->setDropAction(Qt::IgnoreAction);
        event->accept();
        m_window->dropRows(dragged, *target);
    }

private:
    TfrmAddressBook *m_window;
};

TfrmAddressBook::TfrmAddressBook(ContactStore &store, bool selectMode, QWidget *parent)
    : QDialog(parent), m_store(store), m_selectMode(selectMode)
{
    setObjectName("frmAddressBook");
    setWindowTitle(QStringLiteral("Address book"));
    setSizeGripEnabled(true);

    auto *toolbar = new QToolBar(this);
    toolbar->setObjectName("tbAddressBook");
    toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);

    auto *model = new ContactTreeModel(this);
    model->rowAt = [this](const QModelIndex &index) { return rowAt(index); };
    m_model = model;
    m_model->setHorizontalHeaderLabels({"Name", "Company"});
    m_contacts = new ContactTreeView(this);
    m_contacts->setObjectName("vstContacts");
    m_contacts->setModel(m_model);
    m_contacts->setUniformRowHeights(true);
    m_contacts->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_contacts->setTextElideMode(Qt::ElideRight);

    m_items = new QTreeWidget(this);
    m_items->setObjectName("vstItems");
    m_items->setHeaderLabels({"Item", "Content"});
    m_items->setRootIsDecorated(false);
    m_items->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);

    auto *splitter = new QSplitter(Qt::Vertical, this);
    splitter->setObjectName("splContacts");
    splitter->addWidget(m_contacts);
    splitter->addWidget(m_items);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);

    m_search = new QLineEdit(this);
    m_search->setObjectName("edSearch");
    m_search->setPlaceholderText(QStringLiteral("Search"));
    m_search->setClearButtonEnabled(true);
    m_search->setAccessibleName(QStringLiteral("Search"));

    auto *close = NewAction("acClose", QStringLiteral("Close"), QKeySequence::Close);
    auto *select = NewAction("acSelect", QStringLiteral("Select"));
    auto *search = NewAction("acSearch", QStringLiteral("Search"), QKeySequence(Qt::CTRL | Qt::Key_F));
    auto *again = NewAction("acFindAgain", QStringLiteral("Find again"), QKeySequence(Qt::Key_F3));
    auto *newGroup = NewAction("acNewGroup", QStringLiteral("New group..."));
    auto *newChild = NewAction("acNewChildGroup", QStringLiteral("New child group..."));
    auto *newContact = NewAction("acNew", QStringLiteral("New..."), QKeySequence(Qt::Key_Insert));
    auto *edit = NewAction("acEdit", QStringLiteral("Edit..."));
    auto *del = NewAction("acDelete", QStringLiteral("Delete"), QKeySequence::Delete);
    auto *toRoot = NewAction("acMoveGroupToRoot", QStringLiteral("Move group to root"));
    auto *mailTo = NewAction("acMailTo", QStringLiteral("To:"));
    auto *mailCc = NewAction("acMailCC", QStringLiteral("CC:"));
    auto *mailBcc = NewAction("acMailBCC", QStringLiteral("BCC:"));
    auto *help = NewAction("acHelp", QStringLiteral("Help"), QKeySequence::HelpContents);
    newContact->setIcon(QIcon::fromTheme("contact-new"));
    del->setIcon(QIcon::fromTheme("edit-delete"));
    del->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    m_contacts->addAction(del);
    removeAction(del);

    toolbar->addActions({newContact, edit, del});
    toolbar->addSeparator();
    toolbar->addActions({newGroup, newChild, toRoot});
    toolbar->addSeparator();
    auto *exchange = new QMenu(QStringLiteral("Import/Export"), this);
    exchange->setObjectName("mnExchange");
    const QList<QPair<const char *, QString>> imports{{"acImportLdif", "Import LDIF..."},
                                                      {"acImportEudora", "Import Eudora nicknames..."},
                                                      {"acImportVCard", "Import vCard..."},
                                                      {"acImportDelimited", "Import delimited text..."}};
    for (int i = 0; i < imports.size(); ++i) {
        QAction *a = NewAction(imports.at(i).first, imports.at(i).second);
        exchange->addAction(a);
        connect(a, &QAction::triggered, this, [this, i] {
            TfrmImportContacts wizard(m_store, ContactFileFormats::Format(i), this);
            if (wizard.exec() == QDialog::Accepted)
                Rebuild();
        });
    }
    exchange->addSeparator();
    QAction *exportVCard = NewAction("acExportVCard", QStringLiteral("Export vCard..."));
    exchange->addAction(exportVCard);
    connect(exportVCard, &QAction::triggered, this, &TfrmAddressBook::ExportVCard);
    auto *exchangeButton = new QToolButton(toolbar);
    exchangeButton->setObjectName("btnExchange");
    exchangeButton->setText(exchange->title());
    exchangeButton->setMenu(exchange);
    exchangeButton->setPopupMode(QToolButton::InstantPopup);
    toolbar->addWidget(exchangeButton);

    // The search line above the tree; Select and Close at the bottom, as in a dialog.
    auto *searchRow = new QHBoxLayout;
    auto *searchLabel = new QLabel(QStringLiteral("&Search:"), this);
    searchLabel->setBuddy(m_search);
    // A button of its own: the action's F3 belongs to the window only.
    auto *findAgain = new QPushButton(QStringLiteral("Find &again"), this);
    findAgain->setObjectName("btnFindAgain");
    connect(findAgain, &QPushButton::clicked, again, &QAction::trigger);
    // Enter in the search line searches; it must not also press a dialog button.
    findAgain->setAutoDefault(false);
    searchRow->addWidget(searchLabel);
    searchRow->addWidget(m_search, 1);
    searchRow->addWidget(findAgain);
    setTabOrder(m_search, findAgain);

    auto *buttons = new QDialogButtonBox(this);
    if (m_selectMode) {
        auto *selectButton = buttons->addButton(QStringLiteral("Select"), QDialogButtonBox::AcceptRole);
        selectButton->setObjectName("btnSelect");
        selectButton->setAutoDefault(false);
        connect(selectButton, &QPushButton::clicked, select, &QAction::trigger);
        connect(select, &QAction::changed, selectButton, [selectButton, select] { selectButton->setEnabled(select->isEnabled()); });
    }
    auto *helpButton = buttons->addButton(QStringLiteral("Help"), QDialogButtonBox::HelpRole);
    helpButton->setObjectName("btnHelp");
    helpButton->setAutoDefault(false);
    connect(helpButton, &QPushButton::clicked, help, &QAction::trigger);
    auto *closeButton = buttons->addButton(QStringLiteral("Close"), QDialogButtonBox::RejectRole);
    closeButton->setObjectName("btnClose");
    closeButton->setAutoDefault(false);
    connect(closeButton, &QPushButton::clicked, close, &QAction::trigger);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(toolbar);
    auto *body = new QVBoxLayout;
    body->setContentsMargins(8, 0, 8, 8);
    body->addLayout(searchRow);
    body->addWidget(splitter, 1);
    body->addWidget(buttons);
    layout->addLayout(body, 1);
    setMinimumSize(520, 420);
    resize(640, 520);

    connect(close, &QAction::triggered, this, &QDialog::reject);
    connect(help, &QAction::triggered, this, [] { showHelpTopic(QStringLiteral("AddressBook")); });
    connect(select, &QAction::triggered, this, &TfrmAddressBook::Select);
    connect(search, &QAction::triggered, this, [this] {
        m_search->setFocus();
        m_search->selectAll();
    });
    connect(m_search, &QLineEdit::returnPressed, this, [this] { Search(false); });
    connect(again, &QAction::triggered, this, [this] { Search(true); });
    connect(newGroup, &QAction::triggered, this, [this] { NewGroup(false); });
    connect(newChild, &QAction::triggered, this, [this] { NewGroup(true); });
    connect(newContact, &QAction::triggered, this, &TfrmAddressBook::NewContact);
    connect(edit, &QAction::triggered, this, &TfrmAddressBook::EditContact);
    connect(del, &QAction::triggered, this, &TfrmAddressBook::deleteRow);
    connect(toRoot, &QAction::triggered, this, [this] {
        if (const auto row = focusedRow(); row && row->isGroup) {
            m_store.MoveGroup(row->groupId, 0);
            Rebuild(row->groupId);
        }
    });
    connect(mailTo, &QAction::triggered, this, [this] { createMail(RecipientField::To); });
    connect(mailCc, &QAction::triggered, this, [this] { createMail(RecipientField::Cc); });
    connect(mailBcc, &QAction::triggered, this, [this] { createMail(RecipientField::Bcc); });
    connect(m_contacts, &QTreeView::doubleClicked, this, [this] {
        if (const auto row = focusedRow(); row && !row->isGroup)
            EditContact();
    });
    connect(m_items, &QTreeWidget::itemDoubleClicked, this, &TfrmAddressBook::ItemActivated);
    connect(m_items, &QTreeWidget::currentItemChanged, this, &TfrmAddressBook::updateActions);

    m_contacts->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_contacts, &QWidget::customContextMenuRequested, this, [=, this](const QPoint &at) {
        QMenu menu(this);
        QMenu *mail = menu.addMenu(QStringLiteral("Create mail"));
        mail->setEnabled(mailTo->isEnabled());
        mail->addActions({mailTo, mailCc, mailBcc});
        menu.addActions({newContact, edit, del});
        menu.exec(m_contacts->viewport()->mapToGlobal(at));
    });

    m_tree = m_store.openAddressBook();
    Rebuild();
    setTabOrder(m_search, m_contacts);
    setTabOrder(m_contacts, m_items);
    m_contacts->setFocus();
}

QAction *TfrmAddressBook::NewAction(const char *name, const QString &caption, const QKeySequence &key)
{
    auto *action = new QAction(caption, this);
    action->setObjectName(QLatin1String(name));
    if (!key.isEmpty())
        action->setShortcut(key);
    addAction(action);
    return action;
}

void TfrmAddressBook::Rebuild(int focusGroup, qint64 focusContact)
{
    if (!focusGroup && !focusContact)
        if (const auto row = focusedRow())
            row->isGroup ? void(focusGroup = row->groupId) : void(focusContact = row->contactId);
    m_tree = m_store.loadTree();
    m_model->removeRows(0, m_model->rowCount());
    QList<QStandardItem *> parents;
    const QList<ContactGroupTree::Row> &rows = m_tree.rows();
    QModelIndex focus;
    for (int i = 0; i < rows.size(); ++i) {
        const ContactGroupTree::Row &row = rows.at(i);
        auto *name = new QStandardItem(row.text);
        name->setData(i, RowRole);
        name->setToolTip(row.text);
        name->setEditable(false);
        name->setDropEnabled(true);
        name->setDragEnabled(true);
        name->setIcon(QIcon::fromTheme(row.isGroup ? "folder" : "x-office-contact"));
        if (row.isGroup && m_tree.cycleGroups().contains(row.groupId))
            name->setToolTip(row.text + QStringLiteral(" (its parent group lies below it: use \"Move group to root\")"));
        auto *company = new QStandardItem(row.company);
        company->setEditable(false);
        company->setToolTip(row.company);
        parents.resize(row.depth);
        QStandardItem *parent = row.depth == 0 ? m_model->invisibleRootItem() : parents.value(row.depth - 1);
        if (!parent)
            parent = m_model->invisibleRootItem();
        parent->appendRow({name, company});
        parents.append(name);
        if ((row.isGroup && row.groupId == focusGroup) || (!row.isGroup && row.contactId == focusContact))
            focus = name->index();
    }
    m_contacts->expandAll();
    if (!focus.isValid() && m_model->rowCount() > 0)
        focus = m_model->index(0, 0);
    m_contacts->selectionModel()->setCurrentIndex(focus, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    connect(m_contacts->selectionModel(), &QItemSelectionModel::currentChanged, this, &TfrmAddressBook::showItems,
            Qt::UniqueConnection);
    showItems();
}

std::optional<ContactGroupTree::Row> TfrmAddressBook::rowAt(const QModelIndex &index) const
{
    if (!index.isValid())
        return std::nullopt;
    const QVariant i = index.siblingAtColumn(0).data(RowRole);
    if (!i.isValid() || i.toInt() < 0 || i.toInt() >= m_tree.rows().size())
        return std::nullopt;
    return m_tree.rows().at(i.toInt());
}

std::optional<ContactGroupTree::Row> TfrmAddressBook::focusedRow() const
{
    return m_contacts->selectionModel() ? rowAt(m_contacts->currentIndex()) : std::nullopt;
}

void TfrmAddressBook::showItems()
{
    m_items->clear();
    const auto row = focusedRow();
    if (row && !row->isGroup) {
        if (const auto contact = m_store.loadContact(row->contactId)) {
            QList<ContactItem> items = contact->items;
            std::sort(items.begin(), items.end(), [](const ContactItem &a, const ContactItem &b) {
                const int kind = QString::localeAwareCompare(a.kind, b.kind);
                return kind != 0 ? kind < 0 : QString::localeAwareCompare(a.text, b.text) < 0;
            });
            for (const ContactItem &item : items) {
                auto *entry = new QTreeWidgetItem(m_items, {item.kind, item.text});
                entry->setToolTip(1, item.text);
            }
        }
    }
    updateActions();
}

void TfrmAddressBook::updateActions()
{
    const auto row = focusedRow();
    auto enable = [this](const char *name, bool on) {
        if (auto *a = findChild<QAction *>(QLatin1String(name)))
            a->setEnabled(on);
    };
    const bool contact = row && !row->isGroup;
    const bool group = row && row->isGroup;
    enable("acNew", bool(row));
    enable("acDelete", bool(row));
    enable("acEdit", contact);
    for (const char *name : {"acMailTo", "acMailCC", "acMailBCC"})
        enable(name, bool(row));
    enable("acNewGroup", group);
    enable("acNewChildGroup", group);
    enable("acMoveGroupToRoot", group && m_tree.group(row->groupId) && m_tree.group(row->groupId)->parentId != 0);
    enable("acSelect", m_selectMode && contact && m_items->currentItem());
}

void TfrmAddressBook::dropRows(const QList<ContactGroupTree::Row> &dragged, const ContactGroupTree::Row &target)
{
    bool refused = false;
    try {
        for (const ContactGroupTree::Row &row : dragged) {
            if (row.isGroup) {
                const auto group = m_tree.group(row.groupId);
                if (group && group->parentId != target.groupId && !m_store.MoveGroup(row.groupId, target.groupId))
                    refused = true;
            } else if (row.groupId != target.groupId) {
                m_store.MoveContact(row.contactId, target.groupId);
            }
        }
    } catch (const KorvoError &e) {
        QMessageBox::warning(this, windowTitle(), e.message());
    }
    Rebuild();
    if (refused)
        QMessageBox::information(this, windowTitle(),
                                 QStringLiteral("A group can not be moved into itself or one of its sub groups."));
}

void TfrmAddressBook::NewGroup(bool child)
{
    const auto row = focusedRow();
    if (!row || !row->isGroup)
        return;
    bool ok = false;
    const QString name = QInputDialog::getText(this, child ? QStringLiteral("New Child Group") : QStringLiteral("New Group"),
                                               QStringLiteral("Name"), QLineEdit::Normal, {}, &ok);
    if (!ok || name.trimmed().isEmpty())
        return;
    const auto group = m_tree.group(row->groupId);
    const int id = m_store.addGroup(name, child ? row->groupId : (group ? group->parentId : 0));
    Rebuild(id);
}

void TfrmAddressBook::NewContact()
{
    const auto row = focusedRow();
    if (!row)
        return;
    TfrmContactProps dialog(m_store, row->groupId, -1, {}, this);
    if (dialog.exec() == QDialog::Accepted)
        Rebuild(0, dialog.contactId());
}

void TfrmAddressBook::EditContact()
{
    const auto row = focusedRow();
    if (!row || row->isGroup)
        return;
    TfrmContactProps dialog(m_store, row->groupId, row->contactId, {}, this);
    if (!dialog.isValid()) {
        Rebuild();
        return;
    }
    if (dialog.exec() == QDialog::Accepted)
        Rebuild(0, row->contactId);
}

void TfrmAddressBook::deleteRow()
{
    const auto row = focusedRow();
    if (!row)
        return;
    const QString question = row->isGroup
        ? QStringLiteral("Do you want to delete group \"%1\" ?\nAll sub groups and contacts will also be deleted.").arg(row->text)
        : QStringLiteral("Do you want to delete \"%1\" ?").arg(row->text);
    if (QMessageBox::question(this, windowTitle(), question) != QMessageBox::Yes)
        return;
    try {
        if (row->isGroup)
            m_store.deleteGroup(row->groupId);
        else
            m_store.deleteContact(row->contactId);
    } catch (const KorvoError &e) {
        QMessageBox::warning(this, windowTitle(), e.message());
    }
    // The purge on opening would not make a book without a group usable again.
    m_tree = m_store.openAddressBook();
    Rebuild(row->isGroup ? 0 : row->groupId);
}

void TfrmAddressBook::Search(bool again)
{
    const QString text = m_search->text().trimmed();
    if (text.isEmpty())
        return;
    const int hit = m_tree.findContactRow(text, again ? m_lastHit : -1);
    if (hit < 0) {
        m_lastHit = -1;
        QMessageBox::information(this, windowTitle(), QStringLiteral("No items found."));
        return;
    }
    m_lastHit = hit;
    Rebuild(0, m_tree.rows().at(hit).contactId);
    m_contacts->setFocus();
}

void TfrmAddressBook::createMail(RecipientField field)
{
    const auto row = focusedRow();
    if (!row)
        return;
    if (row->isGroup) {
        // Everyone in the group and its sub groups.
        const ComposeRequest request = composeToGroup(contactsWithGroups({}, {row->groupId}), field);
        if (!request.recipients.isEmpty())
            emit composeRequested(request);
        return;
    }
    const auto contact = m_store.loadContact(row->contactId);
    if (!contact)
        return;
    QStringList addresses;
    for (int i = 0; i < m_items->topLevelItemCount(); ++i)
        if (isEmailItem(m_items->topLevelItem(i)->text(0)))
            addresses << m_items->topLevelItem(i)->text(1);
    if (!addresses.isEmpty())
        emit composeRequested(ComposeToList(*contact, addresses, field));
}

void TfrmAddressBook::ItemActivated()
{
    if (m_selectMode) {
        Select();
        return;
    }
    const auto row = focusedRow();
    QTreeWidgetItem *item = m_items->currentItem();
    if (!row || row->isGroup || !item)
        return;
    if (isWebItem(item->text(0))) {
        const QUrl url = contactWebUrl(item->text(1));
        if (url.isValid())
            QDesktopServices::openUrl(url);
        else
            QMessageBox::warning(this, windowTitle(), QStringLiteral("Only http and https links are opened."));
    } else if (isEmailItem(item->text(0))) {
        if (const auto contact = m_store.loadContact(row->contactId))
            emit composeRequested(ComposeToContact(*contact, item->text(1)));
    }
}

void TfrmAddressBook::Select()
{
    const auto row = focusedRow();
    QTreeWidgetItem *item = m_items->currentItem();
    if (!m_selectMode || !row || row->isGroup || !item)
        return;
    const auto contact = m_store.loadContact(row->contactId);
    if (!contact)
        return;
    m_selected = pickedRecipient(*contact, {-1, item->text(0), item->text(1)});
    accept();
}

QList<ContactRecord> TfrmAddressBook::contactsToExport() const
{
    QList<qint64> ids;
    QList<int> groups;
    for (const QModelIndex &index : m_contacts->selectionModel()->selectedRows()) {
        const auto row = rowAt(index);
        if (!row)
            continue;
        if (row->isGroup)
            groups << row->groupId;
        else
            ids << row->contactId;
    }
    return contactsWithGroups(ids, groups);
}

QList<ContactRecord> TfrmAddressBook::contactsWithGroups(QList<qint64> selected, QList<int> groups) const
{
    QList<qint64> ids;
    for (qint64 id : selected)
        if (!ids.contains(id))
            ids << id;
    QList<int> seen;
    while (!groups.isEmpty()) {
        const int group = groups.takeFirst();
        if (seen.contains(group))
            continue;
        seen << group;
        for (const ContactSummary *s : m_tree.contactsOf(group))
            if (!ids.contains(s->id))
                ids << s->id;
        groups << m_tree.childGroups(group);
    }
    QList<ContactRecord> contacts;
    for (qint64 id : ids)
        if (const auto contact = m_store.loadContact(id))
            contacts << *contact;
    return contacts;
}

void TfrmAddressBook::ExportVCard()
{
    const QList<ContactRecord> contacts = contactsToExport();
    if (contacts.isEmpty())
        return;
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Export vCard"), QStringLiteral("contacts.vcf"),
                                                      QStringLiteral("vCard files (*.vcf)"));
    if (path.isEmpty())
        return;
    QSaveFile file(path);
    const QByteArray data = VCard::Write(contacts);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        QMessageBox::warning(this, windowTitle(), QStringLiteral("Can not write file \"%1\".").arg(path));
}

QString pickRecipientFromAddressBook(ContactStore &store, QWidget *parent)
{
    TfrmAddressBook window(store, true, parent);
    return window.exec() == QDialog::Accepted ? window.selectedRecipient() : QString();
}
