#include "compose/DataModuleOutbox.h"

#include "shell/Diverse.h"
#include "shell/KorvoError.h"
#include "store/DM.h"
#include "store/MailFileName.h"

#include <QFile>

int DataModuleOutbox::outboxId() const
{
    return m_dm.requiredFolderId(RequiredFolderKind::Outbox);
}

QString DataModuleOutbox::outboxDirectory()
{
    return m_dm.folderDirectory(outboxId());
}

qint64 DataModuleOutbox::addOutboxMessage(const QString &filePath, const OutboxEntry &entry)
{
    const int outbox = outboxId();
    const QString directory = m_dm.folderDirectory(outbox);
    // The finished file takes its name first: a row never names a file that is not complete.
    const QString name = moveToNewMailFile(filePath, directory, 0);
    if (name.isEmpty())
        throw KorvoError(QStringLiteral("Mail file error."));
    MailRow row;
    row.folderId = outbox;
    row.received = QDateTime::currentDateTime();
    row.fromName = entry.fromName;
    row.fromAddress = entry.fromAddress;
    row.toAddress = JoinWithCommas(entry.to);
    row.subject = entry.subject;
    row.priority = entry.priority;
    row.account = entry.account;
    row.mailFile = name;
    row.attachment = entry.attachment;
    try {
        return m_dm.addMessageRow(row);
    } catch (...) {
        QFile::remove(directory + name);
        throw;
    }
}

int DataModuleOutbox::OutboxCount()
{
    const auto folder = m_dm.folderById(outboxId());
    return folder ? folder->UnreadMails : 0;
}

bool DataModuleOutbox::startSendOnly()
{
    TransferRequest request;
    request.send = true;
    request.receive = false;
    request.previewOnly = false;
    request.previewFirst = false;
    request.showStatus = false;
    return m_dm.StartTransfer(request);
}
