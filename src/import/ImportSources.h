#pragma once

#include <QString>
#include <QStringList>

// Where other mail programs on this system keep mail that the import can offer. Each list
// holds only what exists and looks like its kind.
namespace ImportSources {

// True when the file begins with a mailbox's "From " line.
bool beginsLikeMailbox(const QString &file);

// Mailbox files of Thunderbird (and Netscape) profiles: below
// HOME/.thunderbird/*/Mail/ and HOME/.thunderbird/*/ImapMail/, sub folders (".sbd") included.
QStringList thunderbirdMailboxes(const QString &home);

// HOME/mbox, the user's spool file in spoolDirectory, and the mailbox files in HOME/Mail.
QStringList UnixMailboxes(const QString &home, const QString &user, const QString &spoolDirectory);

// HOME/Maildir with its sub folders (".Name" directories) and HOME/Mail when it is a Maildir.
QStringList Maildirs(const QString &home);

} // namespace ImportSources
