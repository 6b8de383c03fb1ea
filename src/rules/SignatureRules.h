#pragma once

#include "compose/Signatures.h"
#include "rules/RuleMessage.h"

#include <QSet>

class TRulesExec;

// The rule engine asked about one message for the choice of signatures and texts, through
// its evaluate-only call: a matching rule only answers, its action is never carried out.
// Only active rules of the "Select signature/text" moment take part.
class MessageSignatureRules : public ISignatureRules
{
public:
    // language: the index already detected for the text (1 to 16), or 0 or -1 to let the
    // language conditions detect it from the message.
    MessageSignatureRules(TRulesExec &engine, RuleMessage message, int language);

    void ResetRuleCache() override;
    bool ruleMatches(int ruleId) override;

private:
    TRulesExec &m_engine;
    RuleMessage m_message;
    int m_language;
    QSet<int> m_ruleIds;
};
