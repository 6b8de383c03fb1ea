#pragma once

#include "mailflow/TransferHooks.h"
#include "rules/RuleActions.h"
#include "rules/Rules.h"
#include "spam/Blackhole.h"
#include "spam/Junksift.h"

#include <QStringList>

#include <memory>

// What a send/receive run asks of the rules and the spam defences, for the life of one
// run: the header and arrival rules on the data module's engine, one Junksift batch for all
// the run's headers, the blacklist check with the run's answers kept, and the "After send"
// rules on the run's own engine.
class TransferSpamHooks : public TransferHooks
{
public:
    struct Setup
    {
        std::shared_ptr<TRulesExec> receiveRules;   // the data module's engine
        std::shared_ptr<TRulesExec> sendRules;      // loaded for this run; may be null
        QStringList acceptedAddresses;              // Settings::acceptedAddresses
        QString junksiftLibrary = junksiftLibraryPath();
        std::shared_ptr<BlacklistHostTable> blacklists;  // null: no blacklist check
        DnsServerAddress dnsServer;
        RuleSendContext sendContext;               // for Reply, Forward and Run application
    };

    explicit TransferSpamHooks(Setup setup);

    RuleHeaderResult afterReceiveHeaderRule(MessageSummary &header) override;
    bool CheckWithJunksift(const MessageSummary &header, QList<int> *hits = nullptr) override;
    QHash<int, int> CheckBlacklists(const QStringList &senderLists, const std::function<bool()> &cancelled) override;
    ReceiveRuleDecision afterReceiveRule(MessageSummary &message) override;
    AfterSend afterSendRule(const QString &messageFile) override;

    // Texts of actions that did nothing or failed, for the run's log.
    QStringList takeLog();

private:
    Setup m_setup;
    std::unique_ptr<RulesReceiveStep> m_arrivalRules;
    std::unique_ptr<JunksiftBatch> m_batch;
    std::unique_ptr<BlacklistCheck> m_blacklistCheck;
    QStringList m_log;
};
