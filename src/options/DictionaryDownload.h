#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>

#include <atomic>
#include <functional>

// Spell-check dictionaries: hunspell's pair "<name>.dic" and "<name>.aff", found in the
// profile's own folder (downloaded ones) or in the system's.
QString profileDictionaryFolder(const QString &profileFolder);
bool dictionaryPresent(int language, const QString &profileFolder,
                       const QString &systemFolder = QStringLiteral("/usr/share/hunspell"));

// Web/HomeUrl + "/dict_" + name + ".zip".
QString dictionaryUrl(const QString &homeUrl, const QString &dictionaryName);

struct DictionaryDownloadRequest
{
    QString url;                    // https only
    QString dictionaryName;         // "en_US": the archive's first entry is "en_US.dic"
    QString targetFolder;           // where the two files are put
    QList<QSslCertificate> extraCaCertificates;
    qint64 maxBytes = 64 * 1024 * 1024;   // the archive, and each file unpacked from it
    int timeoutMs = 30000;
    const std::atomic<bool> *cancel = nullptr;
    // Bytes received so far and the size the server announced (0 when it did not).
    std::function<void(qint64 received, qint64 total)> progress;
};

// Downloads the archive (certificate and host name checked), takes "<name>.dic" (which
// must be its first entry) and "<name>.aff" out of it, and puts each into the target
// folder through a temporary file renamed into place. Nothing is written unless the whole
// archive was received and holds both files. Returns the error, empty on success. Any thread.
QString downloadDictionary(const DictionaryDownloadRequest &request);
