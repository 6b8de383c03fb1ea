/*
 * Feeds libzip through callbacks in both directions: writeTarget() puts the archive into the
 * caller's open file, while readFileEntry() and readLaterEntry() supply the content of the
 * entries. The add methods only queue entries; their content is read when close() calls
 * zip_close(), which pulls it in and pushes the archive out. Shared carries the abort flag, the
 * byte counts and the target's error between these callbacks, so it has to live as long as the
 * libzip handle. The first error met while opening or adding is kept and makes close() refuse to
 * write.
 */
#include "backup/ZipFileTarget.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileDevice>

#include <cerrno>
#include <memory>

#include <sys/stat.h>
#include <zip.h>

// libzip's callbacks get this as a bare pointer. It refers to the caller's file and abort flag
// without owning them, so both must outlive the ZipFileTarget.
struct ZipFileTarget::Shared
{
    QFileDevice &file;
    qint64 base = 0;       // where the archive starts in the file
    qint64 total = 0;
    qint64 done = 0;
    qint64 reported = -1;
    const std::atomic<bool> &abort;
    Progress progress;
    zip_error_t error;

    // Called for each block read from a file entry. With reported at 1,048,576, progress is next
    // called once done reaches 2,097,152, or earlier if done equals total. The read at the end of
    // a file passes 0 and can repeat the last report.
    void advance(qint64 bytes)
    {
        done += bytes;
        // Every megabyte or so is often enough for a progress bar.
        if (progress && (done - reported >= (1 << 20) || done == total)) {
            reported = done;
            progress(done, total);
        }
    }
};

namespace {

// A callback signals failure with -1, and libzip then fetches the reason through ZIP_SOURCE_ERROR,
// so the code has to be stored first.
zip_int64_t FailWith(zip_error_t *error, int code)
{
    zip_error_set(error, code, 0);
    return -1;
}

// The write side: libzip asks for a fresh archive and writes it through here.
zip_int64_t writeTarget(void *state, void *data, zip_uint64_t length, zip_source_cmd_t command)
{
    auto *shared = static_cast<ZipFileTarget::Shared *>(state);
    QFileDevice &file = shared->file;
    switch (command) {
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                              ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_COMMIT_WRITE,
                                              ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_WRITE, ZIP_SOURCE_SEEK_WRITE,
                                              ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_REMOVE, -1);
    case ZIP_SOURCE_STAT:
        // There is no archive yet: libzip starts a new one when reading it fails with ENOENT.
        zip_error_set(&shared->error, ZIP_ER_READ, ENOENT);
        return -1;
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&shared->error, data, length);
    case ZIP_SOURCE_BEGIN_WRITE:
        shared->base = file.pos();
        return 0;
    case ZIP_SOURCE_WRITE: {
        // A short write, as on a full disk, fails the archive.
        const qint64 written = file.write(static_cast<const char *>(data), qint64(length));
        return written == qint64(length) ? written : FailWith(&shared->error, ZIP_ER_WRITE);
    }
    case ZIP_SOURCE_TELL_WRITE:
        return file.pos();
    case ZIP_SOURCE_SEEK_WRITE: {
        const auto *args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, length, &shared->error);
        if (!args)
            return -1;
        // Positions count from the start of the file: at position 1000, an offset of -200 with
        // SEEK_CUR leads to 800. A result below 0 is refused.
        qint64 to = args->offset;
        if (args->whence == SEEK_CUR)
            to += file.pos();
        else if (args->whence == SEEK_END)
            to += file.size();
        return to >= 0 && file.seek(to) ? 0 : FailWith(&shared->error, ZIP_ER_SEEK);
    }
    case ZIP_SOURCE_COMMIT_WRITE:
        // Pushes out Qt's buffer, so that a late write error still fails the archive. The file
        // stays open for its owner.
        return file.flush() ? 0 : FailWith(&shared->error, ZIP_ER_WRITE);
    // A rollback leaves the bytes already written in the file, which belongs to the caller.
    case ZIP_SOURCE_ROLLBACK_WRITE:
    case ZIP_SOURCE_REMOVE:
    case ZIP_SOURCE_FREE:
    case ZIP_SOURCE_OPEN:
    case ZIP_SOURCE_CLOSE:
        return 0;
    default:
        return FailWith(&shared->error, ZIP_ER_OPNOTSUPP);
    }
}

// One file read as libzip stores it, hashed on the way. The file and the hash exist only
// while libzip reads the entry: a backup adds every message before it writes any, and
// their weight in memory would add up.
struct FileEntrySource
{
    ZipFileTarget::Shared *shared;
    QString path;
    // Announced to libzip before the read; finished gets the count actually read.
    qint64 expectedSize;
    qint64 read = 0;
    std::unique_ptr<QFile> file;
    std::unique_ptr<QCryptographicHash> hash;
    ZipFileTarget::Finished finished;
    zip_error_t error;
};

zip_int64_t readFileEntry(void *state, void *data, zip_uint64_t length, zip_source_cmd_t command)
{
    auto *source = static_cast<FileEntrySource *>(state);
    switch (command) {
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    case ZIP_SOURCE_OPEN:
        // Count and hash start afresh, so reopening an entry does not mix two reads into one
        // checksum.
        source->read = 0;
        source->hash = std::make_unique<QCryptographicHash>(QCryptographicHash::Sha256);
        source->file = std::make_unique<QFile>(source->path);
        return source->file->open(QIODevice::ReadOnly) ? 0 : FailWith(&source->error, ZIP_ER_OPEN);
    case ZIP_SOURCE_READ: {
        // Checked before each block, so an abort also ends the reading of a large file midway.
        if (source->shared->abort)
            return FailWith(&source->error, ZIP_ER_CANCELLED);
        if (!source->file)
            return FailWith(&source->error, ZIP_ER_INTERNAL);
        const qint64 n = source->file->read(static_cast<char *>(data), qint64(length));
        if (n < 0)
            return FailWith(&source->error, ZIP_ER_READ);
        // Hashes the very buffer libzip goes on to compress. At the end of the file n is 0, which
        // adds nothing and tells libzip to stop.
        source->hash->addData(QByteArrayView(static_cast<const char *>(data), n));
        source->read += n;
        source->shared->advance(n);
        return n;
    }
    case ZIP_SOURCE_CLOSE:
        // After a read that was cut short this passes on a partial size and hash, so the values
        // count only if close() succeeds. Resetting hash below keeps a second close from reporting
        // again.
        if (source->finished && source->hash)
            source->finished(source->read, source->hash->result().toHex());
        source->file.reset();
        source->hash.reset();
        return 0;
    case ZIP_SOURCE_STAT: {
        auto *st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &source->error);
        if (!st)
            return -1;
        zip_stat_init(st);
        st->size = zip_uint64_t(source->expectedSize);
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&source->error, data, length);
    // The last call for this source: the state allocated in addFile() goes here and must not be
    // used afterwards.
    case ZIP_SOURCE_FREE:
        zip_error_fini(&source->error);
        delete source;
        return 0;
    default:
        return FailWith(&source->error, ZIP_ER_OPNOTSUPP);
    }
}

// Content made when libzip opens the entry.
struct LaterEntrySource
{
    std::function<QByteArray()> make;
    QByteArray content;
    qint64 offset = 0;
    zip_error_t error;
};

zip_int64_t readLaterEntry(void *state, void *data, zip_uint64_t length, zip_source_cmd_t command)
{
    auto *source = static_cast<LaterEntrySource *>(state);
    switch (command) {
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    case ZIP_SOURCE_OPEN:
        // Runs inside close(), when the entries written before have already reported size and
        // checksum, so the content can include them.
        source->content = source->make();
        source->offset = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        // For 10,000 bytes read in blocks of 8192, n is 8192, then 1808, then 0 for the end.
        const qint64 n = std::min<qint64>(qint64(length), source->content.size() - source->offset);
        memcpy(data, source->content.constData() + source->offset, size_t(n));
        source->offset += n;
        return n;
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto *st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &source->error);
        if (!st)
            return -1;
        // No size is given, since the content is only made on opening.
        zip_stat_init(st);
        return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&source->error, data, length);
    case ZIP_SOURCE_FREE:
        zip_error_fini(&source->error);
        delete source;
        return 0;
    default:
        return FailWith(&source->error, ZIP_ER_OPNOTSUPP);
    }
}

// libzip polls this during zip_close() and stops on 1, which covers the stretches where no file
// entry is being read.
int cancelWhenAborted(zip_t *, void *state)
{
    return static_cast<ZipFileTarget::Shared *>(state)->abort.load() ? 1 : 0;
}

// The Unix mode sits in the upper 16 bits of the external attributes: a plain file's 0100600 is
// 0x8180 and becomes 0x81800000. Group and others get no rights.
zip_uint32_t unixAttributes(bool folder, bool executable)
{
    const zip_uint32_t mode = folder ? (S_IFDIR | 0700) : (S_IFREG | (executable ? 0700 : 0600));
    return mode << 16;
}

} // namespace

// On failure m_zip stays null and m_error holds the reason: the add methods then do nothing and
// close() returns false, so a caller can check once at the end.
ZipFileTarget::ZipFileTarget(QFileDevice &file, qint64 totalBytes, const std::atomic<bool> &abort, Progress progress)
    : m_shared(new Shared{file, 0, totalBytes, 0, -1, abort, std::move(progress), {}})
{
    zip_error_init(&m_shared->error);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *target = zip_source_function_create(writeTarget, m_shared.get(), &error);
    if (target)
        m_zip = zip_open_from_source(target, ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!m_zip) {
        m_error = QString::fromUtf8(zip_error_strerror(&error));
        // libzip takes over the source only when opening succeeds.
        if (target)
            zip_source_free(target);
    } else {
        zip_register_cancel_callback_with_state(m_zip, cancelWhenAborted, nullptr, m_shared.get());
    }
    zip_error_fini(&error);
}

// Discarding frees the queued entries and the target through their callbacks, so it must come
// before Shared's error is released.
ZipFileTarget::~ZipFileTarget()
{
    if (m_zip)
        zip_discard(m_zip);
    zip_error_fini(&m_shared->error);
}

// Keeps the first error, as later ones may only follow from it.
void ZipFileTarget::fail(const QString &error)
{
    if (m_error.isEmpty())
        m_error = error;
}

void ZipFileTarget::addFolder(const QString &path)
{
    if (!m_zip)
        return;
    const zip_int64_t index = zip_dir_add(m_zip, path.toUtf8().constData(), ZIP_FL_ENC_UTF_8);
    if (index < 0)
        return fail(QString::fromUtf8(zip_strerror(m_zip)));
    zip_file_set_external_attributes(m_zip, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, unixAttributes(true, false));
}

void ZipFileTarget::addFile(const QString &path, const QString &source, qint64 size, bool executable, Finished finished)
{
    if (!m_zip)
        return;
    auto *state = new FileEntrySource{m_shared.get(), source, size, 0, nullptr, nullptr, std::move(finished), {}};
    zip_error_init(&state->error);
    zip_source_t *entry = zip_source_function(m_zip, readFileEntry, state);
    if (!entry) {
        // Without a source nothing would send ZIP_SOURCE_FREE, so the state is deleted by hand.
        zip_error_fini(&state->error);
        delete state;
        return fail(QString::fromUtf8(zip_strerror(m_zip)));
    }
    const zip_int64_t index = zip_file_add(m_zip, path.toUtf8().constData(), entry, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        // The source owns state by now and deletes it when freed. After a successful
        // zip_file_add() the archive owns both.
        zip_source_free(entry);
        return fail(QString::fromUtf8(zip_strerror(m_zip)));
    }
    zip_file_set_external_attributes(m_zip, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, unixAttributes(false, executable));
    // The fastest deflate level: mail text packs nearly as well, at several times the speed.
    zip_set_file_compression(m_zip, zip_uint64_t(index), ZIP_CM_DEFLATE, 1);
}

// Ownership passes on as in addFile(). These bytes do not count towards progress.
void ZipFileTarget::addLater(const QString &path, std::function<QByteArray()> content)
{
    if (!m_zip)
        return;
    auto *state = new LaterEntrySource{std::move(content), {}, 0, {}};
    zip_error_init(&state->error);
    zip_source_t *entry = zip_source_function(m_zip, readLaterEntry, state);
    if (!entry) {
        zip_error_fini(&state->error);
        delete state;
        return fail(QString::fromUtf8(zip_strerror(m_zip)));
    }
    const zip_int64_t index = zip_file_add(m_zip, path.toUtf8().constData(), entry, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(entry);
        return fail(QString::fromUtf8(zip_strerror(m_zip)));
    }
    zip_file_set_external_attributes(m_zip, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, unixAttributes(false, false));
}

// One failed add is enough to refuse the whole archive. A second call after success also returns
// false, with errorString() empty.
bool ZipFileTarget::close()
{
    if (!m_zip || !m_error.isEmpty())
        return false;
    if (zip_close(m_zip) != 0) {
        fail(m_shared->abort ? QStringLiteral("Backup was aborted") : QString::fromUtf8(zip_strerror(m_zip)));
        return false;
    }
    // zip_close() has freed the handle, so the destructor must not discard it. After a failure it
    // stays set and is discarded there.
    m_zip = nullptr;
    return true;
}
