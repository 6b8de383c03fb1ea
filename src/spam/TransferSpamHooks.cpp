#include "spam/TransferSpamHooks.h"

#include "rules/RuleSteps.h"
#include "shell/SysVar.h"

TransferSpamHooks::TransferSpamHooks(Setup setup) : m_setup(std::move(setup)) {}

int TransferSpamHooks::AfterReceiveHeaderRule(const QByteArray &headerText, qint64 size)
{
    if (!m_setup.receiveRules)
        return RuleAction::NoRule;
    return m_setup.receiveRules->RunRules(RuleExecute::AfterReceive, TRuleMessage::parse(headerText, size, true)).action;
}

bool TransferSpamHooks::CheckWithJunksift(const QByteArray &headerText)
{
    // One load of the library for all the headers of the run.
    if (!m_batch)
        m_batch = std::make_unique<TJunksiftBatch>(m_setup.acceptedAddresses, m_setup.junksiftLibrary);
    return m_batch->CheckWithJunksift(headerText);
}

QSet<int> TransferSpamHooks::CheckBlacklists(const QStringList &senderLists, const std::function<bool()> &cancelled)
{
    QSet<int> listed;
    if (!m_setup.blacklists)
        return listed;
    if (!m_blacklistCheck)
        m_blacklistCheck = std::make_unique<TBlacklistCheck>(*m_setup.blacklists, m_setup.dnsServer,
                                                              WorkingValues::DnsQueryTimeoutMs);
    m_blacklistCheck->run(senderLists, false, cancelled, [&](int entry, int) { listed.insert(entry); });
    return listed;
}

TTransferHooks::AfterSend TransferSpamHooks::AfterSendRule(const QString &messageFile)
{
    AfterSend result;
    if (!m_setup.sendRules)
        return result;
    const RuleSendDecision decision = RunAfterSendRules(*m_setup.sendRules, messageFile, m_setup.sendContext);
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
