#pragma once

#include <QList>
#include <QString>

// One message file of a Maildir folder, with the status its flags give it.
struct MaildirEntry
{
    QString path;
    int status = 0;     // MailStatus bits
};

namespace Maildir {

// True when the directory holds the "cur" and "new" folders of a Maildir.
bool isMaildir(const QString &directory);

// The messages of the Maildir, "cur" then "new", each in name order (delivery order for
// the names writers give). "tmp" holds deliveries still being written and is left alone.
QList<MaildirEntry> Messages(const QString &directory);

// The status of a message file name: unread unless its info ("...:2,FRS") carries S (seen);
// F flagged, R replied, P passed on (forwarded). A file in "new" has not been seen.
int statusOfName(const QString &fileName, bool inNew);

} // namespace Maildir
