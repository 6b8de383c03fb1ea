#pragma once

// Zip archives made for tests with libzip, the way a sender's program would make them.
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QTemporaryDir>

#include <zip.h>

struct ZipFile
{
    QByteArray name;
    QByteArray content;
};

// A zip archive holding the files, made with libzip.
inline QByteArray makeZip(const QList<ZipFile> &files)
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath("a.zip"));
    int code = 0;
    zip_t *archive = zip_open(path.constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive)
        return {};
    for (const ZipFile &file : files) {
        zip_source_t *source = zip_source_buffer(archive, file.content.constData(), zip_uint64_t(file.content.size()), 0);
        if (zip_file_add(archive, file.name.constData(), source, ZIP_FL_ENC_UTF_8) < 0)
            zip_source_free(source);
    }
    if (zip_close(archive) != 0)
        return {};
    QFile zip(dir.filePath("a.zip"));
    return zip.open(QIODevice::ReadOnly) ? zip.readAll() : QByteArray();
}

