#pragma once

#include <QByteArray>
#include <QString>

// The charset table of the settings (ComposeMail/DefaultCharset) and of the MIME decoder:
// ids 0 to 28, in the order the Options list shows them.
namespace Charsets {

constexpr int Count = 29;
constexpr int Iso8859_1 = 0;
constexpr int Cp1252 = 15;
constexpr int Cp895 = 23;
constexpr int Utf8 = 27;
constexpr int Utf7 = 28;

bool isValidId(int id);

// The table name ("ISO_8859_1", "CP1252", "UTF_8"); empty for an id outside the table.
QString Name(int id);

// The id of a table name (compared case-insensitively); -1 when none matches.
int idOfName(const QString &name);

// The id a charset name of a message maps to: matched by prefix, as MimeCharsets compares
// names, against the known names; a name that matches none gives ISO-8859-1.
int idOfMessageCharset(const QByteArray &name);

// The name QStringDecoder/QStringEncoder (ICU) knows the charset by ("ISO-8859-1",
// "windows-1252", "IBM852", ...). Empty for CP895 (Kamenicky), which ICU does not carry:
// its users convert it with their own table.
QString codecName(int id);

// The name written into a charset parameter of a message ("ISO-8859-2", "windows-1250",
// "UTF-8", "CP895").
QString mimeName(int id);

// The id used when a profile names none. The table's default follows a Windows ANSI code
// page; a Linux system has no such code page, so this is CP1252, the table's own default.
int DefaultId();

// The id for a Windows ANSI code page number: 1250 -> 13 ... 1258 -> 21, any other -> 15.
int idOfAnsiCodePage(int codePage);

} // namespace Charsets
