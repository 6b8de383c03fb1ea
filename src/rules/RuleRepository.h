#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <optional>

// One Rules row as the rules windows edit it.
struct RuleRow
{
    int id = -1;            // -1 for a rule not stored yet
    bool active = false;
    int order = 0;
    QString name;
    int execute = 0;
    int action = 0;
    QString data;
};

// One RuleConditions row: the field code and its value text.
struct RuleConditionRow
{
    int field = 0;
    QString value;

    bool operator==(const RuleConditionRow &) const = default;
};

// The value kinds of the condition fields: how the condition dialog takes a value.
enum class RuleValueKind { Text, Number, YesNo, Language };
RuleValueKind ruleFieldValueKind(int field);
inline constexpr qint64 MaxRuleNumberValue = 99999999;

// The value of a condition as the lists show it: "Yes"/"No" for the attachment field, the
// language's name for the language field, the text itself otherwise.
QString ruleConditionDisplayValue(const RuleConditionRow &condition);

// Why a rule cannot be stored as it is (empty when it can): a name that is empty, a
// pattern that does not compile, a Run application program that cannot be run, a Forward
// address that is not valid. The name's uniqueness needs the table: RuleRepository::Check.
QString checkRuleContent(const RuleRow &rule, const QList<RuleConditionRow> &conditions);

inline constexpr char DuplicateRuleNameText[] = "There is already a rule with this name";

// Reads and writes the rules and their conditions in the settings database. Every change
// is one transaction: a failure leaves the tables as they were. Throws KorvoError.
class RuleRepository
{
public:
    explicit RuleRepository(QSqlDatabase db);

    // All rules (active or not), by Order and then Id.
    QList<RuleRow> rules() const;
    std::optional<RuleRow> rule(int id) const;
    QList<RuleConditionRow> conditions(int ruleId) const;

    // checkRuleContent, then the name against the other rules (case-sensitive).
    QString Check(const RuleRow &rule, const QList<RuleConditionRow> &conditions) const;

    // Stores the rule and replaces its conditions, all or nothing. A new rule (id -1) gets
    // Order 0; Active is set exactly when there are conditions. Returns the rule's id.
    // Refuses (KorvoError with Check's text) a rule that Check refuses.
    int saveRule(const RuleRow &rule, const QList<RuleConditionRow> &conditions);
    // Deletes the rule's conditions and its row together.
    void deleteRule(int id);
    // The first signature or text (by ID) that names the rule; empty when none.
    QString signatureUsingRule(int id) const;
    QString textUsingRule(int id) const;
    // Writes Order = position in the list and Active = flag for every listed rule, together.
    void saveOrderAndActive(const QList<QPair<int, bool>> &rulesInOrder);

private:
    QString firstNameUsing(const char *table, int id) const;

    QSqlDatabase m_db;
};
