#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

// The low-level codings of mail: quoted-printable, base64 as one stream, uuencode and xxencode
// lines, RFC 2047 encoded words, parameters with RFC 2231 continuations, and RFC 822 dates.
// Lines with any of the three line ends are read by LineAt (mailformat/HeaderFields.h).
namespace MimeCodecs {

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

// Appends one uuencoded (or xxencoded) line; "begin", "end" and "table" lines give nothing.
void appendUuLine(QByteArrayView line, bool xx, QByteArray &out);

// Decodes RFC 2047 encoded words; each word is read in its own charset, adjacent words of
// one charset are joined before conversion so that a character split over two words survives.
QString decodeHeaderText(QByteArrayView value);

// A header value of the form `value; name=param; ...`.
struct HeaderParams
{
    QByteArray value;                        // the text before the first ";", trimmed
    QList<QPair<QByteArray, QByteArray>> raw; // upper-cased name, value as written (quotes kept)

    // The parameter with RFC 2231 sections (`NAME*0*=`, `NAME*1=`, `NAME*=`) joined and
    // decoded, else the plain parameter unquoted and RFC 2047 decoded; null when absent.
    QString text(const QByteArray &upperName) const;
    // The plain value with its quotes removed (for CHARSET, BOUNDARY and the like).
    QByteArray token(const QByteArray &upperName) const;
    bool has(const QByteArray &upperName) const;
};

// Splits at ";" outside double quotes.
HeaderParams parseParams(QByteArrayView header);

// RFC 822 / RFC 5322 date; an invalid QDateTime when it cannot be read.
QDateTime parseRfc822Date(QByteArrayView value);

} // namespace MimeCodecs
