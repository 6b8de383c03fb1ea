#include "mailflow/PreviewSpamCheck.h"

#include "mailflow/ArrivalFiling.h"
#include "mailflow/MessageSummary.h"
#include "store/MailFileName.h"

QList<PreviewVerdict> CheckPreviewHeaders(TTransferHooks &hooks, const THeaderList &headers, int spamActionSetting,
                                          const std::function<bool()> &cancelled)
{
    QList<PreviewVerdict> verdicts;
    QStringList senderLists;
    for (int i = 0; i < headers.size(); ++i) {
        const THeaderData &entry = headers.at(i);
        PreviewVerdict verdict{i, entry.Action, 0};
        const bool checked = !entry.RuleAccepted && !entry.HeaderText.isEmpty();
        if (checked && !(cancelled && cancelled())
            && hooks.CheckWithJunksift(MessageSummary::ofHeader(entry.HeaderText, entry.Size))) {
            verdict.action = SpamHeaderAction(spamActionSetting, verdict.action);
            verdict.statusFlags |= MailStatus::Spam;
        }
        senderLists << (checked ? entry.SenderIPs : QString());
        verdicts << verdict;
    }
    for (const int i : hooks.CheckBlacklists(senderLists, cancelled)) {
        verdicts[i].action = SpamHeaderAction(spamActionSetting, verdicts[i].action);
        verdicts[i].statusFlags |= MailStatus::Blacklist;
    }
    verdicts.removeIf([](const PreviewVerdict &v) { return v.statusFlags == 0; });
    return verdicts;
}
