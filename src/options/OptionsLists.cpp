/*
 * Keeps the Options dialog's signature and blacklist edits in memory until save writes them to the
 * settings database; deletions go to the table at once. load fills the rows, the editing methods
 * work on those rows, and save writes what differs inside one StoreTransaction. SQL errors surface
 * as KorvoError through the execOrThrow helpers. The accepted addresses and the receipt text are
 * plain profile files and do not touch the database.
 */
#include "options/OptionsLists.h"

#include "shell/IniFile.h"
#include "shell/KorvoError.h"
#include "shell/SysVar.h"
#include "store/StoreDatabase.h"
#include "store/StoreSchema.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

namespace {

void execOrThrow(QSqlQuery &q)
{
    if (!q.exec())
        throw KorvoError(q.lastError().text());
}

void execOrThrow(QSqlQuery &q, const QString &sql)
{
    if (!q.exec(sql))
        throw KorvoError(q.lastError().text());
}

void deleteById(const QSqlDatabase &db, const char *table, int id)
{
    // The table name goes into the SQL as quoted text because only values can be bound. An ID that
    // is not in the table deletes nothing and raises no error.
    QSqlQuery q(db);
    q.prepare(QStringLiteral("DELETE FROM %1 WHERE \"ID\" = ?").arg(StoreSchema::quoted(QLatin1String(table))));
    q.addBindValue(id);
    execOrThrow(q);
}

void writeProfileText(const QString &path, const QByteArray &bytes)
{
    // QSaveFile writes to a temporary file; the old file stays untouched until commit, and leaving
    // after a failure drops the temporary one.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw KorvoError(QStringLiteral("Can not write %1: %2").arg(path, file.errorString()));
}

QString readProfileText(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty text, the same as a missing one, so no error
    // reaches the caller.
    return file.open(QIODevice::ReadOnly) ? decodeProfileText(file.readAll()) : QString();
}

QString fit(const char *field, const QString &text)
{
    return StoreSchema::fitText(QStringLiteral("BlacklistHosts"), QLatin1String(field), text);
}

} // namespace

QString ruleTextOf(const QSqlDatabase &db, int ruleId)
{
    // Negative stands for no rule: the loading methods pass -1 for a NULL RuleId. An ID whose rule
    // no longer exists gets its own text below rather than an error.
    if (ruleId < 0)
        return QStringLiteral("[Always used]");
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT \"Name\" FROM \"Rules\" WHERE \"Id\" = ?"));
    q.addBindValue(ruleId);
    execOrThrow(q);
    return q.next() ? q.value(0).toString() : QStringLiteral("[Rule deleted]");
}

void SignatureChanges::load(const QSqlDatabase &db)
{
    m_rows.clear();
    m_reordered = false;
    QSqlQuery q(db);
    execOrThrow(q, QStringLiteral("SELECT \"ID\", \"RuleId\", \"Name\", \"Default\" FROM \"Signatures\" "
                                  "ORDER BY \"Priority\", \"ID\""));
    // The rule IDs are collected first and looked up after the loop, so no second query runs while
    // this one is still stepping.
    QList<int> ruleIds;
    while (q.next()) {
        m_rows << SignatureRow{q.value(0).toInt(), {}, q.value(2).toString(), q.value(3).toBool()};
        ruleIds << (q.value(1).isNull() ? -1 : q.value(1).toInt());
    }
    for (int i = 0; i < m_rows.size(); ++i)
        m_rows[i].ruleText = ruleTextOf(db, ruleIds.at(i));
}

bool SignatureChanges::move(int index, int step)
{
    // With three rows, index 0 and step -1 give to = -1, and index 2 with step 1 gives 3; both are
    // refused. An index of -1, meaning nothing is selected, is refused too, before QList::move
    // would see it.
    const int to = index + step;
    if (index < 0 || index >= m_rows.size() || to < 0 || to >= m_rows.size())
        return false;
    m_rows.move(index, to);
    m_reordered = true;
    return true;
}

void SignatureChanges::setDefault(int index)
{
    for (int i = 0; i < m_rows.size(); ++i)
        m_rows[i].isDefault = i == index;
}

void SignatureChanges::refresh(const QSqlDatabase &db, int id)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT \"RuleId\", \"Name\", \"Default\" FROM \"Signatures\" WHERE \"ID\" = ?"));
    q.addBindValue(id);
    execOrThrow(q);
    if (!q.next())
        return;
    const int ruleId = q.value(0).isNull() ? -1 : q.value(0).toInt();
    const QString name = q.value(1).toString();
    const bool isDefault = q.value(2).toBool();
    const QString ruleText = ruleTextOf(db, ruleId);
    for (SignatureRow &row : m_rows) {
        if (row.id == id) {
            // The default mark is not copied here: the row may carry one that the user set but has
            // not saved yet.
            row.name = name;
            row.ruleText = ruleText;
            return;
        }
    }
    m_rows << SignatureRow{id, ruleText, name, isDefault};
}

void SignatureChanges::remove(const QSqlDatabase &db, int index)
{
    if (index < 0 || index >= m_rows.size())
        return;
    // The table goes first: when the delete throws, the row stays in the list and both still
    // agree.
    deleteById(db, "Signatures", m_rows.at(index).id);
    m_rows.removeAt(index);
}

void SignatureChanges::save(const QSqlDatabase &db) const
{
    StoreTransaction transaction(db);
    QSqlQuery find(db);
    find.prepare(QStringLiteral("SELECT \"Default\" FROM \"Signatures\" WHERE \"ID\" = ?"));
    QSqlQuery priority(db);
    priority.prepare(QStringLiteral("UPDATE \"Signatures\" SET \"Priority\" = ? WHERE \"ID\" = ?"));
    QSqlQuery mark(db);
    mark.prepare(QStringLiteral("UPDATE \"Signatures\" SET \"Default\" = ? WHERE \"ID\" = ?"));
    int counter = 0;
    for (const SignatureRow &row : m_rows) {
        find.addBindValue(row.id);
        execOrThrow(find);
        // A signature no longer in the table is skipped without using up a number: with the second
        // of three gone, the others get 0 and 1.
        if (!find.next())
            continue;
        const bool storedDefault = find.value(0).toBool();
        // Ends the read, so the prepared query can be run again for the next row and holds no
        // cursor open during the updates.
        find.finish();
        if (m_reordered) {
            priority.addBindValue(counter++);
            priority.addBindValue(row.id);
            execOrThrow(priority);
        }
        if (storedDefault != row.isDefault) {
            mark.addBindValue(row.isDefault);
            mark.addBindValue(row.id);
            execOrThrow(mark);
        }
    }
    transaction.commit();
}

QList<TextRow> loadTextRows(const QSqlDatabase &db)
{
    QSqlQuery q(db);
    execOrThrow(q, QStringLiteral("SELECT \"ID\", \"RuleId\", \"Name\" FROM \"Texts\" ORDER BY \"ID\""));
    QList<TextRow> rows;
    QList<int> ruleIds;
    while (q.next()) {
        rows << TextRow{q.value(0).toInt(), {}, q.value(2).toString()};
        ruleIds << (q.value(1).isNull() ? -1 : q.value(1).toInt());
    }
    for (int i = 0; i < rows.size(); ++i)
        rows[i].ruleText = ruleTextOf(db, ruleIds.at(i));
    return rows;
}

void deleteTextRow(const QSqlDatabase &db, int id)
{
    deleteById(db, "Texts", id);
}

void BlacklistChanges::load(const QSqlDatabase &db)
{
    m_rows.clear();
    QSqlQuery q(db);
    execOrThrow(q, QStringLiteral("SELECT \"ID\", \"Active\", \"Name\", \"Address\", \"BlockCount\", \"URL\" "
                                  "FROM \"BlacklistHosts\" ORDER BY \"Name\", \"ID\""));
    while (q.next())
        m_rows << BlacklistRow{false,
                               q.value(0).toInt(),
                               q.value(1).toBool(),
                               q.value(2).toString(),
                               q.value(3).toString(),
                               q.value(4).toInt(),
                               q.value(5).toString()};
}

int BlacklistChanges::insertAfter(int selected, const BlacklistRow &values)
{
    BlacklistRow row = values;
    row.changed = true;
    row.id = -1;
    row.active = true;
    // With four rows, selected 1 inserts at 2, while -1 or an index past the end appends at 4.
    const int at = selected >= 0 && selected < m_rows.size() ? selected + 1 : int(m_rows.size());
    m_rows.insert(at, row);
    return at;
}

void BlacklistChanges::edit(int index, const BlacklistRow &values)
{
    if (index < 0 || index >= m_rows.size())
        return;
    // The ID and the active mark stay as they are, so save still updates an edited stored row and
    // still inserts one that was never stored.
    BlacklistRow &row = m_rows[index];
    row.name = values.name;
    row.address = values.address;
    row.blockCount = values.blockCount;
    row.url = values.url;
    row.changed = true;
}

void BlacklistChanges::setActive(int index, bool active)
{
    if (index < 0 || index >= m_rows.size())
        return;
    m_rows[index].active = active;
    m_rows[index].changed = true;
}

void BlacklistChanges::remove(const QSqlDatabase &db, QList<int> indexes)
{
    // std::unique compares neighbours only, so the indexes must be sorted for it to drop all
    // duplicates. The order also serves the last loop, which removes from the highest index down:
    // taking out 5 before 2 leaves 2 valid.
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    indexes.erase(std::remove_if(indexes.begin(), indexes.end(),
                                 [this](int i) { return i < 0 || i >= m_rows.size(); }),
                  indexes.end());
    {
        StoreTransaction transaction(db);
        for (int index : std::as_const(indexes))
            if (m_rows.at(index).id >= 0)
                deleteById(db, "BlacklistHosts", m_rows.at(index).id);
        transaction.commit();
    }
    // The list changes after the commit, so a failed delete leaves it whole.
    for (auto it = indexes.crbegin(); it != indexes.crend(); ++it)
        m_rows.removeAt(*it);
}

void BlacklistChanges::save(const QSqlDatabase &db)
{
    QList<BlacklistRow> rows = m_rows;
    StoreTransaction transaction(db);
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("INSERT INTO \"BlacklistHosts\" (\"Active\", \"Name\", \"Address\", \"BlockCount\", \"URL\") "
                                  "VALUES (?, ?, ?, ?, ?)"));
    QSqlQuery update(db);
    update.prepare(QStringLiteral("UPDATE \"BlacklistHosts\" SET \"Active\" = ?, \"Name\" = ?, \"Address\" = ?, "
                                  "\"BlockCount\" = ?, \"URL\" = ? WHERE \"ID\" = ?"));
    for (BlacklistRow &row : rows) {
        if (!row.changed)
            continue;
        // Both statements bind the same five values in the same order; the update adds the ID as
        // the sixth.
        QSqlQuery &q = row.id < 0 ? insert : update;
        q.addBindValue(row.active);
        q.addBindValue(fit("Name", row.name));
        q.addBindValue(fit("Address", row.address));
        q.addBindValue(row.blockCount);
        q.addBindValue(fit("URL", row.url));
        if (row.id >= 0)
            q.addBindValue(row.id);
        execOrThrow(q);
        // The new row takes the ID the table gave it; otherwise the next save would insert it a
        // second time.
        if (row.id < 0)
            row.id = q.lastInsertId().toInt();
        row.changed = false;
    }
    transaction.commit();
    // Only once the rows are stored do they carry their IDs, so a failed save can be retried.
    m_rows = rows;
}

QStringList readAcceptedAddressesFile(const QString &profileFolder)
{
    QString text = readProfileText(QDir(profileFolder).filePath(QLatin1String(AcceptedAddressesFileName)));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines = text.split(u'\n');
    // Lines are written with a "\n" after each, so the split leaves one empty piece at the end:
    // "a\n\n" gives "a", "", "" and is returned as "a" and one empty line. An empty file gives an
    // empty list.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

void writeAcceptedAddressesFile(const QString &profileFolder, const QStringList &lines)
{
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += line.toUtf8() + '\n';
    writeProfileText(QDir(profileFolder).filePath(QLatin1String(AcceptedAddressesFileName)), bytes);
}

QString readReceiptTextFile(const QString &profileFolder)
{
    return readProfileText(QDir(profileFolder).filePath(QLatin1String(ReceiptTextFileName)));
}

void writeReceiptTextFile(const QString &profileFolder, const QString &text)
{
    writeProfileText(QDir(profileFolder).filePath(QLatin1String(ReceiptTextFileName)), text.toUtf8());
}
