#include "compose/AttachmentList.h"

#include "reading/MIMEMessage.h"
#include "shell/Diverse.h"
#include "shell/KorvoError.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <zip.h>

namespace {

const QString TempPrefix = QStringLiteral("Korvo");

QString missingFileError(const QString &path)
{
    return QStringLiteral("Can not find file to attach: \r%1").arg(path);
}

[[noreturn]] void zipFailed(const QString &zipPath, const QString &reason)
{
    throw KorvoError(QStringLiteral("Can not create ZIP archive %1: %2").arg(zipPath, reason));
}

bool isArchive(const QString &file)
{
    const QString suffix = QFileInfo(file).suffix().toUpper();
    return suffix == u"ZIP" || suffix == u"GZ" || suffix == u"RAR" || suffix == u"LZH";
}

// A name not yet used inside the zip: "a.txt", then "a (2).txt", ...
QByteArray freeEntryName(zip_t *archive, const QString &fileName)
{
    const QFileInfo info(fileName);
    const QString suffix = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
    const QString base = suffix.isEmpty() ? fileName : fileName.left(fileName.size() - suffix.size());
    QByteArray name = fileName.toUtf8();
    for (int n = 2; zip_name_locate(archive, name.constData(), ZIP_FL_ENC_UTF_8) >= 0; ++n)
        name = QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(suffix).toUtf8();
    return name;
}

// Writes the files into the zip (a new one unless `append`) and returns one child entry
// per file. The files are read when the zip is closed, one at a time.
std::vector<AttachmentEntry> writeZip(const QString &zipPath, const QStringList &files, bool append)
{
    int code = 0;
    const QByteArray nativePath = QFile::encodeName(zipPath);
    zip_t *archive = zip_open(nativePath.constData(), append ? 0 : ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const QString reason = QString::fromLocal8Bit(zip_error_strerror(&error));
        zip_error_fini(&error);
        zipFailed(zipPath, reason);
    }
    std::vector<AttachmentEntry> children;
    for (const QString &file : files) {
        const QFileInfo info(file);
        zip_source_t *source = zip_source_file(archive, QFile::encodeName(file).constData(), 0, -1);
        const QByteArray name = freeEntryName(archive, info.fileName());
        if (!source || zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8) < 0) {
            if (source)
                zip_source_free(source);
            const QString reason = QString::fromLocal8Bit(zip_strerror(archive));
            zip_discard(archive);
            zipFailed(zipPath, reason);
        }
        children.push_back({QString::fromUtf8(name), QString(), info.size(), {}});
    }
    if (zip_close(archive) < 0) {
        const QString reason = QString::fromLocal8Bit(zip_strerror(archive));
        zip_discard(archive);
        zipFailed(zipPath, reason);
    }
    return children;
}

QStringList ExistingFiles(const QStringList &files, QStringList &errors)
{
    QStringList existing;
    for (const QString &file : files) {
        if (QFileInfo(file).isFile())
            existing << file;
        else
            errors << missingFileError(file);
    }
    return existing;
}

void addToZip(AttachmentEntry &zipEntry, const QStringList &files)
{
    for (AttachmentEntry &child : writeZip(zipEntry.path, files, true))
        zipEntry.children.push_back(std::move(child));
    zipEntry.size = QFileInfo(zipEntry.path).size();
}

// A received file name is only a name: no folders, no control characters.
QString safeFileName(const QString &name)
{
    QString base = name.mid(qMax(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\')) + 1);
    base.removeIf([](QChar c) { return c.unicode() < 32 || c.unicode() == 127; });
    base = base.trimmed();
    if (base.isEmpty() || base == u"." || base == u"..")
        return QStringLiteral("attachment");
    return base;
}

QString tempExtension(const QString &name)
{
    const QString suffix = QFileInfo(name).suffix();
    for (QChar c : suffix) {
        if (c.unicode() > 127 || !c.isLetterOrNumber())
            return {};
    }
    return suffix.size() <= 10 ? suffix : QString();
}

} // namespace

QString AddAttachmentFile(AttachmentList &list, const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return missingFileError(path);
    list.push_back({info.fileName(), info.absoluteFilePath(), info.size(), {}});
    return {};
}

QStringList AddAttachmentFiles(AttachmentList &list, const QStringList &files, ZipMode mode,
                               const ZipDialog &ask)
{
    QStringList errors;
    const auto addEach = [&](const QStringList &paths) {
        for (const QString &path : paths) {
            const QString error = AddAttachmentFile(list, path);
            if (!error.isEmpty())
                errors << error;
        }
    };
    if ((files.size() == 1 && isArchive(files.first())) || mode == ZipMode::Never) {
        addEach(files);
        return errors;
    }
    const QStringList existing = ExistingFiles(files, errors);
    if (existing.isEmpty())
        return errors;
    const QString preset = existing.size() == 1 ? zipNameFor(existing.first()) : QString();
    if (mode == ZipMode::Always) {
        ZipAttachmentFiles(list, preset.isEmpty() ? QStringLiteral("Attachments.zip") : preset, existing);
        return errors;
    }

    ZipQuestion question{existing, preset, {}};
    // Only zips made here are offered: a zip the user attached is their own file.
    for (const AttachmentEntry &entry : list) {
        if (!entry.children.empty())
            question.existingZips << entry.displayName;
    }
    const ZipAnswer answer = ask(question);
    switch (answer.button) {
    case ZipAnswer::Button::Cancel:
        break;
    case ZipAnswer::Button::No:
        addEach(existing);
        break;
    case ZipAnswer::Button::Yes: {
        const QString name = answer.zipName.trimmed();
        if (name.isEmpty()) {
            errors << QStringLiteral("Filename is missing");
            break;
        }
        const auto zip = std::find_if(list.begin(), list.end(), [&](const AttachmentEntry &entry) {
            return !entry.children.empty() && entry.displayName == name;
        });
        if (zip != list.end())
            addToZip(*zip, existing);
        else
            ZipAttachmentFiles(list, name, existing);
        break;
    }
    }
    return errors;
}

void ZipAttachmentFiles(AttachmentList &list, const QString &zipName, const QStringList &files)
{
    const QString path = NewTempFileName(TempPrefix, QStringLiteral("zip"));
    if (path.isEmpty())
        zipFailed(zipName, QStringLiteral("no temporary file"));
    AttachmentEntry entry;
    entry.displayName = zipName.contains(u'.') ? zipName : zipName + QStringLiteral(".zip");
    entry.path = path;
    try {
        entry.children = writeZip(path, files, false);
    } catch (const KorvoError &) {
        QFile::remove(path);
        throw;
    }
    entry.size = QFileInfo(path).size();
    list.push_back(std::move(entry));
}

QString zipNameFor(const QString &file)
{
    const QString name = QFileInfo(file).fileName();
    const qsizetype dot = name.indexOf(u'.');
    return (dot > 0 ? name.left(dot) : name) + QStringLiteral(".zip");
}

int ExtractMessageAttachments(TMIMEMessage &message, AttachmentList &list)
{
    int added = 0;
    for (const TMailPart *part : message.attachments(true)) {
        const QString name = safeFileName(part->fileName().isEmpty() ? part->name() : part->fileName());
        const QString path = NewTempFileName(TempPrefix, tempExtension(name));
        if (path.isEmpty())
            continue;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            continue;
        part->DecodeToStream(file);
        file.close();
        const QFileInfo info(path);
        if (info.exists()) {
            list.push_back({name, path, info.size(), {}});
            ++added;
        }
    }
    return added;
}
