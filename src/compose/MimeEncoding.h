#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

// The encodings an outgoing message is written with: charset choice, RFC 2047 encoded
// words, header folding, RFC 2231 parameters, quoted-printable and base64 lines.
namespace MimeEncoding {

// The longest line any encoder here produces (RFC 2045 and 2047 ask for 76).
inline constexpr int MaxLineLength = 76;

// The charset a text is sent in: the preferred charset when it is one of ISO-8859-1 to
// -10 and holds every character, else the first of ISO-8859-1 to -10 that does, else
// UTF-8, so that no character is ever lost.
QByteArray BestCharset(const QString &text, const QByteArray &preferred);

// The text's bytes in the given charset (one BestCharset gave, so nothing is lost).
QByteArray EncodeInCharset(const QString &text, const QByteArray &charset);

// A header text made safe for one logical header line: NUL removed, every line break
// (CR, LF or CR LF with any blanks that follow) turned into one blank.
QString SingleLine(const QString &text);

// Whether a header text must be written as encoded words: it holds a character outside
// printable ASCII, a word too long to fold, or something a reader would take for one.
bool NeedsEncodedWords(const QString &text);

// The text as RFC 2047 Q-encoded words separated by blanks, each word at most 75
// characters and holding whole characters only; the first word is kept short enough to
// follow `firstLineUsed` characters on its line. `phrase` restricts the literal
// characters to those allowed in a display name.
QByteArray EncodedWords(const QString &text, const QByteArray &preferredCharset,
                        int firstLineUsed, bool phrase);

// A header text as written: unchanged printable ASCII, else encoded words.
QByteArray EncodeText(const QString &text, const QByteArray &preferredCharset, int firstLineUsed);

// A header line ("Name: value", without line end) folded so that every physical line is
// at most MaxLineLength characters where the line offers a place to fold; the cut goes
// after the last "; ", else after the last ", ", else before the last blank. Physical
// lines are joined with CR LF, with no CR LF at the end.
QByteArray FoldHeader(const QByteArray &line);

// A MIME parameter (`; name="value"` without the "; "): a quoted string when the value is
// printable ASCII, else RFC 2231 form (charset UTF-8, percent-encoded); long values are
// split into RFC 2231 continuations. Several pieces are joined with "; ".
QByteArray Parameter(const QByteArray &name, const QString &value);

// One line of text as quoted-printable lines of at most 76 characters (soft breaks "="
// included); "=", control characters, bytes above 127 and trailing blanks are encoded.
QByteArrayList QuotedPrintableLine(const QByteArray &line);

// Bytes read per base64 line: 54 bytes give a line of 72 characters.
inline constexpr int Base64BytesPerLine = 54;

} // namespace MimeEncoding
