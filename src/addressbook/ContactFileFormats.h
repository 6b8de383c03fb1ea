#pragma once

#include "addressbook/ContactImport.h"
#include "addressbook/ContactRecord.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

// Readers of the contact files other programs write. Each turns the file's bytes into
// contacts and touches no table; ContactStore::importContacts stores them in one go.
namespace ContactFileFormats {

// LDIF (RFC 2849): records separated by blank lines, "#" comment lines, folded lines,
// "::" base64 values, attribute names compared without regard to case and without their
// options ("cn;lang-en"). Group entries (objectClass groupOfNames and the like) and
// entries that name nobody and hold no address are skipped.
QList<ContactRecord> parseLdif(const QByteArray &bytes);

// Delimited text (RFC 4180 with any one-character delimiter): fields in double quotes may
// hold the delimiter, doubled quotes and line breaks; a byte-order mark is dropped; blank
// lines are no rows.
QList<QStringList> parseDelimited(const QString &text, QChar delimiter);
// The rows as contacts through the mapping; the first row left out when it is a header.
QList<ContactRecord> contactsFromRows(const QList<QStringList> &rows, const ContactImport::ColumnMapping &mapping,
                                      bool ignoreFirstLine);

// Eudora nickname files: "alias NICKNAME address, address" lines, each optionally followed
// by a "note NICKNAME <name:value>..." line. A nickname in double quotes may hold blanks.
QList<ContactRecord> parseEudora(const QString &text);

enum class Format { Ldif, Eudora, VCard, Delimited };

struct DelimitedOptions
{
    QChar delimiter = u',';
    ContactImport::ColumnMapping mapping;
    bool ignoreFirstLine = false;
};

// What an import wizard's finish step reads: the file, with the size cap, decoded as its
// format says, as contacts (nothing is stored). Throws KorvoError when it cannot be read.
QList<ContactRecord> ReadContactFile(const QString &path, Format format, const DelimitedOptions &delimited = {});

} // namespace ContactFileFormats
