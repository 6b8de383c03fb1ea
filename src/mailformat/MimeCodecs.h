#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>

// The transfer encodings of message bodies, in both directions: quoted-printable, base64 as
// one stream, uuencode and xxencode lines. Lines with any of the three line ends are read by
// lineAt (mailformat/HeaderFields.h).
namespace MimeCodecs {

// The longest line any encoder here produces (RFC 2045 and 2047 ask for 76).
inline constexpr int MaxLineLength = 76;

// Bytes read per base64 line: 54 bytes give a line of 72 characters.
inline constexpr int Base64BytesPerLine = 54;

// The value of a hexadecimal digit (either case); -1 for any other character.
inline int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Appends `lead` and the byte as two upper-case hexadecimal digits ("=3D", "%20").
void appendHexEscape(QByteArray &out, char lead, unsigned char byte);

// Base64 decoding of a whole body: characters outside the alphabet are skipped, so groups may
// run across line ends; a trailing partial group yields the bytes it holds.
class Base64Decoder
{
public:
    void feed(QByteArrayView in, QByteArray &out);
    void finish(QByteArray &out);

private:
    quint32 m_bits = 0;
    int m_count = 0;
};

// Appends the quoted-printable line, decoded; a line not ending in "=" gets CR LF when it was
// terminated in the body.
void appendQuotedPrintableLine(QByteArrayView line, bool terminated, QByteArray &out);

// One line of text as quoted-printable lines of at most 76 characters (soft breaks "="
// included); "=", control characters, bytes above 127 and trailing blanks are encoded.
QByteArrayList quotedPrintableLine(const QByteArray &line);

// Appends one uuencoded (or xxencoded) line; "begin", "end" and "table" lines give nothing.
void appendUuLine(QByteArrayView line, bool xx, QByteArray &out);

} // namespace MimeCodecs
