#pragma once

#include <QByteArray>
#include <QString>

// Charsets as messages name them: a text's bytes converted into Unicode from the charset its
// part or encoded word names.
namespace MimeCharsets {

// A charset name as compared: trimmed, its quotes and an RFC 2231 language ("utf-8*en") taken
// off, upper-cased.
QByteArray normalizedName(const QByteArray &name);

// True when `toUnicode` knows the charset by this name.
bool isKnown(const QByteArray &name);

// Converts bytes written in the named charset. An empty name means windows-1252 (the
// charset assumed for text that names none); an unknown name is read as ISO-8859-1.
// Malformed input becomes U+FFFD, never an error.
QString toUnicode(const QByteArray &bytes, const QByteArray &name);

// Header text outside encoded words: UTF-8 when it is valid UTF-8, else windows-1252.
QString rawHeaderToUnicode(const QByteArray &bytes);

} // namespace MimeCharsets
