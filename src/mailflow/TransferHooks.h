#pragma once

#include "rules/RuleSteps.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class MessageSummary;

// What the run asks of the rule engine and the spam defence. This default matches nothing
// and judges nothing spam; the program gives the run TransferSpamHooks.
class TransferHooks
{
public:
    virtual ~TransferHooks() = default;

    // The "After receive" rules on a header with the size the server reported.
    virtual RuleHeaderResult afterReceiveHeaderRule(MessageSummary &header)
    {
        Q_UNUSED(header);
        return {};
    }
    // The Junksift check of a header. With hits given, the ids of the filters that fired on
    // a spam verdict are appended to it.
    virtual bool CheckWithJunksift(const MessageSummary &header, QList<int> *hits = nullptr)
    {
        Q_UNUSED(header);
        Q_UNUSED(hits);
        return false;
    }
    // The DNS blacklists on every header of the account at once, so the queries go out
    // together: one relay address list per header (each address followed by ","; an empty
    // entry is not checked). Returns the entries found listed, each with the BlacklistHosts
    // row that listed its first listed relay.
    virtual QHash<int, int> CheckBlacklists(const QStringList &senderLists, const std::function<bool()> &cancelled)
    {
        Q_UNUSED(senderLists);
        Q_UNUSED(cancelled);
        return {};
    }
    // The "After receive" rules on a whole downloaded message, before it is filed.
    virtual ReceiveRuleDecision afterReceiveRule(MessageSummary &message)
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
    virtual AfterSend afterSendRule(const QString &messageFile)
    {
        Q_UNUSED(messageFile);
        return {};
    }
};
