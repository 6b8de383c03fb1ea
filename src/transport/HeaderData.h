#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

// Transfer actions of a message on the server.
enum class TTransferAction : quint8 {
    taDownloadDelete = 0,
    taDownloadKeep = 1,
    taDelete = 2,
    taKeep = 3,
    taDownloadQuarantine = 4,
};

inline bool actionDownloads(TTransferAction action)
{
    using enum TTransferAction;
    return action == taDownloadDelete || action == taDownloadKeep || action == taDownloadQuarantine;
}
inline bool actionDeletes(TTransferAction action)
{
    using enum TTransferAction;
    return action == taDownloadDelete || action == taDelete || action == taDownloadQuarantine;
}

// One message on the server of the account in progress.
struct THeaderData
{
    QByteArray HeaderText; // raw header lines, CR LF ends
    QString FromText;
    QString ToText; // one address per line
    QString SubjectText;
    QDateTime Date;
    qint64 Size = 0;
    TTransferAction Action = TTransferAction::taDownloadDelete;
    QString SenderIPs; // the relays of HeaderText (senderAddressList), each followed by ","
    quint16 StatusFlags = 0;
    bool RuleAccepted = false;
    // What the spam checks found: the BlacklistHosts row that listed a relay (-1 when none)
    // and the ids of the spam filters that fired, in the order they were reported.
    int BlacklistId = -1;
    QList<int> SpamHits;
    int RemoteIndex = -1;   // the message in the mailbox's listing of the header pass
    // The store's name of the message on the server (the UIDL, or mailbox, UIDVALIDITY and
    // UID); empty when the server gives none that lasts.
    QByteArray ServerKey;
    // Set once the message is stored and committed; only then may a downloading action delete it.
    bool Stored = false;
    // Stored by an earlier run that ended before deleting it on the server: it is deleted now
    // and not fetched or checked again.
    bool StoredBefore = false;
};

using THeaderList = QList<THeaderData>;
