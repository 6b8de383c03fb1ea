#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// The lists the Options dialog edits in the settings database, held as change sets: what
// the dialog changes is kept here and written on OK, in one transaction, except the
// deletions, which are written at once.

// The rule column of the signature and text lists.
QString ruleTextOf(const QSqlDatabase &db, int ruleId);

struct SignatureRow
{
    int id = 0;
    QString ruleText;
    QString name;
    bool isDefault = false;
};

class SignatureChanges
{
public:
    // The rows in the table's order (Priority, ID). Throws KorvoError.
    void load(const QSqlDatabase &db);
    const QList<SignatureRow> &rows() const { return m_rows; }
    bool reordered() const { return m_reordered; }

    // Moves a row one place up (-1) or down (1); false at the ends.
    bool move(int index, int step);
    // Marks one row as the default and clears every other row's mark.
    void setDefault(int index);
    // A signature the editor wrote: its row shows the stored name and rule, and a new one
    // is added at the end; the pending order and default marks stay. Throws KorvoError.
    void refresh(const QSqlDatabase &db, int id);
    // Deletes the signature from the table at once and removes its row.
    void remove(const QSqlDatabase &db, int index);
    // After a move, every found signature's Priority becomes its place 0, 1, 2, ...; the
    // default marks that differ are stored. One transaction; throws KorvoError.
    void save(const QSqlDatabase &db) const;

private:
    QList<SignatureRow> m_rows;
    bool m_reordered = false;
};

struct TextRow
{
    int id = 0;
    QString ruleText;
    QString name;
};
QList<TextRow> loadTextRows(const QSqlDatabase &db);
void deleteTextRow(const QSqlDatabase &db, int id);

struct BlacklistRow
{
    bool changed = false;
    int id = -1;            // -1: added in the dialog, not stored yet
    bool active = true;
    QString name;
    QString address;
    int blockCount = 0;
    QString url;
};

class BlacklistChanges
{
public:
    // The rows in Name order. Throws KorvoError.
    void load(const QSqlDatabase &db);
    const QList<BlacklistRow> &rows() const { return m_rows; }

    // A new server after the selected row (at the end when selected is -1), active and
    // not stored yet. Returns its index.
    int insertAfter(int selected, const BlacklistRow &values);
    void edit(int index, const BlacklistRow &values);
    void setActive(int index, bool active);
    // Deletes exactly these rows: the stored ones from the table at once (one
    // transaction), all of them from the list.
    void remove(const QSqlDatabase &db, QList<int> indexes);
    // Inserts the new rows and updates the changed ones, in list order, in one
    // transaction; afterwards every row carries its table ID. Throws KorvoError.
    void save(const QSqlDatabase &db);

private:
    QList<BlacklistRow> m_rows;
};

// The profile's text files that the dialog edits; written to a temporary file and renamed
// into place. Throw KorvoError when they cannot be written.
QStringList readAcceptedAddressesFile(const QString &profileFolder);
void writeAcceptedAddressesFile(const QString &profileFolder, const QStringList &lines);
QString readReceiptTextFile(const QString &profileFolder);
void writeReceiptTextFile(const QString &profileFolder, const QString &text);
