#include "compose/DataModuleOutbox.h"

#include "shell/Diverse.h"
#include "shell/KorvoError.h"
#include "store/DM.h"
#include "store/StoreDatabase.h"
#include "store/StoreFiles.h"
#include "store/StoreSchema.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>

int DataModuleOutbox::outboxId() const
{
    return m_dm.requiredFolderId(RequiredFolderKind::Outbox);
}

QString DataModuleOutbox::outboxDirectory()
{
    return m_dm.folderDirectory(outboxId());
}

qint64 DataModuleOutbox::AddOutboxMessage(const QString &filePath, const OutboxEntry &entry)
{
    using StoreSchema::fitText;
    const int outbox = outboxId();
    const QString target = m_dm.folderDirectory(outbox) + m_dm.NewMailFileName(outbox, 0);
    // The finished file takes the reserved name first: a row never names a file that is
    // not complete.
    if (!ReplaceFile(filePath, target)) {
        QFile::remove(target);
        throw KorvoError(QStringLiteral("Mail file error."));
    }
    qint64 id = 0;
    try {
        QSqlDatabase db = m_dm.mailConnection();
        StoreTransaction transaction(db);
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral(
            R"(INSERT INTO "Mails" ("FolderId", "Received", "FromName", "FromAddress", "ToName", "ToAddress", )"
            R"("Subject", "Priority", "Account", "MailFile", "Attachment") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?))"));
        insert.addBindValue(outbox);
        insert.addBindValue(StoreSchema::dateTimeText(QDateTime::currentDateTime()));
        insert.addBindValue(fitText("Mails", "FromName", entry.fromName));
        insert.addBindValue(fitText("Mails", "FromAddress", entry.fromAddress));
        insert.addBindValue(QString());
        insert.addBindValue(fitText("Mails", "ToAddress", JoinWithCommas(entry.to)));
        insert.addBindValue(fitText("Mails", "Subject", entry.subject));
        insert.addBindValue(entry.priority);
        insert.addBindValue(entry.account);
        insert.addBindValue(target.mid(target.lastIndexOf(u'/') + 1));
        insert.addBindValue(entry.attachment);
        if (!insert.exec())
            throw KorvoError(insert.lastError().text());
        id = insert.lastInsertId().toLongLong();
        transaction.commit();
    } catch (...) {
        QFile::remove(target);
        throw;
    }
    m_dm.AdjustUnread(outbox, 1);
    emit m_dm.messageAdded(outbox, id);
    return id;
}

int DataModuleOutbox::OutboxCount()
{
    const auto folder = m_dm.folderById(outboxId());
    return folder ? folder->UnreadMails : 0;
}

bool DataModuleOutbox::StartSendOnly()
{
    TransferRequest request;
    request.send = true;
    request.receive = false;
    request.previewOnly = false;
    request.previewFirst = false;
    request.showStatus = false;
    return m_dm.StartTransfer(request);
}
