#pragma once

#include "store/DM.h"
#include "transport/HeaderData.h"

class TransferHooks;

// Decides once where a downloaded message goes and files it there: the file is read once
// (mapped, not copied), the arrival rules and the store's content checks see that one
// decoding, and the store moves the file once, into its final folder under its final status,
// writing the row and the server copy in one transaction. A rule's Delete drops the file and
// remembers the server copy as dealt with. Throws KorvoError when it cannot be filed; the
// downloaded file is then still where it was.
ReceiveOutcome fileDownloadedMessage(TDM1 &dm, TransferHooks &hooks, const QString &downloadedFile, int folderId,
                                     int status, const ServerCopy *serverCopy);

// The header action a message judged spam or blacklisted gets: "Download & Quarantine" for
// setting 1, "Delete" for 2, its current action otherwise.
TTransferAction spamHeaderAction(int spamActionSetting, TTransferAction currentAction);
