/*
 * Lists the message files of a Maildir and turns the flag letters in each file name into
 * MailStatus bits, without opening a message. Messages hands statusOfName the name and whether it
 * came from "new". It does not call isMaildir itself: a missing folder just adds no entries.
 */
#include "import/MaildirReader.h"

#include "store/MailFileName.h"

#include <QDir>
#include <QFileInfo>

namespace Maildir {

bool isMaildir(const QString &directory)
{
    const QDir dir(directory);
    return QFileInfo(dir.filePath(QStringLiteral("cur"))).isDir() && QFileInfo(dir.filePath(QStringLiteral("new"))).isDir();
}

int statusOfName(const QString &fileName, bool inNew)
{
    // The info follows ":2," (or "!2," where a file name may not hold a colon).
    qsizetype info = fileName.lastIndexOf(QLatin1String(":2,"));
    if (info < 0)
        info = fileName.lastIndexOf(QLatin1String("!2,"));
    // "105.a:2,FS" gives "FS": Flag without Unread in "cur", Flag and Unread in "new". A name
    // without info has no flags and so counts as unread.
    const QString flags = info < 0 ? QString() : fileName.mid(info + 3);
    int status = 0;
    if (inNew || !flags.contains(u'S'))
        status |= MailStatus::Unread;
    if (flags.contains(u'F'))
        status |= MailStatus::Flag;
    if (flags.contains(u'R'))
        status |= MailStatus::Reply;
    if (flags.contains(u'P'))
        status |= MailStatus::Forward;
    return status;
}

QList<MaildirEntry> Messages(const QString &directory)
{
    QList<MaildirEntry> entries;
    for (const char *sub : {"cur", "new"}) {
        const QDir dir(QDir(directory).filePath(QLatin1String(sub)));
        const bool inNew = qstrcmp(sub, "new") == 0;
        // Hidden files are a writer's own (".", ".."; some keep index files there).
        for (const QString &name : dir.entryList(QDir::Files, QDir::Name))
            entries.append({dir.filePath(name), statusOfName(name, inNew)});
    }
    return entries;
}

} // namespace Maildir
