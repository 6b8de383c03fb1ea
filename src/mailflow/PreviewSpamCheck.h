#pragma once

#include "mailflow/TransferHooks.h"
#include "transport/HeaderData.h"

#include <QList>

#include <functional>

// What the spam checks of the Preview Mail dialog found for one entry of the header list:
// the action the spam setting gives it, the status bits (spam, blacklisted) it gets, the
// BlacklistHosts row that listed it (-1 when none) and the spam filters that fired.
struct PreviewVerdict
{
    int entryIndex = 0;
    TTransferAction action = TTransferAction::taDownloadDelete;
    quint16 statusFlags = 0;
    int blacklistId = -1;
    QList<int> spamHits;
};

// "Spam check" of the Preview Mail dialog: every entry that a rule did not accept is judged by
// the spam filters (with the filters that fired) and its relays are asked of the active
// blacklists, as the header pass of a run does. Returns the entries found spam or listed. Runs on any one thread; the list is only
// read. Stops soon after cancelled() turns true.
QList<PreviewVerdict> checkPreviewHeaders(TransferHooks &hooks, const THeaderList &headers, int spamActionSetting,
                                          const std::function<bool()> &cancelled);
