#include "mailflow/TransferSpamHooks.h"

#include "mailflow/MessageSummary.h"
#include "shell/SysVar.h"

TransferSpamHooks::TransferSpamHooks(Setup setup) : m_setup(std::move(setup))
{
    if (m_setup.receiveRules)
        m_arrivalRules = std::make_unique<RulesReceiveStep>(m_setup.receiveRules, m_setup.sendContext);
}

RuleHeaderResult TransferSpamHooks::afterReceiveHeaderRule(MessageSummary &header)
{
    if (!m_setup.receiveRules)
        return {};
    return runHeaderRules(*m_setup.receiveRules, header.ruleMessage());
}

bool TransferSpamHooks::CheckWithJunksift(const MessageSummary &header, QList<int> *hits)
{
    // One load of the library for all the headers of the run.
    if (!m_batch)
        m_batch = std::make_unique<JunksiftBatch>(m_setup.acceptedAddresses, m_setup.junksiftLibrary);
    return m_batch->CheckWithJunksift(header.raw(), hits);
}

ReceiveRuleDecision TransferSpamHooks::afterReceiveRule(MessageSummary &message)
{
    // Without a rule for this moment the body is not decoded for them.
    if (!m_arrivalRules || !m_arrivalRules->hasRules())
        return {};
    const ReceiveRuleDecision decision = m_arrivalRules->afterReceive(message.ruleMessage());
    m_log << m_arrivalRules->takeLog();
    return decision;
}

QHash<int, int> TransferSpamHooks::CheckBlacklists(const QStringList &senderLists,
                                                  const std::function<bool()> &cancelled)
{
    QHash<int, int> listed;
    if (!m_setup.blacklists)
        return listed;
    if (!m_blacklistCheck)
        m_blacklistCheck = std::make_unique<BlacklistCheck>(*m_setup.blacklists, m_setup.dnsServer,
                                                              WorkingValues::DnsQueryTimeoutMs);
    m_blacklistCheck->run(senderLists, false, cancelled, [&](int entry, int listId) {
        // An entry with several listed relays shows the list of the first.
        if (!listed.contains(entry))
            listed.insert(entry, listId);
    });
    return listed;
}

TransferHooks::AfterSend TransferSpamHooks::afterSendRule(const QString &messageFile)
{
    AfterSend result;
    if (!m_setup.sendRules)
        return result;
    const RuleSendDecision decision = runAfterSendRules(*m_setup.sendRules, messageFile, m_setup.sendContext);
    if (!decision.log.isEmpty())
        m_log << decision.log;
    switch (decision.action) {
    case RuleSendDecision::Action::Flag: result.flag = true; break;
    case RuleSendDecision::Action::Delete: result.remove = true; break;
    case RuleSendDecision::Action::MoveToFolder: result.folderPath = decision.folderPath; break;
    case RuleSendDecision::Action::File: break;
    }
    return result;
}

QStringList TransferSpamHooks::takeLog()
{
    return std::exchange(m_log, {});
}
