/*
 * Looks in fixed places below a home directory, and in a spool directory, for mail the import can
 * offer, and returns paths only. A candidate is kept after a look at its first five bytes (mailbox
 * files) or at its folders (Maildirs). The functions share no state, and a place that does not
 * exist adds nothing to the list instead of failing.
 */
#include "import/ImportSources.h"

#include "import/MaildirReader.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace ImportSources {

bool beginsLikeMailbox(const QString &file)
{
    QFile f(file);
    // isFile is tested before open, so a directory or a named pipe is never opened; opening a pipe
    // could block. An empty file fails the comparison.
    return QFileInfo(file).isFile() && f.open(QIODevice::ReadOnly) && f.read(5) == "From ";
}

QStringList thunderbirdMailboxes(const QString &home)
{
    QStringList found;
    const QDir profiles(QDir(home).filePath(QStringLiteral(".thunderbird")));
    for (const QString &profile : profiles.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        for (const char *store : {"Mail", "ImapMail"}) {
            const QString top = profiles.filePath(profile + '/' + QLatin1String(store));
            if (!QFileInfo(top).isDir())
                continue;
            QStringList files;
            QDirIterator it(top, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString file = it.next();
                // The summary files beside each mailbox (".msf") are the program's own index.
                if (!file.endsWith(QLatin1String(".msf")) && beginsLikeMailbox(file))
                    files << file;
            }
            // The iterator promises no order. Sorting each store by itself keeps a profile's Mail
            // files ahead of its ImapMail files.
            files.sort();
            found << files;
        }
    }
    return found;
}

QStringList UnixMailboxes(const QString &home, const QString &user, const QString &spoolDirectory)
{
    QStringList found;
    const QDir homeDir(home);
    if (beginsLikeMailbox(homeDir.filePath(QStringLiteral("mbox"))))
        found << homeDir.filePath(QStringLiteral("mbox"));
    // With an empty user the path would be the spool directory itself.
    if (!user.isEmpty() && beginsLikeMailbox(QDir(spoolDirectory).filePath(user)))
        found << QDir(spoolDirectory).filePath(user);
    const QDir mail(homeDir.filePath(QStringLiteral("Mail")));
    for (const QString &name : mail.entryList(QDir::Files, QDir::Name)) {
        if (beginsLikeMailbox(mail.filePath(name)))
            found << mail.filePath(name);
    }
    return found;
}

QStringList Maildirs(const QString &home)
{
    QStringList found;
    const QDir maildir(QDir(home).filePath(QStringLiteral("Maildir")));
    if (Maildir::isMaildir(maildir.path())) {
        found << maildir.path();
        // Sub folder names begin with a dot, so without QDir::Hidden they would not be listed.
        for (const QString &name : maildir.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
            if (name.startsWith(u'.') && Maildir::isMaildir(maildir.filePath(name)))
                found << maildir.filePath(name);
        }
    }
    const QString mail = QDir(home).filePath(QStringLiteral("Mail"));
    if (Maildir::isMaildir(mail))
        found << mail;
    return found;
}

} // namespace ImportSources
