#pragma once

#include "shell/MailStatus.h"

#include <QString>

// What happens when a shown message asks for a read receipt. A receipt tells the sender
// that and when the mail was read, so it is never sent without the user's word to an
// address other than the sender's, nor for mail judged spam or kept in Quarantine.
class ReadReceiptPolicy
{
public:
    enum class Action { None, Ask, Send };

    // `receiptSetting` is Receive/Receipt: 0 never, 1 ask, 2 always send.
    static Action Decide(int receiptSetting, int statusBits, bool inQuarantine, const QString &returnReceiptTo,
                         const QString &from);
};
