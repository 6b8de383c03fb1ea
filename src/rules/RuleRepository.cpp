/*
 * Checks mail rules and keeps them, with their conditions, in the settings database. A rule passes
 * first through tests that need no database, then through a search for its name among the stored
 * rules, and is written only when both find nothing. Changes run inside a StoreTransaction that is
 * committed as the last step, so an exception on the way skips the commit. The query helpers turn
 * SQL errors into KorvoError, which callers of the repository must expect from reads as well.
 */
#include "rules/RuleRepository.h"

#include "rules/Language.h"
#include "rules/Rules.h"
#include "shell/Diverse.h"
#include "shell/KorvoError.h"
#include "store/StoreDatabase.h"
#include "store/StoreSchema.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QVariant>

namespace {

[[noreturn]] void throwQueryError(const QSqlQuery &query)
{
    throw KorvoError(query.lastError().text());
}

void execOrThrow(QSqlQuery &query)
{
    if (!query.exec())
        throwQueryError(query);
}

// Values are taken by position, so the numbers must follow the column order in RuleColumns; a
// column added in the middle of one shifts the other.
RuleRow ruleFromQuery(const QSqlQuery &q)
{
    RuleRow r;
    r.id = q.value(0).toInt();
    r.active = q.value(1).toBool();
    r.order = q.value(2).toInt();
    r.name = q.value(3).toString();
    r.execute = q.value(4).toInt();
    r.action = q.value(5).toInt();
    r.data = q.value(6).toString();
    return r;
}

// "Order" is an SQL keyword and needs its quotes. The blank at the end lets callers append WHERE
// or ORDER BY directly.
const char RuleColumns[] = "SELECT \"Id\", \"Active\", \"Order\", \"Name\", \"Execute\", \"Action\", \"Data\" FROM \"Rules\" ";

// The program part of a Run application command line: the text up to the first blank.
QString programOf(const QString &commandLine)
{
    // Splits as RunApplication does, so the program tested when saving is the one started later.
    const QString trimmed = commandLine.trimmed();
    const qsizetype blank = trimmed.indexOf(u' ');
    return blank < 0 ? trimmed : trimmed.left(blank);
}

bool isRunnable(const QString &program)
{
    if (program.isEmpty())
        return false;
    // A name without a slash is searched for in the PATH; one with a slash is taken as a file
    // path, and a directory is refused even if it has execute permission.
    if (!program.contains(u'/'))
        return !QStandardPaths::findExecutable(program).isEmpty();
    const QFileInfo info(program);
    return info.isFile() && info.isExecutable();
}

} // namespace

RuleValueKind ruleFieldValueKind(int field)
{
    switch (field) {
    case RuleField::SizeLessThan:
    case RuleField::SizeGreaterThan:
    case RuleField::Priority:
        return RuleValueKind::Number;
    case RuleField::Attachment:
        return RuleValueKind::YesNo;
    case RuleField::Language:
        return RuleValueKind::Language;
    default:
        return RuleValueKind::Text;
    }
}

QString ruleConditionDisplayValue(const RuleConditionRow &condition)
{
    switch (ruleFieldValueKind(condition.field)) {
    case RuleValueKind::YesNo:
        // Only the exact text "1" shows as Yes; an empty or any other value shows as No.
        return condition.value == QLatin1String("1") ? QStringLiteral("Yes") : QStringLiteral("No");
    case RuleValueKind::Language: {
        bool ok = false;
        const int index = condition.value.toInt(&ok);
        const QStringList captions = languageCaptions();
        // A value that is not a number, or is outside the caption list, is shown as stored rather
        // than causing an index error.
        return ok && index >= 0 && index < captions.size() ? captions.at(index) : condition.value;
    }
    default:
        return condition.value;
    }
}

// The first problem found is returned, so a rule with several shows them one at a time as they are
// corrected.
QString checkRuleContent(const RuleRow &rule, const QList<RuleConditionRow> &conditions)
{
    if (rule.name.trimmed().isEmpty())
        return QStringLiteral("Required value is missing.");
    for (const RuleConditionRow &c : conditions) {
        // Each code from FromName up to ToAddress is treated as a pattern. A new field code placed
        // inside that range will have its value compiled as a regular expression here.
        if (c.field < RuleField::FromName || c.field > RuleField::ToAddress)
            continue;
        const QRegularExpression pattern(c.value, QRegularExpression::CaseInsensitiveOption);
        if (!pattern.isValid())
            return QStringLiteral("The pattern \"%1\" is not a valid regular expression: %2.")
                    .arg(c.value, pattern.errorString());
    }
    // A Select signature/text rule has no action; its data is never used.
    if (rule.execute == RuleExecute::SelectSignature)
        return {};
    if (rule.action == RuleAction::RunApplication && !isRunnable(programOf(rule.data)))
        return QStringLiteral("The application \"%1\" can not be run: it is not an executable file.")
                .arg(programOf(rule.data));
    // The address is trimmed for the test only; the message quotes it as typed.
    if (rule.action == RuleAction::Forward && !IsValidAddress(rule.data.trimmed()))
        return QStringLiteral("\"%1\" is not a valid e-mail address.").arg(rule.data);
    return {};
}

RuleRepository::RuleRepository(QSqlDatabase db) : m_db(std::move(db)) {}

QList<RuleRow> RuleRepository::rules() const
{
    QSqlQuery q(m_db);
    // New rules all get Order 0, so Id settles their sequence until saveOrderAndActive gives them
    // separate positions.
    q.prepare(QLatin1String(RuleColumns) + QStringLiteral("ORDER BY \"Order\", \"Id\""));
    execOrThrow(q);
    QList<RuleRow> list;
    while (q.next())
        list << ruleFromQuery(q);
    return list;
}

std::optional<RuleRow> RuleRepository::rule(int id) const
{
    QSqlQuery q(m_db);
    q.prepare(QLatin1String(RuleColumns) + QStringLiteral("WHERE \"Id\" = ?"));
    q.addBindValue(id);
    execOrThrow(q);
    if (!q.next())
        return std::nullopt;
    return ruleFromQuery(q);
}

QList<RuleConditionRow> RuleRepository::conditions(int ruleId) const
{
    QSqlQuery q(m_db);
    // Sorting by Id returns the conditions in the order saveRule inserted them.
    q.prepare(QStringLiteral("SELECT \"Field\", \"Value\" FROM \"RuleConditions\" WHERE \"RuleId\" = ? ORDER BY \"Id\""));
    q.addBindValue(ruleId);
    execOrThrow(q);
    QList<RuleConditionRow> list;
    while (q.next())
        list << RuleConditionRow{q.value(0).toInt(), q.value(1).toString()};
    return list;
}

// Content comes first, so the table is not queried for a rule that is already refused.
QString RuleRepository::Check(const RuleRow &rule, const QList<RuleConditionRow> &conditions) const
{
    const QString content = checkRuleContent(rule, conditions);
    if (!content.isEmpty())
        return content;
    QSqlQuery q(m_db);
    // = in SQLite compares text case-sensitively, as the names are meant to be compared.
    q.prepare(QStringLiteral("SELECT 1 FROM \"Rules\" WHERE \"Name\" = ? AND \"Id\" <> ?"));
    q.addBindValue(rule.name);
    // The rule's own row is left out, so saving it under an unchanged name is no duplicate. A new
    // rule has id -1 and is compared with all stored rows.
    q.addBindValue(rule.id);
    execOrThrow(q);
    return q.next() ? QLatin1String(DuplicateRuleNameText) : QString();
}

// The check runs before the transaction opens, so a refused rule writes nothing. Then the row is
// written first, because the conditions need its id.
int RuleRepository::saveRule(const RuleRow &rule, const QList<RuleConditionRow> &conditions)
{
    const QString refusal = Check(rule, conditions);
    if (!refusal.isEmpty())
        throw KorvoError(refusal);
    StoreTransaction transaction(m_db);
    QSqlQuery q(m_db);
    int id = rule.id;
    const QString name = StoreSchema::fitText(QStringLiteral("Rules"), QStringLiteral("Name"), rule.name);
    const QString data = StoreSchema::fitText(QStringLiteral("Rules"), QStringLiteral("Data"), rule.data);
    if (id < 0) {
        q.prepare(QStringLiteral("INSERT INTO \"Rules\" (\"Active\", \"Order\", \"Name\", \"Execute\", \"Action\", \"Data\") "
                                 "VALUES (?, 0, ?, ?, ?, ?)"));
    } else {
        // Order is left out here, so editing a rule keeps its place in the list.
        q.prepare(QStringLiteral("UPDATE \"Rules\" SET \"Active\" = ?, \"Name\" = ?, \"Execute\" = ?, \"Action\" = ?, "
                                 "\"Data\" = ? WHERE \"Id\" = ?"));
    }
    // Both statements take these five values in the same order, and the update takes the id as a
    // sixth. A column added to one must be added to the other at the same place.
    q.addBindValue(!conditions.isEmpty());
    q.addBindValue(name);
    q.addBindValue(rule.execute);
    q.addBindValue(rule.action);
    q.addBindValue(data);
    if (id >= 0)
        q.addBindValue(id);
    execOrThrow(q);
    // SQLite counts a matched row as affected even when its values stay the same, so any count
    // other than 1 here means the row was not found. The exception comes before the old conditions
    // are touched.
    if (id < 0)
        id = q.lastInsertId().toInt();
    else if (q.numRowsAffected() != 1)
        throw KorvoError(QStringLiteral("The rule no longer exists."));

    // The conditions are replaced as a whole instead of compared, so their Ids change with each
    // save.
    QSqlQuery remove(m_db);
    remove.prepare(QStringLiteral("DELETE FROM \"RuleConditions\" WHERE \"RuleId\" = ?"));
    remove.addBindValue(id);
    execOrThrow(remove);
    QSqlQuery insert(m_db);
    insert.prepare(QStringLiteral("INSERT INTO \"RuleConditions\" (\"RuleId\", \"Field\", \"Value\") VALUES (?, ?, ?)"));
    // The statement is prepared once; after each execution addBindValue starts again at the first
    // placeholder.
    for (const RuleConditionRow &c : conditions) {
        insert.addBindValue(id);
        insert.addBindValue(c.field);
        insert.addBindValue(StoreSchema::fitText(QStringLiteral("RuleConditions"), QStringLiteral("Value"), c.value));
        execOrThrow(insert);
    }
    transaction.commit();
    return id;
}

void RuleRepository::deleteRule(int id)
{
    StoreTransaction transaction(m_db);
    // The conditions go first, so no condition is left pointing to a missing rule between the
    // steps. An id that is not stored deletes nothing and raises no error. Whether a signature or
    // text still names the rule is not tested here; signatureUsingRule and textUsingRule answer
    // that.
    for (const char *sql : {"DELETE FROM \"RuleConditions\" WHERE \"RuleId\" = ?", "DELETE FROM \"Rules\" WHERE \"Id\" = ?"}) {
        QSqlQuery q(m_db);
        q.prepare(QLatin1String(sql));
        q.addBindValue(id);
        execOrThrow(q);
    }
    transaction.commit();
}

QString RuleRepository::firstNameUsing(const char *table, int id) const
{
    QSqlQuery q(m_db);
    // A table name cannot be a bound value, so it is quoted into the statement; the callers pass
    // only fixed names.
    q.prepare(QStringLiteral("SELECT \"Name\" FROM %1 WHERE \"RuleId\" = ? ORDER BY \"ID\" LIMIT 1")
                      .arg(StoreSchema::quoted(QLatin1String(table))));
    q.addBindValue(id);
    execOrThrow(q);
    return q.next() ? q.value(0).toString() : QString();
}

QString RuleRepository::signatureUsingRule(int id) const
{
    return firstNameUsing("Signatures", id);
}

QString RuleRepository::textUsingRule(int id) const
{
    return firstNameUsing("Texts", id);
}

void RuleRepository::saveOrderAndActive(const QList<QPair<int, bool>> &rulesInOrder)
{
    StoreTransaction transaction(m_db);
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("UPDATE \"Rules\" SET \"Order\" = ?, \"Active\" = ? WHERE \"Id\" = ?"));
    // The list [(7, true), (3, false)] gives rule 7 Order 0 and active, and rule 3 Order 1 and
    // inactive. Rules not in the list keep their old Order, so a partial list can produce equal
    // positions. Unlike saveRule, an id that no longer exists is passed over silently, and Active
    // is stored as given without looking at the conditions.
    for (int position = 0; position < rulesInOrder.size(); ++position) {
        q.addBindValue(position);
        q.addBindValue(rulesInOrder.at(position).second);
        q.addBindValue(rulesInOrder.at(position).first);
        execOrThrow(q);
    }
    transaction.commit();
}
