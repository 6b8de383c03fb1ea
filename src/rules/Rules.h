#pragma once

#include "rules/RuleMessage.h"

#include <QList>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QString>

#include <memory>
#include <vector>

// Execution moments (`Execute`).
namespace RuleExecute {
inline constexpr int AfterReceive = 0;
inline constexpr int AfterSend = 1;
inline constexpr int Manually = 2;
inline constexpr int SelectSignature = 3;
} // namespace RuleExecute

// Actions (`Action`); NoRule is the result when no rule matched and is never stored.
namespace RuleAction {
inline constexpr int Flag = 0;
inline constexpr int MoveToFolder = 1;
inline constexpr int Delete = 2;
inline constexpr int Download = 3;
inline constexpr int Reply = 4;
inline constexpr int Forward = 5;
inline constexpr int RunApplication = 6;
inline constexpr int NoRule = 7;
} // namespace RuleAction

// Condition fields (`Field`).
namespace RuleField {
inline constexpr int FromName = 0;
inline constexpr int FromAddress = 1;
inline constexpr int ToName = 2;
inline constexpr int ToAddress = 3;
inline constexpr int Subject = 4;
inline constexpr int Message = 5;
inline constexpr int SizeLessThan = 6;
inline constexpr int SizeGreaterThan = 7;
inline constexpr int Priority = 8;
inline constexpr int Attachment = 9;
inline constexpr int Language = 10;
} // namespace RuleField

QStringList ruleExecuteCaptions();
QStringList ruleActionCaptions();
QStringList ruleFieldCaptions();

// One condition with its pattern compiled once. Patterns are matched case-insensitively by
// the engine's option, anywhere in the text.
class TRuleCond
{
public:
    TRuleCond(int field, const QString &value);

    int Field() const { return m_field; }
    const QString &Value() const { return m_value; }
    // False for a text condition whose pattern does not compile; such a condition never holds.
    bool isValid() const { return m_valid; }
    QString errorString() const;

    // `Holds`: language is the language the caller already detected (-1: detect here).
    bool Holds(const RuleMessage &message, int language, const QString &dictionaryFolder) const;

private:
    int m_field;
    QString m_value;
    QRegularExpression m_pattern;
    qint64 m_number = 0;
    bool m_valid = true;
};

class TRule
{
public:
    int Id = 0;
    QString Name;
    int Order = 0;
    int Execute = 0;
    int Action = 0;
    QString Data;
    std::vector<TRuleCond> Conditions;

    // `Matches`: the rule's Action when every condition holds (also with none), else NoRule.
    int Matches(const RuleMessage &message, int language, const QString &dictionaryFolder) const;
    // A rule with a pattern that does not compile never matches.
    bool isValid() const;
};

// What a run found: the action of the first matching rule (NoRule when none), its id and
// the `Data` the caller needs for actions 1, 4, 5 and 6.
struct RuleMatch
{
    int action = RuleAction::NoRule;
    int ruleId = -1;
    QString data;
};

// `TRulesExec`: the loaded rules and their evaluation. Every public operation takes the
// engine's lock, so checks from the worker and the main thread and reloads never overlap.
class TRulesExec
{
public:
    explicit TRulesExec(const QString &dictionaryFolder = QStringLiteral("/usr/share/hunspell"));

    // `LoadRules`: the active rules of Rules with their conditions, sorted by Order and, for
    // equal Order, by Id. Throws KorvoError when the tables cannot be read.
    void LoadRules(const QSqlDatabase &settingsDb);
    // For callers that build rules themselves (tests, benchmarks).
    void setRules(std::vector<TRule> rules);

    // `RunRules`: the first rule of that moment that matches. The language conditions
    // detect the message's language once per run.
    RuleMatch RunRules(int execute, const RuleMessage &message);
    // `RunRuleById`: the one loaded rule with that id, whatever its moment; answered from
    // the cache since the last ResetRuleCache. An unknown id does not match.
    bool RunRuleById(int ruleId, const RuleMessage &message, int language = -1);
    void ResetRuleCache();
    // The action and data a loaded rule carries out when it matches (NoRule when not loaded).
    RuleMatch ruleOutcome(int ruleId);
    bool HasAfterSendRules();
    // The loaded rules of one moment (id and name), in order: the "Execute rules" menu.
    QList<QPair<int, QString>> rulesOf(int execute);
    // Texts describing the rules whose patterns did not compile, for the run's log.
    QStringList invalidRules();

private:
    mutable QMutex m_mutex;
    std::vector<TRule> m_rules;
    QSet<int> m_matched;
    QSet<int> m_notMatched;
    QString m_dictionaryFolder;
};
