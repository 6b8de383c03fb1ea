#pragma once

#include <QString>

struct ParsedMessage;

// What the After receive rules decided for one arriving message.
struct ReceiveRuleDecision
{
    enum class Action {
        None,           // no rule matched, or a Download rule
        Flag,           // store it with the Flag bit
        MoveToFolder,   // store it in the folder whose path is folderPath + "\"
        Delete,         // do not store it; its file is removed
        Handled,        // the rule engine carried out a Reply, Forward or Run application
    };
    Action action = Action::None;
    QString folderPath;
};

// The rule step of AddReceivedMessage. Called on the send/receive worker's thread; the
// implementation serialises its own rule checks against rule reloads.
class ReceiveRuleStep
{
public:
    virtual ~ReceiveRuleStep() = default;
    virtual ReceiveRuleDecision afterReceive(const ParsedMessage &message, const QString &filePath) = 0;
};
