#pragma once

#include <QtGlobal>

// Status codes of a run, with the value that goes with each (count:n is count * 65536 + n).
// They travel as numbers in the run's signals, with the same values as ever.
enum class TransferStatus {
    Connecting = 1, ReceivingHeader = 2, HeaderCount = 3, Disconnecting = 5, Done = 6, Aborted = 8,
    BlacklistCheck = 11, DeletingMail = 12, HttpMailStep = 13, AccountStarts = 100, ReceivingMail = 101,
    BytesExpected = 102, BytesReceived = 103, MailSize = 104, Error = 106, RunEnded = 107,
    SendingStarts = 200, SendingMail = 201, SendCount = 202, Dialing = 300, HangingUp = 301,
    PreviewWithSpamCheck = 500, PreviewWithoutSpamCheck = 501,
};

// The value of a count:n status.
inline qint64 transferCountOf(int count, int n)
{
    return qint64(count) * 65536 + n;
}
