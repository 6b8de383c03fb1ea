#pragma once

#include "addressbook/ContactCompose.h"
#include "addressbook/ContactGroupTree.h"
#include "addressbook/ContactRecord.h"

#include <QDialog>

class ContactStore;
class QAction;
class QLineEdit;
class QStandardItem;
class QStandardItemModel;
class QTreeView;
class QTreeWidget;
class ContactTreeView;

// TfrmAddressBook, "Address book": the group tree with its contacts, the focused contact's
// items, and in select mode the recipient picker of the composers.
class TfrmAddressBook : public QDialog
{
    Q_OBJECT
public:
    TfrmAddressBook(ContactStore &store, bool selectMode, QWidget *parent = nullptr);

    // In select mode after "Select": the chosen recipient, quoted as a composer takes it.
    QString selectedRecipient() const { return m_selected; }

    // Moves the dragged rows onto the target row's group; a group is never moved below itself.
    void dropRows(const QList<ContactGroupTree::Row> &dragged, const ContactGroupTree::Row &target);
    std::optional<ContactGroupTree::Row> rowAt(const QModelIndex &index) const;
    const ContactGroupTree &tree() const { return m_tree; }
    // The selected contacts and those of the selected groups and their sub groups.
    QList<ContactRecord> contactsToExport() const;

signals:
    void composeRequested(const ComposeRequest &request);

private:
    void Rebuild(int focusGroup = 0, qint64 focusContact = 0);
    void updateActions();
    void showItems();
    std::optional<ContactGroupTree::Row> focusedRow() const;
    // The contacts, and every contact in and below the groups, each once.
    QList<ContactRecord> contactsWithGroups(QList<qint64> selected, QList<int> groups) const;
    QAction *NewAction(const char *name, const QString &caption, const QKeySequence &key = {});
    void NewGroup(bool child);
    void NewContact();
    void EditContact();
    void deleteRow();
    void Search(bool again);
    void createMail(RecipientField field);
    void ItemActivated();
    void Select();
    void ExportVCard();

    ContactStore &m_store;
    bool m_selectMode;
    ContactGroupTree m_tree;
    QStandardItemModel *m_model;
    ContactTreeView *m_contacts;
    QTreeWidget *m_items;
    QLineEdit *m_search;
    int m_lastHit = -1;
    QString m_selected;
};

// Opens the address book in select mode; the chosen recipient or an empty text.
QString pickRecipientFromAddressBook(ContactStore &store, QWidget *parent);
