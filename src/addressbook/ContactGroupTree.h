#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

struct ContactGroup
{
    int id = 0;
    int parentId = 0;
    QString name;
};

// What the tree and the search need of a contact.
struct ContactSummary
{
    qint64 id = 0;
    int groupId = 0;
    QString shownName;
    QString company;
    QStringList itemTexts;
};

// The group tree with its contacts, built in memory from one read of each table. A group
// whose ParentId chain never reaches the top level (a cycle stored by an older version or by
// hand) is shown at the top level, marked, so that it stays reachable and can be moved to
// the root, which repairs the table.
class ContactGroupTree
{
public:
    struct Row
    {
        bool isGroup = false;
        int depth = 0;
        int groupId = 0;      // the group, or the contact's group
        qint64 contactId = 0; // contact rows only
        QString text;         // group name or shown name
        QString company;
    };

    ContactGroupTree() = default;
    ContactGroupTree(QList<ContactGroup> groups, QList<ContactSummary> contacts);

    // Every row in display order: each group followed by its contacts and sub groups,
    // siblings sorted by their text (locale-aware, case-sensitive).
    const QList<Row> &rows() const { return m_rows; }
    const QList<ContactGroup> &groups() const { return m_groups; }
    std::optional<ContactGroup> group(int id) const;
    const ContactSummary *contact(qint64 id) const;
    QList<const ContactSummary *> contactsOf(int groupId) const;
    QList<int> childGroups(int groupId) const; // 0 for the top level

    // Groups whose parent chain runs in a circle.
    QList<int> cycleGroups() const { return m_cycleGroups; }
    // The names from the top down, joined with "\".
    QString groupPath(int id) const;

    // The first contact row after `afterRow` (-1: from the start) whose shown name, company
    // or any item text contains the text, ignoring case; -1 when none.
    int findContactRow(const QString &text, int afterRow = -1) const;
    int rowOfContact(qint64 id) const;
    int rowOfGroup(int id) const;

private:
    void addGroupRows(int index, int depth, QList<bool> &visited);

    QList<ContactGroup> m_groups;
    QList<ContactSummary> m_contacts;
    QHash<int, int> m_groupIndex;
    QHash<qint64, int> m_contactIndex;
    QHash<int, QList<int>> m_childGroups;   // parent id -> group indexes
    QHash<int, QList<int>> m_groupContacts; // group id -> contact indexes
    QList<int> m_cycleGroups;
    QList<Row> m_rows;
};
