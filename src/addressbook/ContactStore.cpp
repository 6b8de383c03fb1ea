#include "addressbook/ContactStore.h"

#include "shell/KorvoError.h"
#include "store/DM.h"
#include "store/StoreDatabase.h"
#include "store/StoreSchema.h"

#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

namespace {

const QString ContactNotFound = QStringLiteral("Can not find contact");

void run(QSqlQuery &q)
{
    if (!q.exec())
        throw KorvoError(q.lastError().text());
}

void run(QSqlQuery &q, const QString &sql)
{
    if (!q.exec(sql))
        throw KorvoError(q.lastError().text());
}

QSqlQuery prepared(QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
    if (!q.prepare(sql))
        throw KorvoError(q.lastError().text());
    return q;
}

// A value as the column keeps it: cut to the field's width by characters. The notes are a
// memo without a width.
QString fitted(const QString &column, const QString &value)
{
    if (column == QLatin1String("Notes"))
        return value;
    return StoreSchema::fitText(QStringLiteral("Addresses"), column, value);
}

QString fittedItem(const QString &column, const QString &value)
{
    return StoreSchema::fitText(QStringLiteral("AddressesItems"), column, value);
}

QString contactColumnsSql()
{
    QStringList names;
    for (const QString &column : contactTextColumns())
        names << StoreSchema::quoted(column);
    return names.join(u", ");
}

// Every group with its parent, from one read of the table.
QHash<int, int> readParents(QSqlDatabase &db)
{
    QHash<int, int> parents;
    QSqlQuery q(db);
    run(q, QStringLiteral("SELECT \"Id\", \"ParentId\" FROM \"AddresseGroup\""));
    while (q.next())
        parents.insert(q.value(0).toInt(), q.value(1).toInt());
    return parents;
}

void deleteContactRows(QSqlDatabase &db, qint64 id)
{
    QSqlQuery items = prepared(db, QStringLiteral("DELETE FROM \"AddressesItems\" WHERE \"AddressId\" = ?"));
    items.addBindValue(id);
    run(items);
    QSqlQuery contact = prepared(db, QStringLiteral("DELETE FROM \"Addresses\" WHERE \"ID\" = ?"));
    contact.addBindValue(id);
    run(contact);
}

} // namespace

ContactStore::ContactStore(TDM1 &dm, QObject *parent) : QObject(parent), m_dm(dm) {}

QSqlDatabase ContactStore::db() const
{
    return m_dm.settingsConnection();
}

ContactGroupTree ContactStore::openAddressBook()
{
    bool changed = purgeOrphans() > 0;
    {
        QSqlDatabase conn = db();
        QSqlQuery q(conn);
        run(q, QStringLiteral("SELECT COUNT(*) FROM \"AddresseGroup\""));
        if (q.next() && q.value(0).toInt() == 0) {
            StoreTransaction t(conn);
            QSqlQuery insert = prepared(conn, QStringLiteral("INSERT INTO \"AddresseGroup\" (\"ParentId\", \"Name\") VALUES (0, ?)"));
            insert.addBindValue(QStringLiteral("Contacts"));
            run(insert);
            t.commit();
            changed = true;
        }
    }
    if (changed)
        emit RefreshContactsPanel();
    return loadTree();
}

ContactGroupTree ContactStore::loadTree() const
{
    QSqlDatabase conn = db();
    QList<ContactGroup> groups;
    QSqlQuery g(conn);
    run(g, QStringLiteral("SELECT \"Id\", \"ParentId\", \"Name\" FROM \"AddresseGroup\" ORDER BY \"Id\""));
    while (g.next())
        groups.append({g.value(0).toInt(), g.value(1).toInt(), g.value(2).toString()});

    QList<ContactSummary> contacts;
    QHash<qint64, int> index;
    QSqlQuery c(conn);
    run(c, QStringLiteral("SELECT \"ID\", \"GroupId\", \"FirstName\", \"LastName\", \"Company\" FROM \"Addresses\" ORDER BY \"ID\""));
    while (c.next()) {
        index.insert(c.value(0).toLongLong(), int(contacts.size()));
        contacts.append({c.value(0).toLongLong(), c.value(1).toInt(),
                         (c.value(2).toString() + u' ' + c.value(3).toString()).trimmed(), c.value(4).toString(), {}});
    }

    QSqlQuery i(conn);
    run(i, QStringLiteral("SELECT \"AddressId\", \"Text\" FROM \"AddressesItems\" ORDER BY \"AddressId\", \"Id\""));
    while (i.next()) {
        const auto it = index.find(i.value(0).toLongLong());
        if (it != index.end())
            contacts[*it].itemTexts.append(i.value(1).toString());
    }
    return ContactGroupTree(std::move(groups), std::move(contacts));
}

QList<ContactMailEntry> ContactStore::mailEntries() const
{
    QSqlDatabase conn = db();
    QSqlQuery q(conn);
    run(q, QStringLiteral("SELECT a.\"GroupId\", a.\"ID\", i.\"Id\", a.\"FirstName\", a.\"MiddleName\", a.\"LastName\", i.\"Name\", "
                          "i.\"Text\" FROM \"Addresses\" a JOIN \"AddressesItems\" i ON i.\"AddressId\" = a.\"ID\" "
                          "ORDER BY a.\"ID\", i.\"Id\""));
    QList<ContactMailEntry> entries;
    while (q.next()) {
        if (!isEmailItem(q.value(6).toString()))
            continue;
        ContactRecord names;
        names.setField(QStringLiteral("FirstName"), q.value(3).toString());
        names.setField(QStringLiteral("MiddleName"), q.value(4).toString());
        names.setField(QStringLiteral("LastName"), q.value(5).toString());
        entries.append({q.value(0).toInt(), q.value(1).toLongLong(), q.value(2).toLongLong(), ContactFullName(names),
                        q.value(7).toString()});
    }
    return entries;
}

int ContactStore::purgeOrphans()
{
    QSqlDatabase conn = db();
    StoreTransaction t(conn);
    QSqlQuery q(conn);
    run(q, QStringLiteral("DELETE FROM \"Addresses\" WHERE \"GroupId\" NOT IN (SELECT \"Id\" FROM \"AddresseGroup\")"));
    const int contacts = q.numRowsAffected();
    // Items of those contacts, and of any contact removed earlier without its items.
    run(q, QStringLiteral("DELETE FROM \"AddressesItems\" WHERE \"AddressId\" NOT IN (SELECT \"ID\" FROM \"Addresses\")"));
    const int items = q.numRowsAffected();
    t.commit();
    if (contacts > 0 || items > 0)
        emit RefreshContactsPanel();
    return contacts;
}

int ContactStore::addGroup(const QString &name, int parentId)
{
    QSqlDatabase conn = db();
    StoreTransaction t(conn);
    if (parentId != 0 && !groupExists(conn, parentId))
        throw KorvoError(QStringLiteral("Can not find contact group"));
    QSqlQuery q = prepared(conn, QStringLiteral("INSERT INTO \"AddresseGroup\" (\"ParentId\", \"Name\") VALUES (?, ?)"));
    q.addBindValue(parentId);
    q.addBindValue(StoreSchema::fitText(QStringLiteral("AddresseGroup"), QStringLiteral("Name"), name.trimmed()));
    run(q);
    const int id = q.lastInsertId().toInt();
    t.commit();
    emit RefreshContactsPanel();
    return id;
}

void ContactStore::renameGroup(int id, const QString &name)
{
    QSqlDatabase conn = db();
    StoreTransaction t(conn);
    QSqlQuery q = prepared(conn, QStringLiteral("UPDATE \"AddresseGroup\" SET \"Name\" = ? WHERE \"Id\" = ?"));
    q.addBindValue(StoreSchema::fitText(QStringLiteral("AddresseGroup"), QStringLiteral("Name"), name.trimmed()));
    q.addBindValue(id);
    run(q);
    t.commit();
    emit RefreshContactsPanel();
}

bool ContactStore::MoveGroup(int id, int newParentId)
{
    QSqlDatabase conn = db();
    StoreTransaction t(conn);
    const QHash<int, int> parents = readParents(conn);
    if (!parents.contains(id) || newParentId == id || (newParentId != 0 && !parents.contains(newParentId)))
        return false;
    // The new parent must not lie below the group. The walk up stops at a group seen
    // before, so a cycle already in the table ends it too.
    QSet<int> seen;
    for (int at = newParentId; at != 0 && parents.contains(at) && !seen.contains(at); at = parents.value(at)) {
        if (at == id)
            return false;
        seen.insert(at);
    }
    QSqlQuery q = prepared(conn, QStringLiteral("UPDATE \"AddresseGroup\" SET \"ParentId\" = ? WHERE \"Id\" = ?"));
    q.addBindValue(newParentId);
    q.addBindValue(id);
    run(q);
    t.commit();
    emit RefreshContactsPanel();
    return true;
}

void ContactStore::deleteGroup(int id)
{
    QSqlDatabase conn = db();
    StoreTransaction t(conn);
    const QHash<int, int> parents = readParents(conn);
    QHash<int, QList<int>> children;
    for (auto it = parents.begin(); it != parents.end(); ++it)
        children[it.value()].append(it.key());

    // Depth first, each group once, so a cycle below the group cannot loop.
    QList<int> doomed;
    QSet<int> seen;
    QList<int> stack{id};
    while (!stack.isEmpty()) {
        const int g = stack.takeLast();
        if (seen.contains(g) || !parents.contains(g))
            continue;
        seen.insert(g);
        doomed.append(g);
        stack.append(children.value(g));
    }
    QSqlQuery items = prepared(conn, QStringLiteral("DELETE FROM \"AddressesItems\" WHERE \"AddressId\" IN "
                                                    "(SELECT \"ID\" FROM \"Addresses\" WHERE \"GroupId\" = ?)"));
    QSqlQuery contacts = prepared(conn, QStringLiteral("DELETE FROM \"Addresses\" WHERE \"GroupId\" = ?"));
    QSqlQuery group = prepared(conn, QStringLiteral("DELETE FROM \"AddresseGroup\" WHERE \"Id\" = ?"));
    for (int g : doomed) {
        for (QSqlQuery *q : {&items, &contacts, &group}) {
            q->addBindValue(g);
            run(*q);
        }
    }
    t.commit();
    emit RefreshContactsPanel();
}

std::optional<ContactRecord> ContactStore::loadContact(qint64 id) const
{
    QSqlDatabase conn = db();
    QSqlQuery q = prepared(conn, QStringLiteral("SELECT \"GroupId\", \"Picture\", \"PictureExt\", \"DefaultEditor\", ")
                                     + contactColumnsSql() + QStringLiteral(" FROM \"Addresses\" WHERE \"ID\" = ?"));
    q.addBindValue(id);
    run(q);
    if (!q.next())
        return std::nullopt;
    ContactRecord contact;
    contact.id = id;
    contact.groupId = q.value(0).toInt();
    contact.picture = q.value(1).toByteArray();
    contact.pictureExt = q.value(2).toString();
    contact.defaultEditor = q.value(3).toInt();
    const QStringList &columns = contactTextColumns();
    for (int i = 0; i < columns.size(); ++i) {
        const QString value = q.value(4 + i).toString();
        if (!value.isEmpty())
            contact.setField(columns.at(i), value);
    }
    QSqlQuery items = prepared(conn, QStringLiteral("SELECT \"Id\", \"Name\", \"Text\" FROM \"AddressesItems\" "
                                                    "WHERE \"AddressId\" = ? ORDER BY \"Id\""));
    items.addBindValue(id);
    run(items);
    while (items.next())
        contact.items.append({items.value(0).toLongLong(), items.value(1).toString(), items.value(2).toString()});
    return contact;
}

bool ContactStore::groupExists(QSqlDatabase &conn, int id) const
{
    QSqlQuery q = prepared(conn, QStringLiteral("SELECT 1 FROM \"AddresseGroup\" WHERE \"Id\" = ?"));
    q.addBindValue(id);
    run(q);
    return q.next();
}

qint64 ContactStore::insertContact(QSqlDatabase &conn, const ContactRecord &contact, int groupId)
{
    QSqlQuery q = prepared(conn, QStringLiteral("INSERT INTO \"Addresses\" (\"GroupId\") VALUES (?)"));
    q.addBindValue(groupId);
    run(q);
    const qint64 id = q.lastInsertId().toLongLong();
    writeContactFields(conn, id, contact);
    for (const ContactItem &item : contact.items)
        insertItem(conn, id, item);
    return id;
}

void ContactStore::writeContactFields(QSqlDatabase &conn, qint64 id, const ContactRecord &contact)
{
    // The column names come from the fixed list, never from the record's keys.
    QStringList assignments;
    for (const QString &column : contactTextColumns())
        assignments << StoreSchema::quoted(column) + QStringLiteral(" = ?");
    QSqlQuery q = prepared(conn, QStringLiteral("UPDATE \"Addresses\" SET ") + assignments.join(u", ")
                                     + QStringLiteral(", \"Picture\" = ?, \"PictureExt\" = ?, \"DefaultEditor\" = ? WHERE \"ID\" = ?"));
    for (const QString &column : contactTextColumns())
        q.addBindValue(fitted(column, contact.field(column)));
    q.addBindValue(contact.picture.isEmpty() ? QVariant(QMetaType(QMetaType::QByteArray)) : QVariant(contact.picture));
    q.addBindValue(contact.picture.isEmpty() ? QString() : fitted(QStringLiteral("PictureExt"), contact.pictureExt));
    q.addBindValue(contact.defaultEditor);
    q.addBindValue(id);
    run(q);
}

qint64 ContactStore::insertItem(QSqlDatabase &conn, qint64 contactId, const ContactItem &item)
{
    QSqlQuery q = prepared(conn, QStringLiteral("INSERT INTO \"AddressesItems\" (\"AddressId\", \"Name\", \"Text\") VALUES (?, ?, ?)"));
    q.addBindValue(contactId);
    q.addBindValue(fittedItem(QStringLiteral("Name"), item.kind));
    q.addBindValue(fittedItem(QStringLiteral("Text"), item.text));
    run(q);
    return q.lastInsertId().toLongLong();
}

qint64 ContactStore::saveContact(ContactRecord &contact)
{
    if (contact.field(QStringLiteral("FirstName")).trimmed().isEmpty())
        throw KorvoError(QStringLiteral("Required value is missing."));
    QSqlDatabase conn = db();
    StoreTransaction t(conn);
    if (contact.id < 0) {
        if (!groupExists(conn, contact.groupId))
            throw KorvoError(QStringLiteral("Can not find contact group"));
        QSqlQuery q = prepared(conn, QStringLiteral("INSERT INTO \"Addresses\" (\"GroupId\") VALUES (?)"));
        q.addBindValue(contact.groupId);
        run(q);
        contact.id = q.lastInsertId().toLongLong();
    } else {
        QSqlQuery q = prepared(conn, QStringLiteral("SELECT 1 FROM \"Addresses\" WHERE \"ID\" = ?"));
        q.addBindValue(contact.id);
        run(q);
        if (!q.next())
            throw KorvoError(ContactNotFound);
    }
    writeContactFields(conn, contact.id, contact);

    // Items: the stored ones the record no longer holds go, changed ones are updated,
    // new ones inserted.
    QSet<qint64> kept;
    for (const ContactItem &item : contact.items)
        if (item.id >= 0)
            kept.insert(item.id);
    QSqlQuery stored = prepared(conn, QStringLiteral("SELECT \"Id\" FROM \"AddressesItems\" WHERE \"AddressId\" = ?"));
    stored.addBindValue(contact.id);
    run(stored);
    QList<qint64> gone;
    while (stored.next())
        if (!kept.contains(stored.value(0).toLongLong()))
            gone.append(stored.value(0).toLongLong());
    QSqlQuery remove = prepared(conn, QStringLiteral("DELETE FROM \"AddressesItems\" WHERE \"Id\" = ? AND \"AddressId\" = ?"));
    for (qint64 itemId : gone) {
        remove.addBindValue(itemId);
        remove.addBindValue(contact.id);
        run(remove);
    }
    QSqlQuery update = prepared(conn, QStringLiteral("UPDATE \"AddressesItems\" SET \"Name\" = ?, \"Text\" = ? "
                                                     "WHERE \"Id\" = ? AND \"AddressId\" = ?"));
    for (ContactItem &item : contact.items) {
        if (item.id < 0) {
            item.id = insertItem(conn, contact.id, item);
        } else {
            update.addBindValue(fittedItem(QStringLiteral("Name"), item.kind));
            update.addBindValue(fittedItem(QStringLiteral("Text"), item.text));
            update.addBindValue(item.id);
            update.addBindValue(contact.id);
            run(update);
        }
    }
    t.commit();
    emit RefreshContactsPanel();
    return contact.id;
}

void ContactStore::MoveContact(qint64 id, int groupId)
{
    QSqlDatabase conn = db();
    StoreTransaction t(conn);
    if (!groupExists(conn, groupId))
        throw KorvoError(QStringLiteral("Can not find contact group"));
    QSqlQuery q = prepared(conn, QStringLiteral("UPDATE \"Addresses\" SET \"GroupId\" = ? WHERE \"ID\" = ?"));
    q.addBindValue(groupId);
    q.addBindValue(id);
    run(q);
    if (q.numRowsAffected() == 0)
        throw KorvoError(ContactNotFound);
    t.commit();
    emit RefreshContactsPanel();
}

void ContactStore::deleteContact(qint64 id)
{
    QSqlDatabase conn = db();
    StoreTransaction t(conn);
    QSqlQuery q = prepared(conn, QStringLiteral("SELECT 1 FROM \"Addresses\" WHERE \"ID\" = ?"));
    q.addBindValue(id);
    run(q);
    if (!q.next())
        throw KorvoError(ContactNotFound);
    deleteContactRows(conn, id);
    t.commit();
    emit RefreshContactsPanel();
}

int ContactStore::importContacts(int groupId, const QList<ContactRecord> &contacts)
{
    QSqlDatabase conn = db();
    StoreTransaction t(conn);
    if (!groupExists(conn, groupId))
        throw KorvoError(QStringLiteral("Can not find contact group"));
    for (const ContactRecord &contact : contacts)
        insertContact(conn, contact, groupId);
    t.commit();
    if (!contacts.isEmpty())
        emit RefreshContactsPanel();
    return int(contacts.size());
}

std::optional<ContactLocation> ContactStore::LocateContactByAddress(const QString &address) const
{
    QSqlDatabase conn = db();
    QSqlQuery q = prepared(conn, QStringLiteral("SELECT a.\"ID\", a.\"GroupId\" FROM \"AddressesItems\" i "
                                                "JOIN \"Addresses\" a ON a.\"ID\" = i.\"AddressId\" "
                                                "WHERE i.\"Text\" = ? ORDER BY i.\"Text\", i.\"Id\" LIMIT 1"));
    q.addBindValue(address);
    run(q);
    if (!q.next())
        return std::nullopt;
    return ContactLocation{q.value(0).toLongLong(), q.value(1).toInt()};
}
