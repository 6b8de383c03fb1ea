#include "rules/RuleSteps.h"

#include "rules/Language.h"
#include "shell/KorvoError.h"
#include "store/DM.h"
#include "store/MailFileName.h"

#include <QFile>

#include <optional>

std::optional<RuleMessage> readRuleMessageFile(const QString &filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray raw = file.readAll();
    return RuleMessage::parse(raw, raw.size());
}

QString performRuleAction(const RuleMatch &match, const RuleMessage &message, const RuleSendContext &context,
                          const std::function<bool()> &stop)
{
    try {
        switch (match.action) {
        case RuleAction::Reply:
            return context.store ? ReplyWithFile(match.data, message, context) : QStringLiteral("no Outbox");
        case RuleAction::Forward:
            return context.store ? ForwardToAddress(match.data, message, context) : QStringLiteral("no Outbox");
        case RuleAction::RunApplication: {
            const RunApplicationResult result = RunApplication(match.data, message, stop, context.putOnClipboard);
            return result.error;
        }
        default:
            return {};
        }
    } catch (const KorvoError &e) {
        return e.message();
    }
}

RulesReceiveStep::RulesReceiveStep(std::shared_ptr<TRulesExec> rules, RuleSendContext context)
    : m_rules(std::move(rules)), m_context(std::move(context))
{
}

bool RulesReceiveStep::hasRules() const
{
    return !m_rules->rulesOf(RuleExecute::AfterReceive).isEmpty();
}

ReceiveRuleDecision RulesReceiveStep::afterReceive(const RuleMessage &message)
{
    ReceiveRuleDecision decision;
    const RuleMatch match = m_rules->RunRules(RuleExecute::AfterReceive, message);
    switch (match.action) {
    case RuleAction::Flag:
        decision.action = ReceiveRuleDecision::Action::Flag;
        break;
    case RuleAction::MoveToFolder:
        decision.action = ReceiveRuleDecision::Action::MoveToFolder;
        decision.folderPath = match.data;
        break;
    case RuleAction::Delete:
        decision.action = ReceiveRuleDecision::Action::Delete;
        break;
    case RuleAction::Reply:
    case RuleAction::Forward:
    case RuleAction::RunApplication: {
        const QString log = performRuleAction(match, message, m_context);
        if (!log.isEmpty()) {
            QMutexLocker lock(&m_logMutex);
            m_log << log;
        }
        decision.action = ReceiveRuleDecision::Action::Handled;
        break;
    }
    default:
        break;
    }
    return decision;
}

QStringList RulesReceiveStep::takeLog()
{
    QMutexLocker lock(&m_logMutex);
    return std::exchange(m_log, {});
}

RuleHeaderResult runHeaderRules(TRulesExec &rules, const RuleMessage &header)
{
    const RuleMatch match = rules.RunRules(RuleExecute::AfterReceive, header);
    return {match.action == RuleAction::Flag, match.action == RuleAction::Download};
}

RuleSendDecision runAfterSendRules(TRulesExec &rules, const QString &filePath, const RuleSendContext &context)
{
    RuleSendDecision decision;
    if (!rules.HasAfterSendRules())
        return decision;
    const std::optional<RuleMessage> message = readRuleMessageFile(filePath);
    if (!message)
        return decision;
    const RuleMatch match = rules.RunRules(RuleExecute::AfterSend, *message);
    switch (match.action) {
    case RuleAction::Flag: decision.action = RuleSendDecision::Action::Flag; break;
    case RuleAction::MoveToFolder:
        decision.action = RuleSendDecision::Action::MoveToFolder;
        decision.folderPath = match.data;
        break;
    case RuleAction::Delete: decision.action = RuleSendDecision::Action::Delete; break;
    case RuleAction::Forward:
    case RuleAction::RunApplication: decision.log = performRuleAction(match, *message, context); break;
    default: break;
    }
    return decision;
}

ManualRunResult runRuleOverMessages(TDM1 &store, TRulesExec &rules, int ruleId, int folderId,
                                    const QList<qint64> &messageIds, const RuleSendContext &context,
                                    const std::function<bool()> &stop)
{
    ManualRunResult result;
    for (qint64 id : messageIds) {
        if (stop && stop())
            break;
        const std::optional<MailRow> row = store.LocateMessage(id);
        if (!row || row->folderId != folderId)
            continue;
        const std::optional<RuleMessage> message = readRuleMessageFile(store.messageFilePath(*row));
        if (!message)
            continue;
        rules.ResetRuleCache();
        if (!rules.RunRuleById(ruleId, *message))
            continue;
        ++result.matched;
        const RuleMatch match = rules.ruleOutcome(ruleId);
        try {
            switch (match.action) {
            case RuleAction::Flag:
                store.SetStatusBits(id, MailStatus::Flag);
                result.flagged << id;
                break;
            case RuleAction::MoveToFolder: {
                const int target = store.folderIdOfPath(match.data + u'\\');
                if (target >= 0 && target != folderId) {
                    store.MoveMessage(id, target);
                    result.removed << id;
                }
                break;
            }
            case RuleAction::Delete:
                store.deleteMessage(id);
                result.removed << id;
                break;
            default:
                if (const QString log = performRuleAction(match, *message, context, stop); !log.isEmpty())
                    result.log << log;
            }
        } catch (const KorvoError &e) {
            result.log << e.message();
        }
    }
    return result;
}
