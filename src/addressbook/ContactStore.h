#pragma once

#include "addressbook/ContactGroupTree.h"
#include "addressbook/ContactRecord.h"

#include <QObject>
#include <QSqlDatabase>

#include <optional>

class TDM1;

// One e-mail item of a contact, as the folder tree's contacts panel lists it.
struct ContactMailEntry
{
    int groupId = 0;
    qint64 contactId = 0;
    qint64 itemId = 0;
    QString fullName; // ContactFullName
    QString address;
};

// Where LocateContactByAddress found an address.
struct ContactLocation
{
    qint64 contactId = 0;
    int groupId = 0;
};

// The address book's operations on the contact tables of the settings database
// (AddresseGroup, Addresses, AddressesItems). Every change runs in one transaction and is
// followed by RefreshContactsPanel, which the folder tree window listens to. Main thread.
class ContactStore : public QObject
{
    Q_OBJECT
public:
    explicit ContactStore(TDM1 &dm, QObject *parent = nullptr);

    // What opening the address book does: purges contacts without a group (and their
    // items), creates "Contacts" when there is no group, and reads the tree.
    ContactGroupTree openAddressBook();
    ContactGroupTree loadTree() const;

    // Every "E-mail" item (the kind compared without regard to case) of every contact, in
    // contact and item order.
    QList<ContactMailEntry> mailEntries() const;

    // Contacts whose group is gone and items whose contact is gone; the number of contacts.
    int purgeOrphans();

    int addGroup(const QString &name, int parentId);
    void renameGroup(int id, const QString &name);
    // Gives the group a new parent (0: the top level). False, and nothing changes, when
    // the new parent is the group itself or one of its descendants.
    bool MoveGroup(int id, int newParentId);
    // The group, every group below it, their contacts and all those contacts' items.
    void deleteGroup(int id);

    std::optional<ContactRecord> loadContact(qint64 id) const;
    // Inserts (id -1) or updates the contact and brings its items in line with the record's
    // (matched by item id). Throws "Required value is missing." without a first name and
    // "Can not find contact" when an existing contact is gone. Returns the contact's ID.
    qint64 saveContact(ContactRecord &contact);
    void MoveContact(qint64 id, int groupId);
    // Throws "Can not find contact" when the row is gone.
    void deleteContact(qint64 id);

    // Writes imported contacts with their items into the group in one transaction: all
    // of them or, on any failure, none. Throws "Can not find contact group" when the group
    // does not exist. Returns the number stored.
    int importContacts(int groupId, const QList<ContactRecord> &contacts);

    // The contact holding an item whose text equals the address (the first in text order).
    std::optional<ContactLocation> LocateContactByAddress(const QString &address) const;

signals:
    void RefreshContactsPanel();

private:
    QSqlDatabase db() const;
    qint64 insertContact(QSqlDatabase &db, const ContactRecord &contact, int groupId);
    void writeContactFields(QSqlDatabase &db, qint64 id, const ContactRecord &contact);
    qint64 insertItem(QSqlDatabase &db, qint64 contactId, const ContactItem &item);
    bool groupExists(QSqlDatabase &db, int id) const;

    TDM1 &m_dm;
};
