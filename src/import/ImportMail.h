#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <optional>

class TDM1;

enum class ImportKind { Raw, Mbox, Mboxo, Mboxrd, Mboxcl2, Maildir, Dbx };

// The kind's name as the command line writes it: raw, mbox (the mailbox kind is detected),
// mboxo, mboxrd, mboxcl2, maildir, dbx.
std::optional<ImportKind> importKindFromName(const QString &name);
QString importKindName(ImportKind kind);

struct ImportProgress
{
    qint64 done = 0;        // bytes of a mailbox, files of a directory, messages of a .dbx file
    qint64 total = 0;       // 0 when not known beforehand
    int imported = 0;
};
using ImportProgressCallback = std::function<void(const ImportProgress &)>;

struct ImportResult
{
    int imported = 0;
    int skipped = 0;        // messages found but not stored
    bool cancelled = false;
    QString error;          // why the import could not start or stopped; empty when it ran through
    QStringList problems;   // one line for each file or message passed over
    QStringList folders;    // stored paths of the folders that were filled
};

// importMail: brings the mail of one source into the mail store. It needs no display: the
// import window runs it on a worker thread, and `korvomail --import KIND PATH --folder NAME`
// calls it directly.
//
//   kind        raw: PATH is a message file, or a directory whose every file is one message;
//               mbox, mboxo, mboxrd, mboxcl2: PATH is a Unix mailbox file (mbox detects the kind);
//               maildir: PATH is a Maildir directory ("cur" and "new"), its flags give each
//               message's read, flagged, replied and forwarded status;
//               dbx: PATH is an Outlook Express folder file.
//   folderName  the destination as the folder chooser writes it ("Archive" or "Archive\2003"),
//               created when it does not exist; empty: a folder named after the source (the file
//               name up to its first ".", the Maildir's directory name). The Outbox and Search
//               result are refused: mail put there would be sent, or is only a link.
//   progress    called on the calling thread after each batch of messages is stored.
//   cancel      polled between messages; a cancelled import keeps what it stored.
//
// Messages are stored in batches through TDM1::storeMessages, without account, read (but for
// Maildir flags), without duplicate check, rules or spam check. An Outlook .msg file is
// reported as not importable. Call it on any thread while the data module lives; it throws
// nothing: every failure is in the result.
ImportResult importMail(TDM1 &dm, ImportKind kind, const QString &path, const QString &folderName,
                        const ImportProgressCallback &progress = {}, const std::atomic<bool> *cancel = nullptr);

// Message files, each one message, into one folder (the raw files of the import window).
ImportResult importMessageFiles(TDM1 &dm, const QStringList &files, const QString &folderName,
                                const ImportProgressCallback &progress = {}, const std::atomic<bool> *cancel = nullptr);

// The stored folder path ("A\B\") for a destination typed or chosen by the user ("A\B");
// empty when a level is empty, ".", "..", or holds "/" or a control character.
QString destinationFolderPath(const QString &folderName);

// The folder name a source gives when "the same folder names" are chosen: a file's name up
// to its first "."; a Maildir's directory name, Maildir++ sub folders (".A.B") as levels
// ("A\B"), the top Maildir itself as "Inbox". Empty when the name gives no valid folder.
QString sourceFolderName(ImportKind kind, const QString &path);

// How many messages importMail (dbx) would store from an Outlook Express folder file: every
// message the reader hands on, whether or not its record carries the flag entry; -1 when
// the file is not a folder file. The import window lists the files with at least one.
int folderFileMessageCount(const QString &path);

// True for the compound-file signature that Outlook's .msg files begin with.
bool isOutlookMessageFile(const QByteArray &head);
