/*
 * Turns the selection bits into a file name and a folder layout, and names the files a backup
 * takes or passes over. Writing and restoring both use destinationsOf() and
 * isMailPathWorkingFile(), so a change here affects both sides. The functions keep no state
 * between calls.
 */
#include "backup/BackupSelection.h"

#include "shell/SysVar.h"
#include "store/StoreSchema.h"

const char BackupPasswordNote[] =
    "Account passwords are not in this backup: they are locked with a key of this computer. "
    "After a restore on another computer, Korvo Mail asks for each password again.";

QString backupFileName(const QString &folder, int bits)
{
    // Unknown bits are masked out, so a value with only such bits also gives just the folder.
    if ((bits & BackupBits::All) == 0)
        return folder;
    if ((bits & BackupBits::All) == BackupBits::All)
        return folder + QStringLiteral("KorvoMailFullBck") + QLatin1String(BackupFileExtension);
    // Bits 3 give "KorvoMailMailSettingBck.zip", bits 5 "KorvoMailMailExeBck.zip".
    QString name = folder + QStringLiteral("KorvoMail");
    if (bits & BackupBits::Mails)
        name += QStringLiteral("Mail");
    if (bits & BackupBits::Settings)
        name += QStringLiteral("Setting");
    if (bits & BackupBits::Executables)
        name += QStringLiteral("Exe");
    return name + QStringLiteral("Bck") + QLatin1String(BackupFileExtension);
}

QString backupFolderPart(const QString &path)
{
    // "/a/b.zip" has its last "/" at 2, so 3 characters remain: "/a/". Without one, -1 + 1 keeps
    // nothing.
    return path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
}

BackupDestinations destinationsOf(int bits)
{
    // Bits 5 and 4 also get the subfolders. BackupReader::open() compares manifest paths with
    // these prefixes, so changing them makes existing archives fail.
    const int parts = bits & BackupBits::All;
    if (parts == BackupBits::Mails || parts == BackupBits::Settings)
        return {QString(), QString()};
    return {QStringLiteral("Mails/"), QStringLiteral("Data/")};
}

QStringList profileFilesOfBackup()
{
    return {QLatin1String(SettingsFileName), QLatin1String(WindowStateFileName),
            QLatin1String(AcceptedAddressesFileName), QLatin1String(ReceiptTextFileName),
            QStringLiteral("ActiveLang.txt"), QStringLiteral("Junksift.opt"),
            // Not secret: it names the keyring item of the profile's key, so a restore on
            // the same computer finds the passwords again.
            QStringLiteral("Passwords.id")};
}

QStringList programFilesOfBackup()
{
    return {QStringLiteral("korvomail"), QStringLiteral("libjunksift.so"), QStringLiteral("TipOfDay.txt")};
}

bool isMailPathWorkingFile(const QString &relative)
{
    static const QStringList names{QStringLiteral("Mail.db-wal"), QStringLiteral("Mail.db-shm"),
                                   QStringLiteral("Mail.db-journal"), QStringLiteral("SendReceive.lock"),
                                   QStringLiteral("Mail.~tmp")};
    // Compares the whole relative path, so "Old/Mail.db-wal" counts as content.
    return names.contains(relative) || relative == QLatin1String(StoreSchema::MailDatabaseFile);
}
