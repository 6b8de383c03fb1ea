#include "reading/ReadReceiptPolicy.h"

#include "shell/Diverse.h"

ReadReceiptPolicy::Action ReadReceiptPolicy::Decide(int receiptSetting, int statusBits, bool inQuarantine,
                                                    const QString &returnReceiptTo, const QString &from)
{
    if ((statusBits & MailStatus::ReceiptRequested) == 0 || receiptSetting <= 0 || receiptSetting > 2)
        return Action::None;
    const QString receiptAddress = SplitAddress(returnReceiptTo).address.trimmed();
    if (receiptAddress.isEmpty())
        return Action::None;
    const bool automatic = receiptSetting == 2
        && (statusBits & (MailStatus::Spam | MailStatus::Blacklist)) == 0 && !inQuarantine
        && receiptAddress.compare(SplitAddress(from).address.trimmed(), Qt::CaseInsensitive) == 0;
    return automatic ? Action::Send : Action::Ask;
}
