#pragma once

#include "common/FreshProfile.h"
#include "store/DM.h"
#include "store/FolderPath.h"
#include "store/MailFileName.h"
#include "store/StoreFiles.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTest>

#include <memory>

// Starts the data module on a profile folder, with its databases in Mails/ and Data/ as a new
// profile has them; starting makes both databases and the required folders.
inline void startStore(TDM1 &dm, const QString &profileFolder)
{
    dm.setMailPath(profileFolder + "/Mails/");
    dm.setSettingsPath(profileFolder + "/Data/");
    dm.Start();
}

// A fresh profile with both databases and the required folders.
class StoreFixture
{
    FreshProfile m_profile; // made first, so it outlives the data module

public:
    StoreFixture() { reopen(); }

    ~StoreFixture() { dm.reset(); }

    // Closes the data module (if open) and starts a new one on the same profile.
    void reopen()
    {
        dm.reset();
        dm = std::make_unique<TDM1>();
        startStore(*dm, m_profile.path());
    }

    const FreshProfile &profile() const { return m_profile; }
    QString mailPath() const { return m_profile.path() + "/Mails/"; }
    int folder(RequiredFolderKind kind) const { return dm->requiredFolderId(kind); }
    int inbox() const { return folder(RequiredFolderKind::Inbox); }

    static QByteArray message(const QByteArray &subject, const QByteArray &extraHeaders = {},
                              const QByteArray &to = "Bob <bob@example.org>")
    {
        return "Received: KorvoMailAccount Home\r\n"
               "From: \"Alice Martin\" <alice@example.com>\r\n"
               "To: " + to + "\r\n"
               "Subject: " + subject + "\r\n"
               "Date: Tue, 1 Jul 2003 10:52:37 +0200\r\n" + extraHeaders +
               "\r\nHello.\r\n";
    }

    // Puts a message into the folder the way the send/receive worker does: a download
    // file renamed onto a reserved message file name.
    QString download(int folderId, const QByteArray &raw, int status = MailStatus::Unread)
    {
        const QString directory = dm->folderDirectory(folderId);
        const QString name = dm->NewMailFileName(folderId, status);
        QFile tmp(mailPath() + "Mail.~tmp");
        if (!tmp.open(QIODevice::WriteOnly) || tmp.write(raw) != raw.size())
            return QString();
        tmp.close();
        if (!replaceFile(tmp.fileName(), directory + name))
            return QString();
        return directory + name;
    }

    static QByteArray readFixture(const QString &name)
    {
        QFile f(QStringLiteral(KORVO_TEST_DATA_DIR "/messages/") + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    int tableCount(const QString &sql) const
    {
        QSqlQuery q(dm->mailConnection());
        return q.exec(sql) && q.next() ? q.value(0).toInt() : -1;
    }

    // Every folder's UnreadMails, in the table and in the list, equals the number of its
    // counted message files; every row names an existing file.
    void verifyStore() const
    {
        QSqlQuery q(dm->mailConnection());
        QVERIFY(q.exec("SELECT \"ID\", \"Path\", \"UnreadMails\" FROM \"Folders\""));
        while (q.next()) {
            const int id = q.value(0).toInt();
            const QDir dir(FolderDirectory(dm->mailPath(), q.value(1).toString()));
            int counted = 0;
            for (const QString &name : dir.entryList({"*.kvf"}, QDir::Files))
                if (IsMailFileName(name) && dm->countsAsUnread(id, StatusOfFileName(name)))
                    ++counted;
            QCOMPARE(q.value(2).toInt(), counted);
            const std::optional<TMailFolderData> listed = dm->folderById(id);
            QVERIFY(listed);
            QCOMPARE(listed->UnreadMails, counted);
        }
        QSqlQuery rows(dm->mailConnection());
        QVERIFY(rows.exec("SELECT m.\"MailFile\", f.\"Path\" FROM \"Mails\" m JOIN \"Folders\" f ON f.\"ID\" = m.\"FolderId\""));
        while (rows.next()) {
            const QString file = FolderDirectory(dm->mailPath(), rows.value(1).toString()) + rows.value(0).toString();
            QVERIFY2(QFile::exists(file), qPrintable(file));
        }
    }

    std::unique_ptr<TDM1> dm;
};

// A settings record of the fixture's profile, naming its databases.
inline Settings settingsFor(const StoreFixture &store)
{
    Settings settings = settingsFor(store.profile());
    settings.Database.MailPath = store.mailPath();
    settings.Database.SettingsPath = store.profile().folder() + "Data/";
    return settings;
}
