#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The files inside a zip attachment, read from the decoded attachment in memory through
// libzip. The archive comes from the sender: its entry names are shown as text and saved
// only under AttachmentSafety's names, and an archive that would unpack to more than the
// caps is not listed at all (a zip bomb offers nothing to open).
namespace AttachmentZip {

inline constexpr int kMaxEntries = 10000;
// What all entries together may unpack to, and so also any one of them.
inline constexpr qint64 kMaxTotalBytes = qint64(1) << 30;

struct Entry
{
    int index = 0;          // libzip's index in the archive
    QString path;           // the name inside the archive, as it is written there
    QString safeName;       // the base name to save it under; empty when refused
    QString refusal;        // why the name was refused
    qint64 size = 0;        // uncompressed, as the archive states it
};

struct Listing
{
    QList<Entry> entries;   // files only, in archive order
    QString error;          // not a zip, damaged, or beyond the caps; no entries then
};

Listing list(const QByteArray &archive);
// The entry's content, checked against the size the archive states and its checksum;
// empty with *error set when it cannot be read whole (damaged, encrypted, beyond the caps).
QByteArray extract(const QByteArray &archive, int index, QString *error);

} // namespace AttachmentZip
