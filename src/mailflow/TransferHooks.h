#pragma once

#include "rules/RuleSteps.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class MessageSummary;

// What the run asks of the rule engine and the spam defence. This default matches nothing
// and judges nothing spam; the program gives the run TransferSpamHooks.
class TTransferHooks
{
public:
    virtual ~TTransferHooks() = default;

    // The "After receive" rules on a header with the size the server reported.
    virtual RuleHeaderResult AfterReceiveHeaderRule(MessageSummary &header)
    {
        Q_UNUSED(header);
        return {};
    }
    // The Junksift check of a header.
    virtual bool CheckWithJunksift(const MessageSummary &header)
    {
        Q_UNUSED(header);
        return false;
    }
    // The DNS blacklists on every header of the account at once, so the queries go out
    // together: one relay address list per header (each address followed by ","; an empty
    // entry is not checked). Returns the indexes of the entries found listed.
    virtual QSet<int> CheckBlacklists(const QStringList &senderLists, const std::function<bool()> &cancelled)
    {
        Q_UNUSED(senderLists);
        Q_UNUSED(cancelled);
        return {};
    }
    // The "After receive" rules on a whole downloaded message, before it is filed.
    virtual ReceiveRuleDecision AfterReceiveRule(MessageSummary &message)
    {
        Q_UNUSED(message);
        return {};
    }

    // What the "After send" rules make of a sent message.
    struct AfterSend
    {
        bool flag = false;
        bool remove = false;
        QString folderPath; // a folder path without the trailing "\", empty for Sent Items
    };
    virtual AfterSend AfterSendRule(const QString &messageFile)
    {
        Q_UNUSED(messageFile);
        return {};
    }
};
