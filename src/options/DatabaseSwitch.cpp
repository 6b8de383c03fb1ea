/*
 * Probes a folder for a mail database, moves the store from one folder to another and creates a
 * new database, handing back each KorvoError as a text, empty on success. A switch runs the
 * read-only probe first, then closes the open database and opens the new one, going back to the
 * old folder when that fails.
 */
#include "options/DatabaseSwitch.h"

#include "shell/Diverse.h"
#include "shell/KorvoError.h"
#include "store/DM.h"
#include "store/StoreSchema.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <atomic>

namespace {

constexpr char MissingDatabaseText[] = "Can not find mail database.";

bool hasTable(const QSqlDatabase &db, const char *name)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"));
    q.addBindValue(QLatin1String(name));
    return q.exec() && q.next();
}

std::atomic<int> s_checkConnection{0};

} // namespace

QString checkMailDatabaseFolder(const QString &folder)
{
    const QString file = QDir(folder).filePath(QLatin1String(StoreSchema::MailDatabaseFile));
    if (folder.trimmed().isEmpty() || !QFileInfo(file).isFile())
        return QStringLiteral("%1\n%2").arg(QLatin1String(MissingDatabaseText), QDir::toNativeSeparators(folder));
    // The counter gives each probe its own connection name, so two probes, even on different
    // threads, do not replace each other's connection.
    const QString name = QStringLiteral("korvo-check-mail-db-%1").arg(s_checkConnection++);
    bool usable = false;
    {
        // The handle lives in this inner block because Qt wants no QSqlDatabase copy left when
        // removeDatabase runs below.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        usable = db.open() && hasTable(db, "Folders") && hasTable(db, "Mails");
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return usable ? QString()
                  : QStringLiteral("%1\n%2").arg(QLatin1String(MissingDatabaseText), QDir::toNativeSeparators(folder));
}

QString switchMailDatabase(TDM1 &dm, const QString &newFolder)
{
    if (dm.isTransferRunning())
        return QStringLiteral("Please wait until the send/receive run has ended.");
    const QString refusal = checkMailDatabaseFolder(newFolder);
    if (!refusal.isEmpty())
        return refusal;
    const QString oldFolder = dm.mailPath();
    // Serves the new folder and the way back alike; the path is set first because the open call
    // takes no folder.
    auto open = [&dm](const QString &folder) {
        dm.setMailPath(folder);
        dm.OpenMailDatabase(true, false);
        dm.EnsureRequiredFolders();
        dm.LoadFolders();
    };
    dm.OpenMailDatabase(false, false);
    try {
        open(newFolder);
        return {};
    } catch (const KorvoError &e) {
        try {
            open(oldFolder);
        } catch (const KorvoError &reopen) {
            return e.message() + QLatin1Char('\n') + reopen.message();
        }
        return e.message();
    }
}

QString createNewMailDatabase(const QString &folder)
{
    try {
        CreateMailDatabase(folder);
    } catch (const KorvoError &e) {
        return e.message();
    }
    return {};
}
