// Stores messages into a profile's mail store until it is killed; tst_killsafety kills it
// at random moments.
#include "store/DM.h"
#include "store/MailFileName.h"
#include "store/StoreSchema.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QString profile = QString::fromLocal8Bit(argv[1]);
    TDM1 dm;
    dm.setMailPath(profile + "/Mails");
    dm.setSettingsPath(profile + "/Data");
    dm.Start();
    const int inbox = dm.requiredFolderId(RequiredFolderKind::Inbox);
    const int work = dm.EnsureFolder("Work\\");
    std::puts("started");
    std::fflush(stdout);
    for (int i = 0;; ++i) {
        const QByteArray raw = "Received: KorvoMailAccount Home\r\nFrom: a@example.com\r\nTo: b@example.org\r\n"
                               "Subject: message " + QByteArray::number(i) + "\r\n\r\n" + QByteArray(2000 + i % 5000, 'x');
        if (i % 2) {
            dm.StoreMessage(raw, work, MailStatus::Unread, StoreSchema::NoAccount);
        } else {
            const QString name = dm.NewMailFileName(inbox, MailStatus::Unread);
            const QString path = dm.folderDirectory(inbox) + name;
            QFile tmp(profile + "/Mails/Mail.~tmp");
            tmp.open(QIODevice::WriteOnly);
            tmp.write(raw);
            tmp.close();
            std::rename(QFile::encodeName(tmp.fileName()).constData(), QFile::encodeName(path).constData());
            const ReceiveOutcome o = dm.AddReceivedMessage(path, inbox);
            if (i % 3 == 0)
                dm.ClearStatusBits(o.messageId, MailStatus::Unread);
        }
    }
}
