#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <QVarLengthArray>

// One entry of an address list as written (RFC 5322 §3.4), with the obsolete and broken
// forms that real mail carries. Encoded words are left as they are: the caller decodes the
// name with the charset rules it follows.
struct AddressEntry
{
    // The entry as written, trimmed: `"Doe, J" <j@x.org>`, `a@x.org (Ann)`.
    QString text;
    // The display name with its quotes and escapes taken off: the phrase in front of the
    // angle brackets, or the comment after a bare address when there is no phrase.
    QString name;
    // The address, trimmed; may be empty (a name alone) or not valid (broken input).
    QString address;
    // The address stood in angle brackets.
    bool bracketed = false;

    bool operator==(const AddressEntry &) const = default;
};

// One piece of an address entry as the scanner cuts it: a quoted string, a comment (nested
// comments inside it), an address in angle brackets, or the text between those.
struct AddressPiece
{
    enum class Kind { Text, Quoted, Comment, Angle };
    Kind kind = Kind::Text;
    // The piece as written, its delimiters included.
    QStringView raw;
    // Inside the delimiters, as written (escapes kept); the whole piece for text.
    QStringView inside;
    // The closing delimiter was found; an unclosed piece runs to the end of the entry.
    bool closed = true;
};
using AddressPieces = QVarLengthArray<AddressPiece, 8>;

// Cuts an entry into its pieces: `"..."` (a backslash escapes the next character), `(...)`
// (nested, with the same escapes), `<...>` up to the first ">", and the text between them.
AddressPieces scanAddressPieces(QStringView entry);

// The text of a quoted string or comment with its backslash escapes taken off.
QString Unescaped(QStringView inside);

// The text of pieces [from, to) as written, joined.
QStringView piecesText(const AddressPieces &pieces, qsizetype from, qsizetype to);

// Reads one entry: a name in double quotes (or single quotes, as some senders write them),
// a phrase before "<", then the address between "<" and ">" or, without brackets, the text
// outside a comment (before it, else after it), whose content is the name when no other name
// was given. Quotes, comments and brackets are those scanAddressPieces finds.
AddressEntry parseAddressEntry(QStringView entry);

// Splits an address list at the commas outside quoted strings, comments and angle brackets.
// A group ("Team: a@x.org, b@x.org;") gives its members and never its name; items that are
// empty or hold only comments ("undisclosed-recipients:; (none given)") give nothing, nor do
// items without both a name and an address.
QList<AddressEntry> ParseAddressList(QStringView list);

// Index of the first `wanted` character outside quoted strings and comments, from `from`
// on; -1 when there is none.
qsizetype IndexOutsideQuotes(QStringView text, QChar wanted, qsizetype from = 0);
