#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QFileDevice;
struct zip;

// A ZIP archive written by libzip into an open file, after what the file already holds
// (the entries' offsets count from the start of the file). Each file added is read once,
// when the archive is closed, and its SHA-256 is worked out on that read, so the checksum
// is of the very bytes stored. Progress counts the bytes read; the abort flag stops the
// writing within one block.
class ZipFileTarget
{
public:
    using Progress = std::function<void(qint64 done, qint64 total)>;
    using Finished = std::function<void(qint64 size, const QByteArray &sha256Hex)>;

    ZipFileTarget(QFileDevice &file, qint64 totalBytes, const std::atomic<bool> &abort, Progress progress);
    ~ZipFileTarget();

    void addFolder(const QString &path);
    void addFile(const QString &path, const QString &source, qint64 size, bool executable, Finished finished);
    // An entry whose content is made when it is written: after every entry added before it.
    void addLater(const QString &path, std::function<QByteArray()> content);
    // Writes the archive. False with errorString() on failure or abort.
    bool close();
    QString errorString() const { return m_error; }

    struct Shared;

private:
    void fail(const QString &error);

    std::unique_ptr<Shared> m_shared;
    zip *m_zip = nullptr;
    QString m_error;
};
