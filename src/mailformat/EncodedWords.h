#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// RFC 2047 encoded words and header text in both directions: reading a header value into
// text, and writing text as a header value (charset choice, encoded words, folding).
namespace MimeCodecs {

// Decodes RFC 2047 encoded words; each word is read in its own charset, adjacent words of
// one charset are joined before conversion so that a character split over two words survives.
QString decodeHeaderText(QByteArrayView value);

// Whether every character of the text is printable ASCII (blank to "~").
bool printableAscii(const QString &text);

// The charset a text is sent in: the preferred charset when it is one of ISO-8859-1 to
// -10 and holds every character, else the first of ISO-8859-1 to -10 that does, else
// UTF-8, so that no character is ever lost.
QByteArray bestCharset(const QString &text, const QByteArray &preferred);

// The text's bytes in the given charset (one bestCharset gave, so nothing is lost).
QByteArray encodeInCharset(const QString &text, const QByteArray &charset);

// A header text made safe for one logical header line: NUL removed, every line break
// (CR, LF or CR LF with any blanks that follow) turned into one blank.
QString SingleLine(const QString &text);

// Whether a header text must be written as encoded words: it holds a character outside
// printable ASCII, a word too long to fold, or something a reader would take for one.
bool needsEncodedWords(const QString &text);

// The text as RFC 2047 Q-encoded words separated by blanks, each word at most 75
// characters and holding whole characters only; the first word is kept short enough to
// follow `firstLineUsed` characters on its line. `phrase` restricts the literal
// characters to those allowed in a display name.
QByteArray encodedWords(const QString &text, const QByteArray &preferredCharset,
                        int firstLineUsed, bool phrase);

// A header text as written: unchanged printable ASCII, else encoded words.
QByteArray encodeText(const QString &text, const QByteArray &preferredCharset, int firstLineUsed);

// A header line ("Name: value", without line end) folded so that every physical line is
// at most MaxLineLength characters where the line offers a place to fold; the cut goes
// after the last "; ", else after the last ", ", else before the last blank. Physical
// lines are joined with CR LF, with no CR LF at the end.
QByteArray foldHeader(const QByteArray &line);

} // namespace MimeCodecs
