#pragma once

#include "addressbook/ContactRecord.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// What every contact import shares: reading the file, decoding its text, and the one
// mapping from a target name to a contact field or item.
namespace ContactImport {

// Files bigger than this are refused rather than read.
inline constexpr qint64 MaxFileSize = 64 * 1024 * 1024;

// The whole file; throws KorvoError "Can not read file \"%s\"." or "The file \"%s\" is
// too large to import." (the cap is checked before reading and while reading).
QByteArray ReadFile(const QString &path, qint64 maxSize = MaxFileSize);

// Text of an import file: a byte-order mark (UTF-8, UTF-16) wins, then the declared
// charset, then UTF-8 when the bytes are valid UTF-8, else windows-1252.
QString DecodeText(const QByteArray &bytes, const QByteArray &declaredCharset = {});

// Sets one target of the contact: a column of contactTextColumns() ("LastName", ...),
// "FullName" (split by splitPersonName) or "Item." + an item kind ("Item.E-mail").
// Empty values change nothing; notes keep their line breaks, as "\n". False for any other target, which is never written.
bool applyField(ContactRecord &contact, const QString &target, const QString &value);
bool isTarget(const QString &target);

// The targets the column chooser of a delimited file offers, as (caption, target), in
// the chooser's order: "Title", "Full name", ... "Country", then the seven item kinds.
const QList<QPair<QString, QString>> &delimitedTargets();

// Which target each column of a delimited file feeds. Each target feeds at most one column.
class ColumnMapping
{
public:
    ColumnMapping() = default;
    explicit ColumnMapping(int columns) : m_targets(columns) {}

    int columnCount() const { return int(m_targets.size()); }
    // False, and nothing changes, for a target that is not allowed or that another column
    // already has. An empty target clears the column.
    bool assign(int column, const QString &target);
    QString target(int column) const { return m_targets.value(column); }
    // The chooser's offer for a column: the targets no other column carries.
    QList<QPair<QString, QString>> available(int column) const;
    bool isEmpty() const;

    ContactRecord contactFrom(const QStringList &values) const;

private:
    QStringList m_targets;
};

} // namespace ContactImport
