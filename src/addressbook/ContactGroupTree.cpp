#include "addressbook/ContactGroupTree.h"

#include <algorithm>

namespace {

bool lessByText(const ContactGroupTree::Row &a, const ContactGroupTree::Row &b)
{
    const int order = QString::localeAwareCompare(a.text, b.text);
    if (order != 0)
        return order < 0;
    // Equal texts keep a fixed order between runs.
    return a.isGroup != b.isGroup ? a.isGroup : (a.isGroup ? a.groupId < b.groupId : a.contactId < b.contactId);
}

} // namespace

ContactGroupTree::ContactGroupTree(QList<ContactGroup> groups, QList<ContactSummary> contacts)
    : m_groups(std::move(groups)), m_contacts(std::move(contacts))
{
    for (int i = 0; i < m_groups.size(); ++i)
        m_groupIndex.insert(m_groups.at(i).id, i);
    for (int i = 0; i < m_contacts.size(); ++i) {
        m_contactIndex.insert(m_contacts.at(i).id, i);
        m_groupContacts[m_contacts.at(i).groupId].append(i);
    }
    QList<int> roots;
    for (int i = 0; i < m_groups.size(); ++i) {
        const ContactGroup &g = m_groups.at(i);
        // A group whose parent is gone is treated as top level, like ParentId 0.
        if (g.parentId == 0 || g.parentId == g.id || !m_groupIndex.contains(g.parentId))
            roots.append(i);
        else
            m_childGroups[g.parentId].append(i);
    }

    QList<bool> visited(m_groups.size(), false);
    QList<Row> top;
    for (int index : roots)
        top.append({true, 0, m_groups.at(index).id, 0, m_groups.at(index).name, {}});
    std::sort(top.begin(), top.end(), lessByText);
    for (const Row &row : top)
        addGroupRows(m_groupIndex.value(row.groupId), 0, visited);

    // What the walk from the top did not reach hangs in a ParentId cycle: each such group
    // is listed at the top level once, with whatever hangs below it.
    for (int i = 0; i < m_groups.size(); ++i) {
        if (visited.at(i))
            continue;
        QList<bool> probe(m_groups.size(), false);
        int at = i;
        while (!probe.at(at)) {
            probe[at] = true;
            at = m_groupIndex.value(m_groups.at(at).parentId);
        }
        // `at` is on the circle; its members are marked as cycle groups.
        const int start = at;
        do {
            if (!m_cycleGroups.contains(m_groups.at(at).id))
                m_cycleGroups.append(m_groups.at(at).id);
            at = m_groupIndex.value(m_groups.at(at).parentId);
        } while (at != start);
        if (!visited.at(start))
            addGroupRows(start, 0, visited);
    }
    std::sort(m_cycleGroups.begin(), m_cycleGroups.end());
}

void ContactGroupTree::addGroupRows(int index, int depth, QList<bool> &visited)
{
    if (visited.at(index))
        return;
    visited[index] = true;
    const ContactGroup &g = m_groups.at(index);
    m_rows.append({true, depth, g.id, 0, g.name, {}});

    QList<Row> children;
    for (int c : m_groupContacts.value(g.id)) {
        const ContactSummary &s = m_contacts.at(c);
        children.append({false, depth + 1, g.id, s.id, s.shownName, s.company});
    }
    for (int child : m_childGroups.value(g.id))
        if (!visited.at(child))
            children.append({true, depth + 1, m_groups.at(child).id, 0, m_groups.at(child).name, {}});
    std::sort(children.begin(), children.end(), lessByText);
    for (const Row &row : children) {
        if (row.isGroup)
            addGroupRows(m_groupIndex.value(row.groupId), depth + 1, visited);
        else
            m_rows.append(row);
    }
}

std::optional<ContactGroup> ContactGroupTree::group(int id) const
{
    const auto it = m_groupIndex.find(id);
    if (it == m_groupIndex.end())
        return std::nullopt;
    return m_groups.at(*it);
}

const ContactSummary *ContactGroupTree::contact(qint64 id) const
{
    const auto it = m_contactIndex.find(id);
    return it == m_contactIndex.end() ? nullptr : &m_contacts.at(*it);
}

QList<const ContactSummary *> ContactGroupTree::contactsOf(int groupId) const
{
    QList<const ContactSummary *> list;
    for (int c : m_groupContacts.value(groupId))
        list.append(&m_contacts.at(c));
    return list;
}

QList<int> ContactGroupTree::childGroups(int groupId) const
{
    QList<int> ids;
    for (int child : m_childGroups.value(groupId))
        ids.append(m_groups.at(child).id);
    return ids;
}

QString ContactGroupTree::groupPath(int id) const
{
    QStringList names;
    QList<int> seen;
    auto it = m_groupIndex.find(id);
    while (it != m_groupIndex.end() && !seen.contains(*it)) {
        seen.append(*it);
        names.prepend(m_groups.at(*it).name);
        it = m_groupIndex.find(m_groups.at(*it).parentId);
    }
    return names.join(u'\\');
}

int ContactGroupTree::findContactRow(const QString &text, int afterRow) const
{
    if (text.isEmpty())
        return -1;
    for (int i = std::max(afterRow + 1, 0); i < m_rows.size(); ++i) {
        const Row &row = m_rows.at(i);
        if (row.isGroup)
            continue;
        const ContactSummary *s = contact(row.contactId);
        if (row.text.contains(text, Qt::CaseInsensitive) || row.company.contains(text, Qt::CaseInsensitive)
            || (s && std::any_of(s->itemTexts.begin(), s->itemTexts.end(), [&](const QString &item) {
                    return item.contains(text, Qt::CaseInsensitive);
                })))
            return i;
    }
    return -1;
}

int ContactGroupTree::rowOfContact(qint64 id) const
{
    for (int i = 0; i < m_rows.size(); ++i)
        if (!m_rows.at(i).isGroup && m_rows.at(i).contactId == id)
            return i;
    return -1;
}

int ContactGroupTree::rowOfGroup(int id) const
{
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows.at(i).isGroup && m_rows.at(i).groupId == id)
            return i;
    return -1;
}
