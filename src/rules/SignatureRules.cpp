#include "rules/SignatureRules.h"

#include "rules/Rules.h"

#include <utility>

MessageSignatureRules::MessageSignatureRules(TRulesExec &engine, RuleMessage message, int language)
    : m_engine(engine), m_message(std::move(message)), m_language(language > 0 ? language : -1)
{
    for (const auto &[id, name] : m_engine.rulesOf(RuleExecute::SelectSignature))
        m_ruleIds.insert(id);
}

void MessageSignatureRules::ResetRuleCache()
{
    m_engine.ResetRuleCache();
}

bool MessageSignatureRules::ruleMatches(int ruleId)
{
    return m_ruleIds.contains(ruleId) && m_engine.RunRuleById(ruleId, m_message, m_language);
}
