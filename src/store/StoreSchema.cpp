#include "store/StoreSchema.h"

#include "shell/KorvoError.h"
#include "store/StoreDatabase.h"

#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

using F = FieldType;

FieldDef autoInc(const char *n) { return {n, F::AutoIncrement}; }
FieldDef integer(const char *n, bool required = false) { return {n, F::Integer, 0, required}; }
FieldDef string(const char *n, int w, bool required = false) { return {n, F::String, w, required}; }
FieldDef boolean(const char *n) { return {n, F::Boolean}; }
FieldDef dateTime(const char *n) { return {n, F::DateTime}; }
FieldDef memo(const char *n) { return {n, F::Memo}; }
FieldDef graphic(const char *n, bool required = false) { return {n, F::Graphic, 0, required}; }
FieldDef later(FieldDef f)
{
    f.addedLater = true;
    return f;
}

// The password fields hold the protected (encrypted, encoded) form of a password, which is
// longer than the password itself.
constexpr int ProtectedPasswordWidth = 250;

QList<TableDef> makeSettingsTables()
{
    return {
        {"Texts", "texts.dat",
         {autoInc("ID"), integer("SignatureId"), integer("RuleId"), string("Name", 60),
          integer("UsageCount"), memo("Text"), memo("Files")},
         {{"Primary", {"ID"}, true}}},
        {"Accounts", "accounts.dat",
         {autoInc("ID"), string("Name", 40, true), string("UserName", 40), string("UserOrg", 40),
          string("UserMailAddress", 80), string("UserReplyAddress", 80), string("UserOrganization", 80),
          boolean("Active"), string("SMTP", 128), string("POP3", 128), string("POP3Account", 40),
          string("POP3Password", ProtectedPasswordWidth), boolean("POP3KeepPassword"),
          string("Connection", 250), boolean("Default"), string("ServerType", 10), boolean("MoveDlToDel"),
          boolean("SMTPAuthentication"), string("SMTPUsername", 40),
          string("SMTPPassword", ProtectedPasswordWidth), string("IMAPInbox", 40),
          // Security mode and port of each direction (empty in rows of older profiles, which
          // then connect without TLS on the usual ports).
          later(integer("IncomingSecurity")), later(integer("IncomingPort")),
          later(integer("OutgoingSecurity")), later(integer("OutgoingPort"))},
         {{"Primary", {"ID"}, true}, {"iName", {"Name"}}}},
        {"AddresseGroup", "addressegroup.dat",
         {autoInc("Id"), integer("ParentId"), string("Name", 30)},
         {{"Primary", {"Id"}, true}, {"iParentId", {"ParentId"}}}},
        {"Addresses", "addresses.dat",
         {integer("GroupId"), autoInc("ID"), string("LastName", 40), string("FirstName", 40),
          string("MiddleName", 40), string("Title", 20), string("Company", 40), string("Address1", 40),
          string("Address2", 40), string("Address3", 40), string("Zip", 20), string("City", 30),
          string("State", 30), string("Country", 10), graphic("Picture"), string("PictureExt", 4),
          string("DefSubject", 64), integer("DefaultEditor"), memo("Notes")},
         {{"Primary", {"GroupId", "ID"}, true}, {"iGroupId", {"GroupId"}}}},
        {"AddressesItems", "addressesitems.dat",
         {integer("AddressId"), autoInc("Id"), string("Name", 20), string("Text", 80)},
         {{"Primary", {"AddressId", "Id"}, true}, {"Name", {"Name"}}, {"Text", {"Text"}}}},
        {"BlacklistHosts", "blacklisthosts.dat",
         {autoInc("ID"), string("Name", 80), string("Address", 128), integer("BlockCount"),
          boolean("Active"), string("URL", 125)},
         {{"Primary", {"ID"}, true}, {"IName", {"Name"}}}},
        {"Forward", "forward.dat",
         {string("Name", 32), string("MailAddress", 250), string("Subject", 64)},
         {{"Primary", {"Name"}, true}}},
        {"RuleConditions", "ruleconditions.dat",
         {integer("RuleId"), autoInc("Id"), integer("Field"), string("Value", 80)},
         {{"Primary", {"RuleId", "Id"}, true}}},
        {"Rules", "rules.dat",
         {autoInc("Id"), boolean("Active"), integer("Order"), string("Name", 40), integer("Execute"),
          integer("Action"), string("Data", 250)},
         {{"Primary", {"Id"}, true}}},
        {"Signatures", "signatures.dat",
         {integer("Priority"), autoInc("ID"), integer("RuleId"), integer("Col"), integer("Row"),
          memo("Signature"), string("Name", 60), boolean("Default"), boolean("DefaultNew")},
         {{"Primary", {"Priority", "ID"}, true}}},
        // Server certificates the user trusted though no CA vouches for them: the SHA-256 of
        // the leaf, per account (case-folded name) and server (lower-case host, port).
        {"CertificatePins", "certificatepins.dat",
         {autoInc("ID"), string("Account", 80, true), string("Host", 128, true), integer("Port"),
          string("Fingerprint", 64, true)},
         {{"Primary", {"ID"}, true}, {"iServer", {"Account", "Host", "Port"}, true}},
         true},
    };
}

QList<TableDef> makeMailTables()
{
    return {
        {"Mails", "mails.dat",
         {integer("FolderId"), autoInc("ID"), dateTime("Received"), string("FromName", 128),
          string("FromAddress", 128), string("ToName", 128), string("ToAddress", 128),
          string("Subject", 128), integer("Priority"), integer("Account"), string("MailFile", 29),
          boolean("Attachment")},
         {{"Primary", {"FolderId", "ID"}, true}, {"iID", {"ID"}, true},
          {"iFromAddress", {"FromAddress"}}, {"iToAddress", {"ToAddress"}}}},
        {"Folders", "folders.dat",
         {autoInc("ID"), integer("Type"), integer("UnreadMails"), boolean("Expanded"), string("Path", 250),
          integer("Top"), integer("Left"), integer("Width"), integer("Height")},
         {{"Primary", {"ID"}, true}, {"iPath", {"Path"}}}},
        // Server copies of stored messages that wait to be deleted on the server. A rebuild
        // brings back the messages from their files, and this list must survive it as it is.
        {"ServerCopies", "servercopies.dat",
         {integer("Account", true), graphic("Key", true)},
         {{"Primary", {"Account", "Key"}, true}},
         true, true},
    };
}

QString columnSql(const FieldDef &f)
{
    QString sql = StoreSchema::quoted(f.name) + ' ';
    switch (f.type) {
    case F::AutoIncrement:
        // The rowid alias with AUTOINCREMENT: ids only grow, a deleted id is never handed out again.
        return sql + "INTEGER PRIMARY KEY AUTOINCREMENT";
    case F::Integer: sql += "INTEGER"; break;
    case F::String: sql += QStringLiteral("VARCHAR(%1)").arg(f.width); break;
    case F::Boolean: sql += "BOOLEAN"; break;
    case F::DateTime: sql += "DATETIME"; break;
    case F::Memo: sql += "TEXT"; break;
    case F::Graphic: sql += "BLOB"; break;
    }
    if (f.required)
        sql += " NOT NULL";
    if (f.required && f.type == F::String)
        sql += QStringLiteral(" CHECK (%1 <> '')").arg(StoreSchema::quoted(f.name));
    return sql;
}

bool hasAutoIncrement(const TableDef &t)
{
    for (const FieldDef &f : t.fields)
        if (f.type == F::AutoIncrement)
            return true;
    return false;
}

QStringList createStatements(const TableDef &t)
{
    QStringList columns;
    for (const FieldDef &f : t.fields)
        columns << columnSql(f);
    const IndexDef &primary = t.indexes.first();
    // A single-field primary key on the auto-increment field is the rowid itself; any other
    // primary key becomes a unique index of its own so that the field order stays as designed.
    const bool rowidIsPrimary = hasAutoIncrement(t) && primary.fields.size() == 1
            && t.field(primary.fields.first())->type == F::AutoIncrement;
    if (!hasAutoIncrement(t)) {
        QStringList keys;
        for (const QString &k : primary.fields)
            keys << StoreSchema::quoted(k);
        columns << "PRIMARY KEY (" + keys.join(", ") + ")";
    }
    QStringList sql{"CREATE TABLE " + StoreSchema::quoted(t.name) + " (" + columns.join(", ") + ")"};
    for (const IndexDef &index : t.indexes) {
        if (&index == &primary && (rowidIsPrimary || !hasAutoIncrement(t)))
            continue;
        QStringList keys;
        for (const QString &k : index.fields)
            keys << StoreSchema::quoted(k);
        sql << QStringLiteral("CREATE %1INDEX %2 ON %3 (%4)")
                   .arg(index.unique ? "UNIQUE " : "", StoreSchema::quoted(t.name + '_' + index.name),
                        StoreSchema::quoted(t.name), keys.join(", "));
    }
    return sql;
}

void execInTransaction(QSqlQuery &query, const QString &statement)
{
    if (!query.exec(statement)) {
        const QString error = query.lastError().text();
        query.exec("ROLLBACK");
        throw KorvoError(error);
    }
}

bool tableExists(QSqlQuery &query, const QString &name)
{
    query.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    query.addBindValue(name);
    return query.exec() && query.next();
}

// The fields marked added later that the existing table lacks.
QList<const FieldDef *> missingFields(QSqlDatabase db, const TableDef &t)
{
    QList<const FieldDef *> missing;
    const QSqlRecord existing = db.record(t.name);
    for (const FieldDef &f : t.fields)
        if (f.addedLater && existing.indexOf(f.name) < 0)
            missing << &f;
    return missing;
}

// Creates the missing tables (with `onlyAddedLater`, only those marked added later) and adds
// the missing later fields to the tables that exist; the caller holds the transaction.
void addMissing(QSqlDatabase db, QSqlQuery &query, const QList<TableDef> &tables, bool onlyAddedLater)
{
    for (const TableDef &t : tables) {
        if (tableExists(query, t.name)) {
            for (const FieldDef *f : missingFields(db, t))
                execInTransaction(query, "ALTER TABLE " + StoreSchema::quoted(t.name) + " ADD COLUMN " + columnSql(*f));
            continue;
        }
        if (onlyAddedLater && !t.addedLater)
            continue;
        for (const QString &statement : createStatements(t))
            execInTransaction(query, statement);
    }
}

void createMissingTables(const QString &folder, const char *fileName, const QList<TableDef> &tables,
                         bool dropFirst = false)
{
    if (!QDir().mkpath(folder))
        throw KorvoError(QStringLiteral("Can not create folder %1").arg(folder));
    StoreDatabase database(QDir(folder).filePath(fileName));
    QSqlDatabase db = database.connection();
    QSqlQuery query(db);
    if (!query.exec("BEGIN IMMEDIATE"))
        throw KorvoError(query.lastError().text());
    if (dropFirst)
        for (const TableDef &t : tables)
            if (!t.keptByRebuild)
                execInTransaction(query, "DROP TABLE IF EXISTS " + StoreSchema::quoted(t.name));
    addMissing(db, query, tables, false);
    if (!query.exec("COMMIT"))
        throw KorvoError(query.lastError().text());
}

} // namespace

const FieldDef *TableDef::field(const QString &fieldName) const
{
    for (const FieldDef &f : fields)
        if (f.name == fieldName)
            return &f;
    return nullptr;
}

namespace StoreSchema {

const QList<TableDef> &settingsTables()
{
    static const QList<TableDef> tables = makeSettingsTables();
    return tables;
}

const QList<TableDef> &mailTables()
{
    static const QList<TableDef> tables = makeMailTables();
    return tables;
}

const TableDef &table(const QString &name)
{
    for (const QList<TableDef> *list : {&settingsTables(), &mailTables()})
        for (const TableDef &t : *list)
            if (t.name == name)
                return t;
    throw KorvoError(QStringLiteral("Unknown table %1").arg(name));
}

QStringList createTableStatements(const TableDef &table)
{
    return createStatements(table);
}

QString quoted(const QString &identifier)
{
    QString escaped = identifier;
    escaped.replace('"', "\"\"");
    return '"' + escaped + '"';
}

static int widthOf(const QString &tableName, const QString &fieldName)
{
    const FieldDef *f = table(tableName).field(fieldName);
    if (!f || f->type != FieldType::String)
        throw KorvoError(QStringLiteral("Unknown text field %1.%2").arg(tableName, fieldName));
    return f->width;
}

QString fitText(const QString &tableName, const QString &fieldName, const QString &text)
{
    const int width = widthOf(tableName, fieldName);
    if (text.size() <= width)
        return text;
    int cut = width;
    // Never leave half of a surrogate pair at the end.
    if (cut > 0 && text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut);
}

bool fitsField(const QString &tableName, const QString &fieldName, const QString &text)
{
    return text.size() <= widthOf(tableName, fieldName);
}

QString dateTimeText(const QDateTime &value)
{
    if (!value.isValid())
        return QString();
    return value.toUTC().toString(Qt::ISODateWithMs);
}

QDateTime dateTimeFromText(const QString &text)
{
    return dateTimeFromText(QByteArrayView(text.toLatin1()));
}

QDateTime dateTimeFromText(QByteArrayView text)
{
    // The form dateTimeText writes, "yyyy-MM-ddTHH:mm:ss.zzzZ", read by hand: a folder
    // window reads one per row, and the general ISO parser is several times slower.
    static constexpr int Digits[] = {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18, 20, 21, 22};
    if (text.size() == 24 && text[4] == '-' && text[7] == '-' && text[10] == 'T' && text[13] == ':'
        && text[16] == ':' && text[19] == '.' && text[23] == 'Z') {
        int v[17];
        bool digits = true;
        for (int i = 0; i < 17; ++i) {
            const char c = text[Digits[i]];
            digits = digits && c >= '0' && c <= '9';
            v[i] = c - '0';
        }
        if (digits) {
            const QDate date(v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3], v[4] * 10 + v[5], v[6] * 10 + v[7]);
            const QTime time(v[8] * 10 + v[9], v[10] * 10 + v[11], v[12] * 10 + v[13], v[14] * 100 + v[15] * 10 + v[16]);
            if (date.isValid() && time.isValid())
                return QDateTime(date, time, Qt::UTC);
        }
    }
    return QDateTime::fromString(QString::fromUtf8(text), Qt::ISODateWithMs);
}

} // namespace StoreSchema

void CreateSettingsDatabase(const QString &folder)
{
    createMissingTables(folder, StoreSchema::SettingsDatabaseFile, StoreSchema::settingsTables());
}

void CreateMailDatabase(const QString &folder)
{
    createMissingTables(folder, StoreSchema::MailDatabaseFile, StoreSchema::mailTables());
}

void resetMailDatabase(const QString &folder)
{
    createMissingTables(folder, StoreSchema::MailDatabaseFile, StoreSchema::mailTables(), true);
}

void upgradeDatabase(QSqlDatabase db, const QList<TableDef> &tables)
{
    QSqlQuery query(db);
    bool upToDate = true;
    for (const TableDef &t : tables)
        upToDate = upToDate && (tableExists(query, t.name) ? missingFields(db, t).isEmpty() : !t.addedLater);
    if (upToDate)
        return;
    if (!query.exec("BEGIN IMMEDIATE"))
        throw KorvoError(query.lastError().text());
    addMissing(db, query, tables, true);
    if (!query.exec("COMMIT"))
        throw KorvoError(query.lastError().text());
}
