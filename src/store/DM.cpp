// The data module's face: the two databases of a profile, opened, checked and optimized.
#include "store/DM.h"

#include "shell/KorvoError.h"
#include "store/StoreQuery.h"
#include "store/StoreSchema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>

#include <memory>

namespace {

const char *MissingMailDatabase =
        "Can not find mail database.\rIf the mail directory has changed,\rplease run Rebuild database.";

bool tableExists(QSqlDatabase db, const QString &name)
{
    QSqlQuery q(db);
    q.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    q.addBindValue(name);
    return q.exec() && q.next();
}

} // namespace

TDM1::TDM1(QObject *parent)
    : QObject(parent), m_headerSource(std::make_shared<MimeHeaderSource>())
{
}

TDM1::~TDM1()
{
    m_mailDb.reset();
    m_settingsDb.reset();
}

void TDM1::setMailPath(const QString &mailPath)
{
    m_mailPath = QDir::cleanPath(mailPath) + '/';
}

void TDM1::setSettingsPath(const QString &settingsPath)
{
    m_settingsPath = QDir::cleanPath(settingsPath) + '/';
}

void TDM1::Start()
{
    if (!QFile::exists(m_settingsPath + StoreSchema::SettingsDatabaseFile))
        CreateSettingsDatabase(m_settingsPath);
    // A fresh profile gets an empty mail database; a mail folder that holds folders but no
    // database was moved or damaged and needs a rebuild instead.
    const QDir mailDir(m_mailPath);
    if (!QFile::exists(m_mailPath + StoreSchema::MailDatabaseFile)
        && mailDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty())
        CreateMailDatabase(m_mailPath);
    OpenSettingsDatabase(true);
    OpenMailDatabase(true, false);
    LoadAccountNames();
    LoadAddressCompletionList();
    if (isMailDatabaseOpen()) {
        EnsureRequiredFolders();
        LoadFolders();
    }
}

void TDM1::OpenSettingsDatabase(bool active)
{
    m_settingsDb.reset();
    if (!active)
        return;
    const QString file = m_settingsPath + StoreSchema::SettingsDatabaseFile;
    if (!QFile::exists(file))
        throw KorvoError(QStringLiteral("Can not find settings database %1").arg(file));
    auto db = std::make_unique<StoreDatabase>(file);
    for (const TableDef &t : StoreSchema::settingsTables())
        if (!t.addedLater && !tableExists(db->connection(), t.name))
            throw KorvoError(QStringLiteral("Table %1 does not exist").arg(t.fileName));
    // Only tables and fields of later versions are missing here; the rest stays as it is.
    upgradeDatabase(db->connection(), StoreSchema::settingsTables());
    m_settingsDb = std::move(db);
}

bool TDM1::OpenMailDatabase(bool active, bool quiet)
{
    m_mailDb.reset();
    if (!active)
        return true;
    const QString file = m_mailPath + StoreSchema::MailDatabaseFile;
    bool found = QFile::exists(file);
    std::unique_ptr<StoreDatabase> db;
    if (found) {
        db = std::make_unique<StoreDatabase>(file);
        found = tableExists(db->connection(), "Folders");
    }
    if (!found) {
        if (quiet)
            return false;
        throw KorvoError(MissingMailDatabase);
    }
    if (!tableExists(db->connection(), "Mails"))
        throw KorvoError("Table Mails.dat does not exist");
    upgradeDatabase(db->connection(), StoreSchema::mailTables());
    m_mailDb = std::move(db);
    emit mailDatabaseOpened();
    return true;
}

QSqlDatabase TDM1::settingsConnection() const
{
    if (!m_settingsDb)
        throw KorvoError("The settings database is not open");
    return m_settingsDb->connection();
}

QSqlDatabase TDM1::mailConnection() const
{
    return mailDb().connection();
}

StoreDatabase &TDM1::mailDb() const
{
    if (!m_mailDb)
        throw KorvoError(MissingMailDatabase);
    return *m_mailDb;
}

void TDM1::OptimizeDatabase(const std::function<bool(const QString &, int)> &progress)
{
    for (StoreDatabase *db : {m_settingsDb.get(), m_mailDb.get()}) {
        if (!db)
            continue;
        const QString name = QFileInfo(db->filePath()).fileName();
        if (progress && !progress(name, 0))
            return;
        QSqlQuery q(db->connection());
        execOrThrow(q, "VACUUM");
        execOrThrow(q, "ANALYZE");
        q.exec("PRAGMA wal_checkpoint(TRUNCATE)");
        if (progress && !progress(name, 100))
            return;
    }
}
