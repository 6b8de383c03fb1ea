#pragma once

#include "rules/RuleActions.h"
#include "rules/Rules.h"

#include <QList>
#include <QMutex>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class TDM1;

// A stored message file as the rules see it; nothing when it cannot be read.
std::optional<RuleMessage> readRuleMessageFile(const QString &filePath);

// Carries out a matched rule's Reply, Forward or Run application; returns a text for the
// run's log when it did nothing (empty when it acted).
QString performRuleAction(const RuleMatch &match, const RuleMessage &message, const RuleSendContext &context,
                          const std::function<bool()> &stop = {});

// What the "After receive" rules decided for one arriving message.
struct ReceiveRuleDecision
{
    enum class Action {
        None,           // no rule matched, or a Download rule
        Flag,           // store it with the Flag bit
        MoveToFolder,   // store it in the folder whose path is folderPath + "\"
        Delete,         // do not store it
        Handled,        // the rule engine carried out a Reply, Forward or Run application
    };
    Action action = Action::None;
    QString folderPath;
};

// The "After receive" rules on a whole arriving message, before it is filed. Called on the
// send/receive worker's thread; the engine serialises its own checks against reloads.
class RulesReceiveStep
{
public:
    RulesReceiveStep(std::shared_ptr<TRulesExec> rules, RuleSendContext context);
    // False when no rule runs on arrival: the message then need not be read for them.
    bool hasRules() const;
    ReceiveRuleDecision afterReceive(const RuleMessage &message);
    // What the last actions left undone or why they failed (cleared when read).
    QStringList takeLog();

private:
    std::shared_ptr<TRulesExec> m_rules;
    RuleSendContext m_context;
    QMutex m_logMutex;
    QStringList m_log;
};

// The header pass: the "After receive" rules on a header-only message with the size the
// server reported. Flag sets the header's Flag bit, Download marks it (exempt from the
// spam checks); other results are ignored here.
struct RuleHeaderResult
{
    bool flag = false;
    bool download = false;
};
RuleHeaderResult runHeaderRules(TRulesExec &rules, const RuleMessage &header);

// The "After send" step of a send run, after the message was handed to the server.
struct RuleSendDecision
{
    enum class Action { File, Flag, MoveToFolder, Delete };
    Action action = Action::File;
    QString folderPath;     // for MoveToFolder, without the trailing backslash
    QString log;
};
RuleSendDecision runAfterSendRules(TRulesExec &rules, const QString &filePath, const RuleSendContext &context);

// A manual run of one rule ("Execute rules") over messages of a folder, in list order:
// Flag sets the Flag bit, Move moves to the named folder (when it exists and differs),
// Delete deletes the message, Reply, Forward and Run application act; Download does nothing.
struct ManualRunResult
{
    int matched = 0;
    QList<qint64> removed;  // moved or deleted: gone from the folder's list
    QList<qint64> flagged;
    QStringList log;
};
ManualRunResult runRuleOverMessages(TDM1 &store, TRulesExec &rules, int ruleId, int folderId,
                                    const QList<qint64> &messageIds, const RuleSendContext &context,
                                    const std::function<bool()> &stop = {});
