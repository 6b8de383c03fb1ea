/*
 * Splits a MIME header value into its parameters, looks them up and writes new ones. parseParams
 * stores upper-cased names and still quoted values in `raw`. The lookups search that list from the
 * front and undo quotes, percent escapes and charsets only when asked, so callers must pass names
 * in upper case, and the first of two equal names wins. Parameter goes the other way, from text to
 * a quoted or percent-encoded form.
 */
#include "mailformat/HeaderParameters.h"

#include "mailformat/EncodedWords.h"
#include "mailformat/MimeCharsets.h"
#include "mailformat/MimeCodecs.h"

namespace MimeCodecs {
namespace {

constexpr qsizetype kMaxParams = 100;
// Room for a parameter value on its own folded line: " name*12*=" and the value.
constexpr int ParameterChunk = 60;

// Tells which bytes may stand unescaped in an extended value. "*", "'" and "%" are left out
// because RFC 2231 gives them a meaning of their own, so Parameter escapes them.
bool attributeChar(unsigned char c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    return QByteArrayView("!#$&+-.^_`|~").contains(char(c));
}

// Narrows each character to one byte, so the value must be ASCII; Parameter checks that before it
// calls this.
QByteArray quotedString(const QString &value)
{
    QByteArray out = "\"";
    for (QChar c : value) {
        if (c == u'"' || c == u'\\')
            out += '\\';
        out += char(c.unicode());
    }
    return out + '"';
}

QByteArray unquote(QByteArrayView value)
{
    QByteArrayView v = value.trimmed();
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') {
        QByteArray out;
        v = v.sliced(1, v.size() - 2);
        for (qsizetype i = 0; i < v.size(); ++i) {
            // A backslash at the very end has nothing to escape and is kept as a character.
            if (v[i] == '\\' && i + 1 < v.size())
                ++i;
            out.append(v[i]);
        }
        return out;
    }
    return v.toByteArray();
}

QByteArray percentDecoded(QByteArrayView v)
{
    QByteArray out;
    out.reserve(v.size());
    for (qsizetype i = 0; i < v.size(); ++i) {
        // A "%" without two hex digits behind it stays as written: "100%" is unchanged, while
        // "%C3%A9" gives the two bytes C3 and A9.
        if (v[i] == '%' && i + 2 < v.size() && hexValue(v[i + 1]) >= 0 && hexValue(v[i + 2]) >= 0) {
            out.append(static_cast<char>(hexValue(v[i + 1]) * 16 + hexValue(v[i + 2])));
            i += 2;
        } else {
            out.append(v[i]);
        }
    }
    return out;
}

} // namespace

HeaderParams parseParams(QByteArrayView header)
{
    HeaderParams params;
    QList<QByteArrayView> pieces;
    bool quoted = false;
    qsizetype start = 0;
    for (qsizetype i = 0; i < header.size(); ++i) {
        const char c = header[i];
        // The character after a backslash is stepped over unseen, so an escaped quote does not end
        // the string and a later ";" stays inside the value.
        if (quoted && c == '\\') {
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ';' && !quoted) {
            pieces.append(header.sliced(start, i - start));
            start = i + 1;
        }
    }
    pieces.append(header.sliced(qMin(start, header.size())));
    // The tail is appended even when it is empty, so there is always a first piece to take.
    params.value = pieces.takeFirst().trimmed().toByteArray();
    for (const QByteArrayView piece : std::as_const(pieces)) {
        // Real headers carry a handful; the lookups below are linear in the count.
        if (params.raw.size() >= kMaxParams)
            break;
        // Only the first "=" divides name from value, so a value may hold more of them.
        const qsizetype eq = piece.indexOf('=');
        if (eq < 0)
            continue;
        params.raw.append({piece.first(eq).trimmed().toByteArray().toUpper(),
                           piece.sliced(eq + 1).trimmed().toByteArray()});
    }
    return params;
}

bool HeaderParams::has(const QByteArray &upperName) const
{
    for (const auto &p : raw) {
        // The "*" in the prefix keeps longer names out: FILENAME matches "FILENAME*0*" but not
        // "FILENAMEX".
        if (p.first == upperName || p.first.startsWith(upperName + '*'))
            return true;
    }
    return false;
}

QByteArray HeaderParams::token(const QByteArray &upperName) const
{
    for (const auto &p : raw) {
        if (p.first == upperName)
            return unquote(p.second);
    }
    return {};
}

QString HeaderParams::text(const QByteArray &upperName) const
{
    auto find = [this](const QByteArray &name) -> const QByteArray * {
        for (const auto &p : raw) {
            if (p.first == name)
                return &p.second;
        }
        return nullptr;
    };
    // RFC 2231: name*=charset'lang'value, or sections name*0*= / name*0= ... joined in order.
    QByteArray charset;
    QByteArray bytes;
    bool extended = false;
    if (const QByteArray *whole = find(upperName + '*')) {
        extended = true;
        const QByteArray v = unquote(*whole);
        const qsizetype q1 = v.indexOf('\'');
        const qsizetype q2 = q1 < 0 ? -1 : v.indexOf('\'', q1 + 1);
        // In "UTF-8'en'%C3%A9" the apostrophes are at 5 and 8, so the charset is "UTF-8", the
        // language is dropped and the bytes come from 9 on.
        if (q2 >= 0) {
            charset = v.first(q1);
            bytes = percentDecoded(QByteArrayView(v).sliced(q2 + 1));
        } else {
            bytes = percentDecoded(v);
        }
    } else {
        // Sections are bounded by the parameter count, so a hostile list cannot loop long.
        for (int n = 0; n <= raw.size(); ++n) {
            // Sections are looked up by number, whatever order they were written in, and the first
            // missing number ends the value.
            const QByteArray base = upperName + '*' + QByteArray::number(n);
            if (const QByteArray *enc = find(base + '*')) {
                QByteArray v = unquote(*enc);
                if (n == 0) {
                    const qsizetype q1 = v.indexOf('\'');
                    const qsizetype q2 = q1 < 0 ? -1 : v.indexOf('\'', q1 + 1);
                    if (q2 >= 0) {
                        charset = v.first(q1);
                        // The prefix is cut off before the escapes are decoded, so an apostrophe
                        // written as %27 is not taken for a delimiter. Later sections carry no
                        // prefix, and their apostrophes are text.
                        v = v.mid(q2 + 1);
                    }
                }
                // Sections are joined as bytes and converted once at the end, so a character whose
                // bytes are split between two sections still decodes.
                bytes += percentDecoded(v);
            } else if (const QByteArray *plain = find(base)) {
                bytes += unquote(*plain);
            } else {
                break;
            }
            extended = true;
        }
    }
    if (extended) {
        if (charset.isEmpty())
            return MimeCharsets::rawHeaderToUnicode(bytes);
        return MimeCharsets::toUnicode(bytes, charset);
    }
    if (const QByteArray *plain = find(upperName))
        return decodeHeaderText(unquote(*plain));
    return {};
}

QByteArray Parameter(const QByteArray &name, const QString &value)
{
    if (printableAscii(value) && value.size() <= ParameterChunk)
        return name + '=' + quotedString(value);

    QByteArrayList chunks;
    QByteArray chunk = "UTF-8''";
    // Readers decode each continuation on its own, so a character is never split.
    for (qsizetype i = 0; i < value.size(); ++i) {
        // A surrogate pair is encoded as one unit, since half of it has no UTF-8 form.
        const qsizetype length = value.at(i).isHighSurrogate() && i + 1 < value.size() ? 2 : 1;
        QByteArray piece;
        for (unsigned char byte : QStringView(value).mid(i, length).toUtf8()) {
            if (attributeChar(byte))
                piece += char(byte);
            else
                appendHexEscape(piece, '%', byte);
        }
        i += length - 1;
        // Cutting before the piece is added keeps each chunk within the limit, and the charset
        // prefix counts towards it: 100 plain letters give 53 in the first chunk and 47 in the
        // second.
        if (chunk.size() + piece.size() > ParameterChunk) {
            chunks << chunk;
            chunk.clear();
        }
        chunk += piece;
    }
    chunks << chunk;
    // A value that fits one chunk takes the unnumbered form, such as name*=UTF-8''%C3%A9.
    if (chunks.size() == 1)
        return name + "*=" + chunks.first();
    QByteArrayList pieces;
    for (qsizetype i = 0; i < chunks.size(); ++i)
        pieces << name + '*' + QByteArray::number(i) + "*=" + chunks.at(i);
    return pieces.join("; ");
}

} // namespace MimeCodecs
