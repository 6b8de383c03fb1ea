#pragma once

#include <QByteArray>
#include <QString>

// Charset handling of the decoder: the charset-id table the settings and other subsystems
// pass around, and the conversion of a part's bytes into Unicode from the part's own charset.
namespace MimeCharsets {

// Ids of the charset table (the index of the name in the settings' list).
enum Id : int {
    Iso8859_1 = 0,
    Cp1252 = 15,
    Koi8R = 22,
    Cp895 = 23,
    Cp852 = 24,
    Ucs2 = 25,
    Ucs4 = 26,
    Utf8 = 27,
    Utf7 = 28,
};

// The id a charset name maps to: upper-cased and matched by prefix against the known names;
// a name that matches none gives ISO-8859-1.
int charsetId(const QByteArray &name);

// True when `toUnicode` knows the charset by this name.
bool isKnown(const QByteArray &name);

// Converts bytes written in the named charset. An empty name means windows-1252 (the
// charset assumed for text that names none); an unknown name is read as ISO-8859-1.
// Malformed input becomes U+FFFD, never an error.
QString toUnicode(const QByteArray &bytes, const QByteArray &name);

// Header text outside encoded words: UTF-8 when it is valid UTF-8, else windows-1252.
QString rawHeaderToUnicode(const QByteArray &bytes);

} // namespace MimeCharsets
