#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// One recipient or sender as it goes into a header: a display name and an address that
// has been parsed and checked, so that no typed or received text can change what the
// header says.
struct MailAddress
{
    QString name;
    // The address as written: a dot-atom or quoted local part, "@", and a domain (an
    // international domain in its ASCII form) or a domain literal.
    QByteArray address;

    // Reads an entry such as `"Name" <a@b>`, `Name <a@b>`, `a@b (Name)` or `a@b`;
    // nothing when the address part is not a valid address or the entry holds a line
    // break or NUL.
    static std::optional<MailAddress> Parse(const QString &entry);

    // The header form: `"Name"<a@b>` for a printable ASCII name, encoded words and
    // ` <a@b>` for any other name (never an encoded word inside quotes), else `a@b`.
    QByteArray HeaderText(const QByteArray &preferredCharset) const;
};

// The entries written as addresses and joined by " , ". Raises KorvoError with the
// text "\"%s\" is not a valid address" for the first entry that does not parse.
QByteArray addressListText(const QStringList &entries, const QByteArray &preferredCharset);
