#include "rules/Rules.h"

#include "rules/Language.h"
#include "shell/Diverse.h"
#include "shell/KorvoError.h"
#include "shell/SysVar.h"

#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

QStringList ruleExecuteCaptions()
{
    return {QStringLiteral("After receive"), QStringLiteral("After send"), QStringLiteral("Manually"),
            QStringLiteral("Select signature/text")};
}

QStringList ruleActionCaptions()
{
    return {QStringLiteral("Flag"),     QStringLiteral("Move to folder"), QStringLiteral("Delete"),
            QStringLiteral("Download"), QStringLiteral("Reply"),          QStringLiteral("Forward"),
            QStringLiteral("Run application")};
}

QStringList ruleFieldCaptions()
{
    return {QStringLiteral("From name"),     QStringLiteral("From address"),      QStringLiteral("To name"),
            QStringLiteral("To address"),    QStringLiteral("Subject"),           QStringLiteral("Message"),
            QStringLiteral("Size less than"), QStringLiteral("Size greater than"), QStringLiteral("Priority"),
            QStringLiteral("Attachment"),    QStringLiteral("Language")};
}

namespace {

bool isPatternField(int field)
{
    return field >= RuleField::FromName && field <= RuleField::ToAddress;
}

qint64 numberOr0(const QString &text)
{
    bool ok = false;
    const qint64 n = text.trimmed().toLongLong(&ok);
    return ok ? n : 0;
}

} // namespace

TRuleCond::TRuleCond(int field, const QString &value)
    : m_field(field), m_value(value), m_number(numberOr0(value))
{
    if (isPatternField(field)) {
        m_pattern = QRegularExpression(value, QRegularExpression::CaseInsensitiveOption
                                                      | QRegularExpression::UseUnicodePropertiesOption);
        m_valid = m_pattern.isValid();
        if (m_valid)
            m_pattern.optimize();
    }
}

QString TRuleCond::errorString() const
{
    return m_valid ? QString() : m_pattern.errorString();
}

bool TRuleCond::Holds(const RuleMessage &message, int language, const QString &dictionaryFolder) const
{
    switch (m_field) {
    case RuleField::FromName:
    case RuleField::FromAddress: {
        if (!m_valid)
            return false;
        const NameAndAddress from = SplitAddress(message.from);
        return m_pattern.match(m_field == RuleField::FromName ? from.name : from.address).hasMatch();
    }
    case RuleField::ToName:
    case RuleField::ToAddress:
        if (!m_valid)
            return false;
        for (const QString &entry : message.to) {
            const NameAndAddress to = SplitAddress(entry);
            if (m_pattern.match(m_field == RuleField::ToName ? to.name : to.address).hasMatch())
                return true;
        }
        return false;
    case RuleField::Subject:
        return message.subject.contains(m_value, Qt::CaseInsensitive);
    case RuleField::Message:
        return message.plainText.contains(m_value, Qt::CaseInsensitive);
    case RuleField::SizeLessThan:
        return message.size < m_number * 1024;
    case RuleField::SizeGreaterThan:
        return message.size > m_number * 1024;
    case RuleField::Priority:
        return m_number < message.priority;
    case RuleField::Attachment:
        return message.attachmentCount > 0;
    case RuleField::Language: {
        if (language >= 0)
            return m_number == language;
        const LanguageGuess guess = DetectLanguage(message.plainText, dictionaryFolder);
        return guess.score >= WorkingValues::LanguageGuessMinShare && m_number == guess.language;
    }
    default:
        return false;
    }
}

int TRule::Matches(const RuleMessage &message, int language, const QString &dictionaryFolder) const
{
    for (const TRuleCond &c : Conditions)
        if (!c.Holds(message, language, dictionaryFolder))
            return RuleAction::NoRule;
    return Action;
}

bool TRule::isValid() const
{
    return std::all_of(Conditions.begin(), Conditions.end(), [](const TRuleCond &c) { return c.isValid(); });
}

TRulesExec::TRulesExec(const QString &dictionaryFolder) : m_dictionaryFolder(dictionaryFolder) {}

void TRulesExec::LoadRules(const QSqlDatabase &settingsDb)
{
    std::vector<TRule> rules;
    QSqlQuery q(settingsDb);
    if (!q.exec(QStringLiteral("SELECT \"Id\", \"Name\", \"Order\", \"Execute\", \"Action\", \"Data\" FROM \"Rules\" "
                               "WHERE \"Active\" <> 0 ORDER BY \"Id\"")))
        throw KorvoError(q.lastError().text());
    while (q.next()) {
        TRule r;
        r.Id = q.value(0).toInt();
        r.Name = q.value(1).toString();
        r.Order = q.value(2).toInt();
        r.Execute = q.value(3).toInt();
        r.Action = q.value(4).toInt();
        r.Data = q.value(5).toString();
        rules.push_back(std::move(r));
    }
    QSqlQuery c(settingsDb);
    if (!c.prepare(QStringLiteral("SELECT \"Field\", \"Value\" FROM \"RuleConditions\" WHERE \"RuleId\" = ? ORDER BY \"Id\"")))
        throw KorvoError(c.lastError().text());
    for (TRule &r : rules) {
        c.addBindValue(r.Id);
        if (!c.exec())
            throw KorvoError(c.lastError().text());
        while (c.next())
            r.Conditions.emplace_back(c.value(0).toInt(), c.value(1).toString());
    }
    setRules(std::move(rules));
}

void TRulesExec::setRules(std::vector<TRule> rules)
{
    std::stable_sort(rules.begin(), rules.end(), [](const TRule &a, const TRule &b) {
        return a.Order != b.Order ? a.Order < b.Order : a.Id < b.Id;
    });
    QMutexLocker lock(&m_mutex);
    m_rules = std::move(rules);
    m_matched.clear();
    m_notMatched.clear();
}

RuleMatch TRulesExec::RunRules(int execute, const RuleMessage &message)
{
    QMutexLocker lock(&m_mutex);
    // The language is detected at most once per message, and only when a rule asks.
    int language = -1;
    for (const TRule &r : m_rules) {
        if (r.Execute != execute)
            continue;
        if (language < 0
            && std::any_of(r.Conditions.begin(), r.Conditions.end(),
                           [](const TRuleCond &c) { return c.Field() == RuleField::Language; })) {
            const LanguageGuess guess = DetectLanguage(message.plainText, m_dictionaryFolder);
            // Below the threshold no language is known, and no stored value (not even
            // "Any") equals LanguageCount.
            language = guess.score >= WorkingValues::LanguageGuessMinShare ? guess.language : LanguageCount;
        }
        const int action = r.Matches(message, language, m_dictionaryFolder);
        if (action == RuleAction::NoRule)
            continue;
        RuleMatch match{action, r.Id, {}};
        if (action == RuleAction::MoveToFolder || action == RuleAction::Reply || action == RuleAction::Forward
            || action == RuleAction::RunApplication)
            match.data = r.Data;
        return match;
    }
    return {};
}

bool TRulesExec::RunRuleById(int ruleId, const RuleMessage &message, int language)
{
    QMutexLocker lock(&m_mutex);
    if (m_matched.contains(ruleId))
        return true;
    if (m_notMatched.contains(ruleId))
        return false;
    const auto rule = std::find_if(m_rules.begin(), m_rules.end(), [ruleId](const TRule &r) { return r.Id == ruleId; });
    if (rule == m_rules.end())
        return false;
    const bool matched = rule->Matches(message, language, m_dictionaryFolder) != RuleAction::NoRule;
    (matched ? m_matched : m_notMatched).insert(ruleId);
    return matched;
}

void TRulesExec::ResetRuleCache()
{
    QMutexLocker lock(&m_mutex);
    m_matched.clear();
    m_notMatched.clear();
}

RuleMatch TRulesExec::ruleOutcome(int ruleId)
{
    QMutexLocker lock(&m_mutex);
    for (const TRule &r : m_rules)
        if (r.Id == ruleId)
            return {r.Action, r.Id, r.Data};
    return {};
}

bool TRulesExec::HasAfterSendRules()
{
    QMutexLocker lock(&m_mutex);
    return std::any_of(m_rules.begin(), m_rules.end(), [](const TRule &r) { return r.Execute == RuleExecute::AfterSend; });
}

QList<QPair<int, QString>> TRulesExec::rulesOf(int execute)
{
    QMutexLocker lock(&m_mutex);
    QList<QPair<int, QString>> list;
    for (const TRule &r : m_rules)
        if (r.Execute == execute)
            list << qMakePair(r.Id, r.Name);
    return list;
}

QStringList TRulesExec::invalidRules()
{
    QMutexLocker lock(&m_mutex);
    QStringList list;
    for (const TRule &r : m_rules)
        for (const TRuleCond &c : r.Conditions)
            if (!c.isValid())
                list << QStringLiteral("Rule \"%1\": invalid pattern \"%2\": %3").arg(r.Name, c.Value(), c.errorString());
    return list;
}
