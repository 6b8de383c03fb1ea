/*
 * Judges the header list in two rounds, first the spam filters entry by entry, then the blacklists
 * for all entries in one call. Both rounds write to a verdict list that runs parallel to the
 * headers, and entries with no finding are dropped only at the end.
 */
#include "mailflow/PreviewSpamCheck.h"

#include "mailflow/ArrivalFiling.h"
#include "mailflow/MessageSummary.h"
#include "store/MailFileName.h"

QList<PreviewVerdict> checkPreviewHeaders(TransferHooks &hooks, const THeaderList &headers, int spamActionSetting,
                                          const std::function<bool()> &cancelled)
{
    QList<PreviewVerdict> verdicts;
    QStringList senderLists;
    for (int i = 0; i < headers.size(); ++i) {
        const THeaderData &entry = headers.at(i);
        PreviewVerdict verdict{i, entry.Action, 0, -1, {}};
        const bool checked = !entry.RuleAccepted && !entry.HeaderText.isEmpty();
        // Cancellation is tested before the filter is called, so the remaining entries pass
        // through the loop quickly.
        if (checked && !(cancelled && cancelled())
            && hooks.CheckWithJunksift(MessageSummary::ofHeader(entry.HeaderText, entry.Size), &verdict.spamHits)) {
            verdict.action = spamHeaderAction(spamActionSetting, verdict.action);
            verdict.statusFlags |= MailStatus::Spam;
        }
        // Skipped entries add an empty string to keep positions aligned: a hit with key 2 must
        // mean headers.at(2) and verdicts[2].
        senderLists << (checked ? entry.SenderIPs : QString());
        verdicts << verdict;
    }
    const QHash<int, int> listed = hooks.CheckBlacklists(senderLists, cancelled);
    for (auto hit = listed.cbegin(); hit != listed.cend(); ++hit) {
        PreviewVerdict &verdict = verdicts[hit.key()];
        verdict.action = spamHeaderAction(spamActionSetting, verdict.action);
        verdict.statusFlags |= MailStatus::Blacklist;
        verdict.blacklistId = hit.value();
    }
    // Positions shift from here on; entryIndex still leads back to the header.
    verdicts.removeIf([](const PreviewVerdict &v) { return v.statusFlags == 0; });
    return verdicts;
}
