#include "reading/AttachmentZip.h"

#include "reading/AttachmentSafety.h"

#include <zip.h>

#include <memory>

namespace AttachmentZip {

namespace {

struct ZipCloser
{
    void operator()(zip_t *archive) const { zip_discard(archive); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipCloser>;

// Opens the bytes, which must outlive the handle; null with *error set when they are no zip.
ZipHandle open(const QByteArray &bytes, QString *error)
{
    zip_error_t zipError;
    zip_error_init(&zipError);
    zip_source_t *source = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &zipError);
    zip_t *archive = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &zipError) : nullptr;
    if (!archive) {
        if (source)
            zip_source_free(source);
        *error = QStringLiteral("The attachment is no readable zip archive: %1")
                         .arg(QString::fromLocal8Bit(zip_error_strerror(&zipError)));
    }
    zip_error_fini(&zipError);
    return ZipHandle(archive);
}

} // namespace

Listing list(const QByteArray &archive)
{
    Listing listing;
    const ZipHandle zip = open(archive, &listing.error);
    if (!zip)
        return listing;
    const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    if (count > kMaxEntries) {
        listing.error = QStringLiteral("The zip archive holds %1 entries, more than %2: it is not listed.")
                                .arg(count)
                                .arg(kMaxEntries);
        return listing;
    }
    qint64 total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(zip.get(), zip_uint64_t(i), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME)) {
            listing.error = QStringLiteral("The zip archive is damaged.");
            listing.entries.clear();
            return listing;
        }
        Entry entry;
        entry.index = int(i);
        entry.path = QString::fromUtf8(stat.name);
        if (entry.path.endsWith(QLatin1Char('/')))
            continue;
        entry.size = (stat.valid & ZIP_STAT_SIZE) ? qint64(std::min<zip_uint64_t>(stat.size, kMaxTotalBytes + 1)) : 0;
        total += entry.size;
        if (total > kMaxTotalBytes) {
            listing.error = QStringLiteral("The zip archive would unpack to more than %1 MB: it is not listed.")
                                    .arg(kMaxTotalBytes >> 20);
            listing.entries.clear();
            return listing;
        }
        // The base name only: a path inside the archive never chooses where a file goes.
        entry.safeName = AttachmentSafety::safeFileName(entry.path, &entry.refusal);
        listing.entries << entry;
    }
    return listing;
}

QByteArray extract(const QByteArray &archive, int index, QString *error)
{
    QString failure;
    const auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return QByteArray();
    };
    const ZipHandle zip = open(archive, &failure);
    if (!zip)
        return fail(failure);
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (index < 0 || zip_stat_index(zip.get(), zip_uint64_t(index), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE))
        return fail(QStringLiteral("The zip archive is damaged."));
    if (stat.size > zip_uint64_t(kMaxTotalBytes))
        return fail(QStringLiteral("The file in the zip archive is larger than %1 MB.").arg(kMaxTotalBytes >> 20));
    zip_file_t *file = zip_fopen_index(zip.get(), zip_uint64_t(index), 0);
    if (!file)
        return fail(QStringLiteral("The file can not be read from the zip archive: %1")
                            .arg(QString::fromLocal8Bit(zip_strerror(zip.get()))));
    QByteArray content(qsizetype(stat.size), Qt::Uninitialized);
    const zip_int64_t read = stat.size ? zip_fread(file, content.data(), stat.size) : 0;
    // The stated size is the archive's claim; one byte more tells whether it lied. libzip
    // checks the checksum once the whole entry has been read.
    char extra;
    const bool whole = read == zip_int64_t(stat.size) && zip_fread(file, &extra, 1) == 0;
    zip_fclose(file);
    if (!whole)
        return fail(QStringLiteral("The file in the zip archive is damaged."));
    return content;
}

} // namespace AttachmentZip
