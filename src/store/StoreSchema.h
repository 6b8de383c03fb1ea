#pragma once

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// The tables of the two databases, as data: the creation code, the width checks of the
// store and the rebuild all read this one description.

enum class FieldType { AutoIncrement, Integer, String, Boolean, DateTime, Memo, Graphic };

struct FieldDef
{
    QString name;
    FieldType type;
    int width = 0;          // characters, for String fields
    bool required = false;
    // A field that tables of earlier versions lack: opening such a table adds it (empty).
    bool addedLater = false;
};

struct IndexDef
{
    QString name;           // without the table prefix; "Primary" for the primary key
    QStringList fields;
    bool unique = false;
};

struct TableDef
{
    QString name;           // table name as used in SQL, e.g. "Mails"
    QString fileName;       // the name the table is known by in the design, e.g. "Mails.dat"
    QList<FieldDef> fields;
    QList<IndexDef> indexes;
    // A table that profiles of earlier versions lack: opening such a profile creates it.
    bool addedLater = false;
    // A table a rebuild leaves as it is, because the message files cannot bring it back.
    bool keptByRebuild = false;

    const FieldDef *field(const QString &fieldName) const;
};

namespace StoreSchema {

// Database files: one SQLite file per database.
inline constexpr const char *SettingsDatabaseFile = "Settings.db";
inline constexpr const char *MailDatabaseFile = "Mail.db";

// Account value for a message that was stored without an account.
inline constexpr int NoAccount = 16777215;

// Tables in the order the creation procedures create them.
const QList<TableDef> &settingsTables();
const QList<TableDef> &mailTables();
const TableDef &table(const QString &name);
// The statements that create the table and its indexes (for a database of one's own, such
// as an in-memory one).
QStringList createTableStatements(const TableDef &table);

// Quotes an identifier for SQL (several field names are keywords: Order, Default, Text).
QString quoted(const QString &identifier);

// Cuts a display text to the field's width without splitting a character.
QString fitText(const QString &table, const QString &field, const QString &text);
// True when the text fits the field (used for values that must never be cut).
bool fitsField(const QString &table, const QString &field, const QString &text);

// Date-time fields hold UTC as ISO 8601 text with milliseconds, which sorts and compares
// correctly as text.
QString dateTimeText(const QDateTime &value);
QDateTime dateTimeFromText(const QString &text);
QDateTime dateTimeFromText(QByteArrayView text);

} // namespace StoreSchema

// Creates, in the folder, every table of the database that does not exist yet; tables that
// exist are left exactly as they are. Throws KorvoError when the file cannot be written.
void CreateSettingsDatabase(const QString &folder);
void CreateMailDatabase(const QString &folder);
// Replaces the mail tables by empty ones in one transaction (for a rebuild); tables kept by
// a rebuild stay as they are.
void resetMailDatabase(const QString &folder);
// Brings an open database of an earlier version up to date: creates the tables and adds the
// fields marked added later that it lacks, in one transaction; other missing tables are left
// to the caller. Throws KorvoError when the database cannot be changed.
void upgradeDatabase(QSqlDatabase db, const QList<TableDef> &tables);
