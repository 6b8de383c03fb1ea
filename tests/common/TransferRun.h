#pragma once

// What the tests of whole send/receive runs share: running one worker to its end while
// recording every status it posts, and reading back the files of a folder.

#include "store/DM.h"
#include "mailflow/SendReceiveMail.h"

#include <QFile>
#include <QList>
#include <QMutex>
#include <QStringList>

namespace korvo::test {

struct TransferStatusRecord
{
    int code;
    qint64 value;
    QString text;
};

// Starts the worker and waits for its end; the statuses come from the worker's thread.
inline QList<TransferStatusRecord> runTransfer(TSendReceiveMail &worker)
{
    QMutex mutex;
    QList<TransferStatusRecord> statuses;
    QObject::connect(&worker, &TSendReceiveMail::transferStatus, &worker,
                     [&](int code, qint64 value, const QString &text) {
                         QMutexLocker lock(&mutex);
                         statuses.append({code, value, text});
                     }, Qt::DirectConnection);
    worker.start();
    if (!worker.wait(120000))
        statuses.append({int(TransferStatus::Error), 0, QStringLiteral("the run did not end")});
    return statuses;
}

inline QStringList errorTexts(const QList<TransferStatusRecord> &statuses)
{
    QStringList errors;
    for (const TransferStatusRecord &status : statuses)
        if (TransferStatus(status.code) == TransferStatus::Error)
            errors << status.text;
    return errors;
}

// The message files of a required folder, in the folder's row order.
inline QList<QByteArray> FolderFiles(const TDM1 &dm, RequiredFolderKind kind)
{
    QList<QByteArray> files;
    for (const MailRow &row : dm.folderMessages(dm.requiredFolderId(kind))) {
        QFile file(dm.messageFilePath(row));
        if (file.open(QIODevice::ReadOnly))
            files.append(file.readAll());
    }
    return files;
}

} // namespace korvo::test
