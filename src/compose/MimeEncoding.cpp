#include "compose/MimeEncoding.h"

#include <QStringEncoder>

#include <array>

namespace MimeEncoding {

namespace {

constexpr std::array<const char *, 10> IsoCharsets = {
    "ISO-8859-1", "ISO-8859-2", "ISO-8859-3", "ISO-8859-4", "ISO-8859-5",
    "ISO-8859-6", "ISO-8859-7", "ISO-8859-8", "ISO-8859-9", "ISO-8859-10"};

// A word this long cannot be folded into a line within the 998 octets SMTP allows.
constexpr int LongestPlainWord = 900;
constexpr int LongestEncodedWord = 75;
// Room for a parameter value on its own folded line: " name*12*=" and the value.
constexpr int ParameterChunk = 60;

bool IsIsoCharset(const QByteArray &name)
{
    for (const char *iso : IsoCharsets) {
        if (name.compare(iso, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool Holds(const QByteArray &charset, const QString &text)
{
    QStringEncoder encoder(charset.constData());
    if (!encoder.isValid())
        return false;
    const QByteArray bytes = encoder.encode(text);
    return !encoder.hasError();
}

char HexDigit(int value)
{
    return "0123456789ABCDEF"[value & 15];
}

void AppendHex(QByteArray &out, unsigned char byte)
{
    out += '=';
    out += HexDigit(byte >> 4);
    out += HexDigit(byte);
}

// Characters that may stand literally inside a Q-encoded word; a display name allows
// fewer (RFC 2047, section 5).
bool QLiteral(unsigned char c, bool phrase)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    if (phrase)
        return c == '!' || c == '*' || c == '+' || c == '-' || c == '/';
    return c > 32 && c < 127 && c != '=' && c != '?' && c != '_';
}

bool AttributeChar(unsigned char c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    return QByteArrayView("!#$&+-.^_`|~").contains(char(c));
}

bool PrintableAscii(const QString &text)
{
    for (QChar c : text) {
        if (c.unicode() < 32 || c.unicode() > 126)
            return false;
    }
    return true;
}

QByteArray QuotedString(const QString &value)
{
    QByteArray out = "\"";
    for (QChar c : value) {
        if (c == u'"' || c == u'\\')
            out += '\\';
        out += char(c.unicode());
    }
    return out + '"';
}

} // namespace

QByteArray BestCharset(const QString &text, const QByteArray &preferred)
{
    QByteArrayList candidates;
    if (IsIsoCharset(preferred))
        candidates << preferred.toUpper();
    for (const char *iso : IsoCharsets)
        candidates << QByteArray(iso);
    for (const QByteArray &charset : candidates) {
        if (Holds(charset, text))
            return charset;
    }
    return "UTF-8";
}

QByteArray EncodeInCharset(const QString &text, const QByteArray &charset)
{
    QStringEncoder encoder(charset.constData());
    return encoder.isValid() ? QByteArray(encoder.encode(text)) : text.toUtf8();
}

QString SingleLine(const QString &text)
{
    QString out;
    out.reserve(text.size());
    bool inBreak = false;
    for (QChar c : text) {
        if (c == u'\r' || c == u'\n') {
            inBreak = true;
            continue;
        }
        if (c.unicode() == 0)
            continue;
        if (inBreak) {
            inBreak = false;
            out += u' ';
            if (c == u' ' || c == u'\t')
                continue;
        }
        out += c;
    }
    if (inBreak)
        out += u' ';
    return out;
}

bool NeedsEncodedWords(const QString &text)
{
    if (!PrintableAscii(text) || text.contains(u"=?"))
        return true;
    int run = 0;
    for (QChar c : text) {
        run = c == u' ' ? 0 : run + 1;
        if (run > LongestPlainWord)
            return true;
    }
    return false;
}

QByteArray EncodedWords(const QString &text, const QByteArray &preferredCharset,
                        int firstLineUsed, bool phrase)
{
    const QByteArray charset = BestCharset(text, preferredCharset);
    const QByteArray head = "=?" + charset + "?Q?";
    const int overhead = int(head.size()) + 2;
    int room = qMin(LongestEncodedWord, MaxLineLength - firstLineUsed - 1);
    if (room < overhead + 12)
        room = LongestEncodedWord;

    QStringEncoder encoder(charset.constData());
    QByteArray out;
    QByteArray payload;
    auto flush = [&] {
        if (!out.isEmpty())
            out += ' ';
        out += head + payload + "?=";
        payload.clear();
        room = LongestEncodedWord;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair is one character and must stay inside one word.
        const qsizetype length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QByteArray bytes = encoder.encode(QStringView(text).mid(i, length));
        i += length - 1;
        QByteArray encoded;
        for (unsigned char byte : bytes) {
            if (QLiteral(byte, phrase))
                encoded += char(byte);
            else
                AppendHex(encoded, byte);
        }
        if (!payload.isEmpty() && overhead + payload.size() + encoded.size() > room)
            flush();
        payload += encoded;
    }
    if (!payload.isEmpty() || out.isEmpty())
        flush();
    return out;
}

QByteArray EncodeText(const QString &text, const QByteArray &preferredCharset, int firstLineUsed)
{
    const QString line = SingleLine(text);
    if (!NeedsEncodedWords(line))
        return line.toLatin1();
    return EncodedWords(line, preferredCharset, firstLineUsed, false);
}

QByteArray FoldHeader(const QByteArray &line)
{
    QByteArray out;
    QByteArray rest = line;
    while (rest.size() > MaxLineLength) {
        const QByteArray window = rest.left(MaxLineLength + 1);
        qsizetype cut = -1;
        const qsizetype semicolon = window.lastIndexOf("; ");
        const qsizetype comma = window.lastIndexOf(", ");
        if (semicolon > 0 && semicolon + 1 <= MaxLineLength)
            cut = semicolon + 1;
        else if (comma > 0 && comma + 1 <= MaxLineLength)
            cut = comma + 1;
        else {
            const qsizetype blank = window.lastIndexOf(' ');
            if (blank > 0)
                cut = blank;
            else {
                cut = rest.indexOf(' ', MaxLineLength + 1);
                if (cut < 0)
                    break;
            }
        }
        // A head of blanks only would leave an empty-looking continuation line.
        if (rest.left(cut).trimmed().isEmpty())
            break;
        out += rest.left(cut) + "\r\n";
        rest = rest.mid(cut);
    }
    return out + rest;
}

QByteArray Parameter(const QByteArray &name, const QString &value)
{
    if (PrintableAscii(value) && value.size() <= ParameterChunk)
        return name + '=' + QuotedString(value);

    QByteArrayList chunks;
    QByteArray chunk = "UTF-8''";
    // Readers decode each continuation on its own, so a character is never split.
    for (qsizetype i = 0; i < value.size(); ++i) {
        const qsizetype length = value.at(i).isHighSurrogate() && i + 1 < value.size() ? 2 : 1;
        QByteArray piece;
        for (unsigned char byte : QStringView(value).mid(i, length).toUtf8()) {
            if (AttributeChar(byte))
                piece += char(byte);
            else {
                piece += '%';
                piece += HexDigit(byte >> 4);
                piece += HexDigit(byte);
            }
        }
        i += length - 1;
        if (chunk.size() + piece.size() > ParameterChunk) {
            chunks << chunk;
            chunk.clear();
        }
        chunk += piece;
    }
    chunks << chunk;
    if (chunks.size() == 1)
        return name + "*=" + chunks.first();
    QByteArrayList pieces;
    for (qsizetype i = 0; i < chunks.size(); ++i)
        pieces << name + '*' + QByteArray::number(i) + "*=" + chunks.at(i);
    return pieces.join("; ");
}

QByteArrayList QuotedPrintableLine(const QByteArray &line)
{
    qsizetype lastVisible = line.size() - 1;
    while (lastVisible >= 0 && (line.at(lastVisible) == ' ' || line.at(lastVisible) == '\t'))
        --lastVisible;

    QByteArrayList tokens;
    tokens.reserve(line.size());
    for (qsizetype i = 0; i < line.size(); ++i) {
        const auto c = static_cast<unsigned char>(line.at(i));
        QByteArray token;
        if (c < 32 || c == '=' || c > 126 || (c == ' ' && i > lastVisible))
            AppendHex(token, c);
        else
            token += char(c);
        tokens << token;
    }

    QByteArrayList lines;
    qsizetype start = 0;
    for (;;) {
        qsizetype length = 0;
        qsizetype end = start;
        while (end < tokens.size() && length + tokens.at(end).size() <= MaxLineLength) {
            length += tokens.at(end).size();
            ++end;
        }
        if (end == tokens.size()) {
            QByteArray last;
            for (qsizetype i = start; i < end; ++i)
                last += tokens.at(i);
            lines << last;
            return lines;
        }
        // The soft break "=" needs one column: step back until the head fits.
        while (length + 1 > MaxLineLength) {
            --end;
            length -= tokens.at(end).size();
        }
        // Prefer a cut before a blank or an encoded character in the second half of
        // the line, so that words stay whole where they can.
        qsizetype cut = end;
        for (qsizetype i = end; i > start + (end - start) / 2; --i) {
            if (tokens.at(i) == " " || tokens.at(i).startsWith('=')) {
                cut = i;
                break;
            }
        }
        QByteArray head;
        for (qsizetype i = start; i < cut; ++i)
            head += tokens.at(i);
        lines << head + '=';
        start = cut;
    }
}

} // namespace MimeEncoding
