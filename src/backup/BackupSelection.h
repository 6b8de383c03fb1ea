#pragma once

#include <QString>
#include <QStringList>

// What a backup holds, as bits: e-mails, the settings (databases and the profile's
// files) and the program itself.
namespace BackupBits {
inline constexpr int Mails = 1;
inline constexpr int Settings = 2;
inline constexpr int Executables = 4;
inline constexpr int All = Mails | Settings | Executables;
inline constexpr int Default = Mails | Settings;
} // namespace BackupBits

// The file name a selection suggests: "KorvoMail" + "Mail" + "Setting" + "Exe" + "Bck",
// or "KorvoMailFullBck" with every bit, and the extension of a ZIP archive.
// Without any bit there is no name. `folder` (empty or ending in "/") goes in front.
QString backupFileName(const QString &folder, int bits);
// The folder part of a path typed into the file box, with its "/" (or empty).
QString backupFolderPart(const QString &path);
inline constexpr char BackupFileExtension[] = ".zip";

// Where each part lands below the folder a backup is restored into, as a relative folder
// ("" or ending in "/"). A backup of only the e-mails or only the settings puts them
// straight into that folder; otherwise the e-mails go to "Mails/" and the settings
// databases to "Data/", the layout of a profile.
struct BackupDestinations
{
    QString mails;
    QString settings;
};
BackupDestinations destinationsOf(int bits);

// The profile's files that travel with the settings, beside the settings database.
// The password key never does: see BackupPasswordNote.
QStringList profileFilesOfBackup();
// The program's files that travel with the executables bit, from the program folder.
QStringList programFilesOfBackup();

// What a backup says about account passwords: they are protected by a key of this
// machine (the desktop keyring or the profile's key file), which no backup carries.
extern const char BackupPasswordNote[];

// Files of MailPath that are the store's working files, not its content (`relative` to
// MailPath). The database itself is among them: a backup takes it as a snapshot.
bool isMailPathWorkingFile(const QString &relative);
// The folder beside the store where a backup keeps its snapshot while it runs.
inline constexpr char BackupSnapshotFolderPrefix[] = ".~backup-";
