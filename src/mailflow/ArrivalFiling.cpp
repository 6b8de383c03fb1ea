#include "mailflow/ArrivalFiling.h"

#include "mailflow/MessageSummary.h"
#include "mailflow/TransferHooks.h"
#include "shell/KorvoError.h"
#include "spam/SpamCheck.h"
#include "store/MailFileName.h"

#include <QFile>

ReceiveOutcome fileDownloadedMessage(TDM1 &dm, TransferHooks &hooks, const QString &downloadedFile, int folderId,
                                     int status, const ServerCopy *serverCopy)
{
    QFile file(downloadedFile);
    if (!file.open(QIODevice::ReadOnly))
        throw KorvoError("Mail file error.");
    // Mapped rather than read, so that a large message is not copied into memory; the mapping
    // outlives the rename into the folder.
    const qint64 size = file.size();
    const uchar *mapped = size > 0 ? file.map(0, size) : nullptr;
    const QByteArray raw = mapped ? QByteArray::fromRawData(reinterpret_cast<const char *>(mapped), qsizetype(size))
                                  : file.readAll();
    MessageSummary message = MessageSummary::ofMessage(raw);

    const ReceiveRuleDecision rule = hooks.afterReceiveRule(message);
    switch (rule.action) {
    case ReceiveRuleDecision::Action::Flag:
        status |= MailStatus::Flag;
        break;
    case ReceiveRuleDecision::Action::Delete: {
        dm.dropReceivedMessage(downloadedFile, serverCopy);
        ReceiveOutcome outcome;
        outcome.result = ReceiveOutcome::Result::Deleted;
        return outcome;
    }
    case ReceiveRuleDecision::Action::MoveToFolder:
        // A folder that does not exist leaves the message where it was going.
        if (const int target = dm.folderIdOfPath(rule.folderPath + u'\\'); target >= 0)
            folderId = target;
        break;
    case ReceiveRuleDecision::Action::None:
    case ReceiveRuleDecision::Action::Handled:
        break;
    }
    status |= TDM1::arrivalStatusBits(message.parsed());
    return dm.fileReceivedMessage(downloadedFile, message.parsed(), folderId, status, serverCopy);
}

TTransferAction spamHeaderAction(int spamActionSetting, TTransferAction currentAction)
{
    switch (spamActionSetting) {
    case SpamAction::MoveToQuarantine: return TTransferAction::taDownloadQuarantine;
    case SpamAction::Delete: return TTransferAction::taDelete;
    default: return currentAction;
    }
}
