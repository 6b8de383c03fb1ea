#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>

// MIME parameters (`value; name=param; ...`) in both directions, with RFC 2231 charsets and
// continuations.
namespace MimeCodecs {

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

// A MIME parameter (`; name="value"` without the "; "): a quoted string when the value is
// printable ASCII, else RFC 2231 form (charset UTF-8, percent-encoded); long values are
// split into RFC 2231 continuations. Several pieces are joined with "; ".
QByteArray Parameter(const QByteArray &name, const QString &value);

} // namespace MimeCodecs
