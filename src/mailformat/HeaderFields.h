#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>
#include <QDateTime>

// One line of a byte range; `next` is where the following line starts.
struct TextLine
{
    const char *data = nullptr;
    qsizetype size = 0;
    bool terminated = false; // ended by CR, LF or CR LF (not by the end of the range)
    qsizetype next = 0;

    QByteArrayView view() const { return {data, size}; }
};

// The line that starts at `pos` in [0, end) of `data`: it ends at CR LF, CR alone or LF alone.
TextLine lineAt(const char *data, qsizetype pos, qsizetype end);

// One field of a header block (RFC 5322 §2.2).
struct HeaderField
{
    // The text before the first line's colon, trimmed; the whole field when that line has none.
    QByteArray name;
    // The text after the colon, unfolded and trimmed; empty when the first line has no colon.
    QByteArray value;
    // Where the line after the field's last continuation line starts.
    qsizetype next = 0;
};

// Reads the field whose first line starts at `pos` in [0, end) of `data`, with the lines that
// continue it (those that start with a blank or a tab): a continuation that starts with a tab
// joins with one blank in place of the tab, one that starts with a blank joins as written.
HeaderField readHeaderField(const char *data, qsizetype pos, qsizetype end);

// The values of every field of that name (compared without regard to case) in the header
// block up to its empty line, in order.
QByteArrayList HeaderFieldValues(QByteArrayView header, QByteArrayView name);

// The date of a Date field (RFC 822 / RFC 5322, with the day name, comments, two-digit years
// and named zones that real mail carries); an invalid QDateTime when it cannot be read.
QDateTime parseRfc822Date(QByteArrayView value);
