#pragma once

#include <QList>
#include <QString>
#include <QStringView>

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

// Reads one entry: a name in double quotes (or single quotes, as some senders write them),
// a phrase before "<", then the address between "<" and ">" or, without brackets, the text
// before a comment, whose content is the name when no other name was given.
AddressEntry ParseAddressEntry(QStringView entry);

// Splits an address list at the commas outside quoted strings, comments and angle brackets.
// A group ("Team: a@x.org, b@x.org;") gives its members and never its name; items that are
// empty or hold only comments ("undisclosed-recipients:; (none given)") give nothing, nor do
// items without both a name and an address.
QList<AddressEntry> ParseAddressList(QStringView list);

// Index of the first `wanted` character outside quoted strings and comments, from `from`
// on; -1 when there is none.
qsizetype IndexOutsideQuotes(QStringView text, QChar wanted, qsizetype from = 0);
