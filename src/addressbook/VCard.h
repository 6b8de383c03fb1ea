#pragma once

#include "addressbook/ContactRecord.h"

#include <QByteArray>
#include <QList>

// vCard files (.vcf) in and out. Reading accepts versions 2.1, 3.0 and 4.0: folded lines,
// quoted-printable soft line breaks, base64 values, CHARSET parameters, any number of
// EMAIL, TEL and URL lines, and embedded PHOTO data (a PHOTO that is a link is not
// fetched). Fields go through ContactImport::applyField like every other import.
namespace VCard {

// Every card of the file, in file order. A card without BEGIN/END framing is not read;
// a card that names nobody and holds no item is skipped.
QList<ContactRecord> Parse(const QByteArray &bytes);

// The contacts as vCard 3.0 in UTF-8, lines folded at 75 octets, CR LF line ends. Items of
// kinds vCard has no property for are kept in X-KORVOMAIL-ITEM lines.
QByteArray Write(const QList<ContactRecord> &contacts);

} // namespace VCard
