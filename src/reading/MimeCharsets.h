#pragma once

#include <QByteArray>
#include <QString>

// Charset handling of the decoder: charset names of messages mapped to the ids of the
// charset table (shell/Charsets.h), and a part's bytes converted into Unicode from the part's
// own charset.
namespace MimeCharsets {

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
