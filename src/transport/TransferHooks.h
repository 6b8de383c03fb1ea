#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

// What the run asks of the rule engine and the spam defence. This default matches nothing
// and judges nothing spam; the rules and spam subsystems give the run their own.
class TTransferHooks
{
public:
    virtual ~TTransferHooks() = default;

    // After receive rules on a message header: 0 Flag, 3 Download, ..., 7 no rule matched.
    virtual int AfterReceiveHeaderRule(const QByteArray &headerText, qint64 size)
    {
        Q_UNUSED(headerText);
        Q_UNUSED(size);
        return 7;
    }
    // The Junksift check of a header text.
    virtual bool CheckWithJunksift(const QByteArray &headerText)
    {
        Q_UNUSED(headerText);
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

    // What the After send rules make of a sent message.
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
