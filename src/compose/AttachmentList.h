#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class TMIMEMessage;

// One entry of a composer's attachment list. A zip made from several files is one entry
// with a path; its children name the zipped files and their sizes, without a path.
struct AttachmentEntry
{
    QString displayName;
    QString path;
    qint64 size = 0;
    std::vector<AttachmentEntry> children;
};
using AttachmentList = std::vector<AttachmentEntry>;

// ComposeMail/ZipMode.
enum class ZipMode { Never = 0, Always = 1, Ask = 2 };

// The zip dialog's question and the user's answer (ZipMode Ask).
struct ZipQuestion
{
    QStringList files;
    QString presetName;      // for a single file: its name with ".zip" from the first dot
    QStringList existingZips; // display names of the zip entries already in the list
};
struct ZipAnswer
{
    enum class Button { Yes, No, Cancel };
    Button button = Button::Cancel;
    QString zipName; // an existing zip entry's name adds the files to it
};
using ZipDialog = std::function<ZipAnswer(const ZipQuestion &)>;

// Appends an entry for an existing file. Returns the error to show, else empty:
// "Can not find file to attach: \r%s".
QString AddAttachmentFile(AttachmentList &list, const QString &path);

// Adds dropped or chosen files as ZipMode says: a single archive (.zip, .gz, .rar, .lzh)
// as it is; Never: each file as its own entry; Always: one zip named after the first
// file; Ask: as the dialog answers. Returns the errors to show, one per missing file.
// Raises KorvoError when a zip cannot be written.
QStringList AddAttachmentFiles(AttachmentList &list, const QStringList &files, ZipMode mode,
                               const ZipDialog &ask);

// Zips the files into a new temporary file and appends one entry named `zipName` (".zip"
// added when it has no dot) with one child per file. Raises KorvoError when the zip
// cannot be written.
void ZipAttachmentFiles(AttachmentList &list, const QString &zipName, const QStringList &files);

// The zip dialog's preset name for one file: the name up to its first dot, ".zip".
QString zipNameFor(const QString &file);

// Saves every attachment of a decoded message, decoded, to temporary files and appends an
// entry for each. Returns the number added.
int ExtractMessageAttachments(TMIMEMessage &message, AttachmentList &list);
