/*
 * Finds hunspell dictionaries on disk and fetches missing ones as ZIP archives. The download is
 * held in memory: the HTTP client writes into a growing buffer that reports progress, libzip reads
 * the archive straight from that buffer, and the two unpacked files are written last, once both
 * are known to be complete. A failure returns its text at once, so the steps after it do not run.
 */
#include "options/DictionaryDownload.h"

#include "rules/Language.h"
#include "transport/HttpClient.h"
#include "transport/HttpUrl.h"
#include "transport/MailConnection.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <zip.h>

#include <memory>

namespace {

// The download's sink: keeps the bytes and reports each block.
class CountingBuffer : public QIODevice
{
public:
    // Both arguments are kept by reference, so the client and the request's progress function must
    // outlive the buffer. It opens itself, as a QIODevice refuses writes until it is open.
    CountingBuffer(const HttpClient &client, const std::function<void(qint64, qint64)> &progress)
        : m_client(client), m_progress(progress)
    {
        open(QIODevice::WriteOnly);
    }
    const QByteArray &data() const { return m_data; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        m_data.append(data, size);
        if (m_progress) {
            // The announced size is looked up for each block because the buffer is built before
            // the request runs, when there is no response yet; without a readable number the total
            // is 0.
            const std::optional<qint64> total = parseReplyNumber(m_client.response().headers.value("Content-Length"));
            m_progress(m_data.size(), total.value_or(0));
        }
        return size;
    }

private:
    const HttpClient &m_client;
    const std::function<void(qint64, qint64)> &m_progress;
    QByteArray m_data;
};

// Discarding is enough for an archive opened read-only, as there is nothing to write back;
// zip_discard also frees the source the archive has taken over.
struct ZipCloser
{
    void operator()(zip_t *archive) const { zip_discard(archive); }
};

// One entry of the archive, unpacked; false when it is missing, damaged or too big.
bool readEntry(zip_t *archive, zip_int64_t index, qint64 maxBytes, QByteArray *out)
{
    zip_stat_t stat;
    zip_stat_init(&stat);
    // The size is checked before the buffer is made, so an entry claiming more than maxBytes costs
    // no memory.
    if (zip_stat_index(archive, zip_uint64_t(index), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)
        || stat.size > zip_uint64_t(maxBytes))
        return false;
    zip_file_t *file = zip_fopen_index(archive, zip_uint64_t(index), 0);
    if (!file)
        return false;
    out->resize(qsizetype(stat.size));
    const zip_int64_t read = stat.size ? zip_fread(file, out->data(), stat.size) : 0;
    // The stored size is the archive's claim; one more byte tells whether it lied.
    char extra;
    const bool whole = read == zip_int64_t(stat.size) && zip_fread(file, &extra, 1) == 0;
    zip_fclose(file);
    return whole;
}

bool writeInto(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

} // namespace

QString profileDictionaryFolder(const QString &profileFolder)
{
    return QDir(profileFolder).filePath(QStringLiteral("Dictionaries"));
}

bool dictionaryPresent(int language, const QString &profileFolder, const QString &systemFolder)
{
    const QString name = languageDictionary(language);
    if (name.isEmpty())
        return false;
    // Both files must lie in the same folder: a .dic in the profile and an .aff in the system
    // folder do not count as a pair.
    for (const QString &folder : {profileDictionaryFolder(profileFolder), systemFolder}) {
        const QDir dir(folder);
        if (QFile::exists(dir.filePath(name + QStringLiteral(".dic"))) && QFile::exists(dir.filePath(name + QStringLiteral(".aff"))))
            return true;
    }
    return false;
}

QString dictionaryUrl(const QString &homeUrl, const QString &dictionaryName)
{
    // Trailing slashes go first, so a home address ending in "/" or "//" still yields a single
    // slash before "dict_".
    QString base = homeUrl.trimmed();
    while (base.endsWith(u'/'))
        base.chop(1);
    return base + QStringLiteral("/dict_") + dictionaryName + QStringLiteral(".zip");
}

QString downloadDictionary(const DictionaryDownloadRequest &request)
{
    const HttpUrl url = parseHttpUrl(request.url);
    if (url.host.isEmpty() || !url.isHttps())
        return QStringLiteral("Dictionaries are only downloaded over https: %1").arg(request.url);

    ConnectionSettings base;
    base.extraCaCertificates = request.extraCaCertificates;
    base.timeoutMs = request.timeoutMs;
    HttpClient client(base);
    client.connection().setAbortFlag(request.cancel);
    client.setMaxBodySize(request.maxBytes);
    client.setUrl(url);
    CountingBuffer body(client, request.progress);
    if (!client.execute(&body))
        return client.errorText();
    if (client.statusCode() != 200)
        return QStringLiteral("The server answered %1.").arg(client.statusCode());
    // A cancel that arrives after the last byte is still honoured here, before anything is
    // unpacked or written.
    if (request.cancel && request.cancel->load())
        return QStringLiteral("Aborted");

    zip_error_t error;
    zip_error_init(&error);
    // The 0 leaves the bytes with body: libzip reads them in place, so body must stay alive and
    // unchanged while the archive is in use. Being declared earlier, it is destroyed later.
    zip_source_t *source = zip_source_buffer_create(body.data().constData(), zip_uint64_t(body.data().size()), 0, &error);
    std::unique_ptr<zip_t, ZipCloser> archive(source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error)
                                                     : nullptr);
    if (!archive) {
        // Only a successful open takes over the source, so here it is still ours to free.
        if (source)
            zip_source_free(source);
        const QString reason = QString::fromLocal8Bit(zip_error_strerror(&error));
        zip_error_fini(&error);
        return QStringLiteral("The download is no ZIP archive: %1").arg(reason);
    }
    zip_error_fini(&error);

    const QByteArray dicName = (request.dictionaryName + QStringLiteral(".dic")).toUtf8();
    const QByteArray affName = (request.dictionaryName + QStringLiteral(".aff")).toUtf8();
    const char *first = zip_get_num_entries(archive.get(), 0) > 0 ? zip_get_name(archive.get(), 0, ZIP_FL_ENC_RAW) : nullptr;
    if (!first || dicName != first)
        return QStringLiteral("The archive's first entry is not %1.").arg(QString::fromUtf8(dicName));
    const zip_int64_t affIndex = zip_name_locate(archive.get(), affName.constData(), ZIP_FL_ENC_RAW);
    QByteArray dic;
    QByteArray aff;
    if (affIndex < 0 || !readEntry(archive.get(), 0, request.maxBytes, &dic)
        || !readEntry(archive.get(), affIndex, request.maxBytes, &aff))
        return QStringLiteral("The archive does not hold %1 and %2 whole.")
                .arg(QString::fromUtf8(dicName), QString::fromUtf8(affName));

    // The names are ours, never the archive's, so nothing lands outside the folder.
    const QDir target(request.targetFolder);
    if (!QDir().mkpath(target.path()))
        return QStringLiteral("Can not create folder %1").arg(target.path());
    // The affix file goes first: a .dic without its .aff is never taken for a dictionary.
    if (!writeInto(target.filePath(QString::fromUtf8(affName)), aff)
        || !writeInto(target.filePath(QString::fromUtf8(dicName)), dic))
        return QStringLiteral("Can not write the dictionary into %1").arg(target.path());
    return {};
}
