#pragma once

#include "addressbook/ContactCompose.h"

#include <QWidget>

class ContactStore;
class QAction;
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;

// The contacts panel at the foot of the folder tree: the address-book groups with every
// e-mail address of their contacts, a search box that narrows the list as one types, and
// "Create mail" / "Properties..." on an entry. It rebuilds itself whenever the contact
// tables change (ContactStore::RefreshContactsPanel).
class ContactsPanel : public QWidget
{
    Q_OBJECT
public:
    // Roles of the tree's items.
    enum Role { GroupIdRole = Qt::UserRole + 1, ContactIdRole, ItemIdRole, AddressRole };

    explicit ContactsPanel(ContactStore &store, QWidget *parent = nullptr);

    void RefreshContactsPanel();
    void applySearch(const QString &text);

signals:
    void composeRequested(const ComposeRequest &request);
    void openAddressBookRequested();

private:
    QTreeWidgetItem *focusedEntry() const;
    void updateActions();
    void acCreateMailExecute();
    void acEditContactExecute();

    ContactStore &m_store;
    QLineEdit *edSearch;
    QTreeWidget *vstContacts;
    QAction *acCreateMail;
    QAction *acEditContact;
    QAction *acOpenAddressBook;
};
