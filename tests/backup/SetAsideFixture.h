#pragma once

// A mail store that gained files since its backup, and the checks that a restore over it
// leaves exactly the backup's mail and moves the rest, unchanged, into one folder.

#include "backup/BackupManifest.h"
#include "backup/BackupReader.h"
#include "store/DM.h"
#include "store/RebuildDb.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QTest>

namespace SetAsideFixture {

// Below `mails` (ending in "/"): a message file without a row in a folder the backup has,
// one in a folder of its own, and an empty folder. Returns each file's relative path and
// bytes.
inline QMap<QString, QByteArray> addExtras(const QString &mails)
{
    const QMap<QString, QByteArray> files{
        {QStringLiteral("Inbox/0000001F.kvf"), QByteArray("Subject: stray\r\n\r\nno row for me\r\n")},
        {QStringLiteral("Later folder/00000001.kvf"), QByteArray("Subject: later\r\n\r\n\x01\xff binary\r\n", 28)},
    };
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        QDir().mkpath(QFileInfo(mails + it.key()).path());
        QFile f(mails + it.key());
        if (!f.open(QIODevice::WriteOnly) || f.write(it.value()) != it.value().size())
            qFatal("cannot write %s", qPrintable(f.fileName()));
    }
    QDir().mkpath(mails + QStringLiteral("Empty later/Inner"));
    return files;
}

// Every file and folder below `folder`, relative, folders ending in "/"; the database's
// own files left out.
inline QStringList entriesBelow(const QString &folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString relative = it.next().mid(folder.size());
        if (!relative.startsWith(QLatin1String("Mail.db")))
            entries << relative + (it.fileInfo().isDir() ? QStringLiteral("/") : QString());
    }
    entries.sort();
    return entries;
}

// What the backup holds below its e-mail folder, relative as entriesBelow gives it.
inline QStringList mailEntriesOf(const QString &archive)
{
    BackupReader reader;
    reader.open(archive);
    const QString prefix = reader.manifest().bits == 1 ? QString() : QStringLiteral("Mails/");
    QStringList entries;
    for (const BackupManifest::Entry &e : reader.manifest().entries)
        if (e.part == BackupManifest::Part::Mails && !e.path.mid(prefix.size()).startsWith(QLatin1String("Mail.db")))
            entries << e.path.mid(prefix.size());
    entries.sort();
    return entries;
}

// After a restore of `archive` over the store at `mails` which addExtras gave `extras`:
// the mail folders are the backup's, a rebuild finds only the backup's messages, and the
// extras are, byte for byte, in the one set-aside folder found in `besideIn`.
inline void Verify(const QString &archive, const QString &mails, const QString &settingsPath, const QString &besideIn,
                   const QMap<QString, QByteArray> &extras)
{
    const QStringList held = mailEntriesOf(archive);
    QCOMPARE(entriesBelow(mails), held);

    const QStringList asides = QDir(besideIn).entryList({QStringLiteral("Replaced by restore *")}, QDir::Dirs);
    QCOMPARE(asides.size(), 1);
    const QString aside = besideIn + QLatin1Char('/') + asides.first() + QLatin1Char('/');
    for (auto it = extras.cbegin(); it != extras.cend(); ++it) {
        QFile f(aside + it.key());
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(f.fileName()));
        QCOMPARE(f.readAll(), it.value());
    }
    QVERIFY(QFileInfo(aside + QStringLiteral("Empty later/Inner")).isDir());

    TDM1 dm;
    dm.setMailPath(mails);
    dm.setSettingsPath(settingsPath);
    dm.Start();
    const RebuildResult rebuilt = MailDatabaseRebuild(dm).run();
    int messages = 0;
    for (const QString &entry : held)
        messages += entry.endsWith(QLatin1String(".kvf")) ? 1 : 0;
    QCOMPARE(rebuilt.mails, messages);
    QCOMPARE(rebuilt.failures, 0);
}

} // namespace SetAsideFixture
