#include "reading/MimeCodecs.h"

#include "reading/MimeCharsets.h"


#include <array>
#include <cctype>
#include <cstring>

namespace MimeCodecs {
namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

constexpr signed char kNotBase64 = -1;
constexpr qsizetype kMaxParams = 100;

constexpr std::array<signed char, 256> makeBase64Table()
{
    std::array<signed char, 256> t{};
    for (auto &v : t)
        v = kNotBase64;
    const char *alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i)
        t[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
    return t;
}

constexpr std::array<signed char, 256> kBase64 = makeBase64Table();

QByteArray decodeQWord(QByteArrayView text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '_') {
            out.append(' ');
        } else if (c == '=' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out.append(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            out.append(c);
        }
    }
    return out;
}

QByteArray decodeBWord(QByteArrayView text)
{
    QByteArray out;
    Base64Decoder decoder;
    decoder.feed(text, out);
    decoder.finish(out);
    return out;
}

enum class WordRead { Word, NotWord, NoMoreWords };

// One `=?charset?X?text?=` word starting at `pos`. NoMoreWords when nothing after `pos` can
// close a word, so that a long value of unclosed words is not searched to its end again and again.
WordRead readEncodedWord(QByteArrayView v, qsizetype pos, qsizetype &end, QByteArray &charset, QByteArray &bytes)
{
    const qsizetype q1 = v.indexOf('?', pos + 2);
    if (q1 < 0)
        return WordRead::NoMoreWords;
    if (q1 + 2 >= v.size() || v[q1 + 2] != '?')
        return WordRead::NotWord;
    const char enc = v[q1 + 1];
    if (enc != 'B' && enc != 'b' && enc != 'Q' && enc != 'q')
        return WordRead::NotWord;
    const qsizetype textStart = q1 + 3;
    const qsizetype close = v.indexOf("?=", textStart);
    if (close < 0)
        return WordRead::NoMoreWords;
    charset = v.sliced(pos + 2, q1 - pos - 2).toByteArray();
    const QByteArrayView text = v.sliced(textStart, close - textStart);
    bytes = (enc == 'B' || enc == 'b') ? decodeBWord(text) : decodeQWord(text);
    end = close + 2;
    return WordRead::Word;
}

QByteArray unquote(QByteArrayView value)
{
    QByteArrayView v = value.trimmed();
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') {
        QByteArray out;
        v = v.sliced(1, v.size() - 2);
        for (qsizetype i = 0; i < v.size(); ++i) {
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
        if (v[i] == '%' && i + 2 < v.size() && hexValue(v[i + 1]) >= 0 && hexValue(v[i + 2]) >= 0) {
            out.append(static_cast<char>(hexValue(v[i + 1]) * 16 + hexValue(v[i + 2])));
            i += 2;
        } else {
            out.append(v[i]);
        }
    }
    return out;
}

int monthNumber(QByteArrayView token)
{
    static const char *const kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                          "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    if (token.size() < 3)
        return 0;
    const QByteArray upper = token.first(3).toByteArray().toUpper();
    for (int i = 0; i < 12; ++i) {
        if (upper == kMonths[i])
            return i + 1;
    }
    return 0;
}

bool zoneOffset(QByteArrayView token, int &seconds)
{
    if (token.size() == 5 && (token[0] == '+' || token[0] == '-')) {
        bool ok = false;
        const int hhmm = token.sliced(1).toInt(&ok);
        if (!ok)
            return false;
        seconds = (hhmm / 100 * 3600 + hhmm % 100 * 60) * (token[0] == '-' ? -1 : 1);
        return true;
    }
    struct Named { const char *name; int hours; };
    static const Named kZones[] = {{"UT", 0},   {"UTC", 0},  {"GMT", 0},  {"Z", 0},
                                   {"EST", -5}, {"EDT", -4}, {"CST", -6}, {"CDT", -5},
                                   {"MST", -7}, {"MDT", -6}, {"PST", -8}, {"PDT", -7}};
    const QByteArray upper = token.toByteArray().toUpper();
    for (const Named &z : kZones) {
        if (upper == z.name) {
            seconds = z.hours * 3600;
            return true;
        }
    }
    return false;
}

} // namespace

void Base64Decoder::feed(QByteArrayView in, QByteArray &out)
{
    // Written through a pointer into room made once: appending three bytes at a time costs more
    // than the decoding.
    const qsizetype start = out.size();
    out.resize(start + (in.size() / 4 + 2) * 3);
    char *w = out.data() + start;
    const auto *p = reinterpret_cast<const unsigned char *>(in.data());
    const auto *const end = p + in.size();
    while (p < end) {
        if (m_count == 0) {
            // Whole groups of four alphabet characters, the bulk of any body, at once.
            while (end - p >= 4) {
                const int a = kBase64[p[0]];
                const int b = kBase64[p[1]];
                const int c = kBase64[p[2]];
                const int d = kBase64[p[3]];
                if ((a | b | c | d) < 0)
                    break;
                const quint32 bits = (quint32(a) << 18) | (quint32(b) << 12) | (quint32(c) << 6) | quint32(d);
                w[0] = static_cast<char>(bits >> 16);
                w[1] = static_cast<char>(bits >> 8);
                w[2] = static_cast<char>(bits);
                w += 3;
                p += 4;
            }
            if (p == end)
                break;
        }
        const unsigned char c = *p++;
        const signed char v = kBase64[c];
        if (v == kNotBase64) {
            if (c == '=') {
                // Padding ends the group; what follows starts afresh, as in concatenated bodies.
                if (m_count == 2) {
                    *w++ = static_cast<char>(m_bits >> 4);
                } else if (m_count == 3) {
                    *w++ = static_cast<char>(m_bits >> 10);
                    *w++ = static_cast<char>(m_bits >> 2);
                }
                m_bits = 0;
                m_count = 0;
            }
            continue;
        }
        m_bits = (m_bits << 6) | static_cast<quint32>(v);
        if (++m_count == 4) {
            *w++ = static_cast<char>(m_bits >> 16);
            *w++ = static_cast<char>(m_bits >> 8);
            *w++ = static_cast<char>(m_bits);
            m_bits = 0;
            m_count = 0;
        }
    }
    out.truncate(w - out.constData());
}

void Base64Decoder::finish(QByteArray &out)
{
    if (m_count == 2) {
        out.append(static_cast<char>(m_bits >> 4));
    } else if (m_count == 3) {
        out.append(static_cast<char>(m_bits >> 10));
        out.append(static_cast<char>(m_bits >> 2));
    }
    m_bits = 0;
    m_count = 0;
}

void appendQuotedPrintableLine(QByteArrayView line, bool terminated, QByteArray &out)
{
    // Trailing blanks are transport padding (RFC 2045, 6.7).
    qsizetype size = line.size();
    while (size > 0 && isBlank(line[size - 1]))
        --size;
    bool soft = false;
    if (size > 0 && line[size - 1] == '=') {
        soft = true;
        --size;
    }
    for (qsizetype i = 0; i < size; ++i) {
        const char c = line[i];
        if (c == '=') {
            const int hi = i + 1 < size ? hexValue(line[i + 1]) : -1;
            const int lo = i + 2 < size ? hexValue(line[i + 2]) : -1;
            if (hi >= 0 && lo >= 0) {
                out.append(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.append(c);
    }
    if (!soft && terminated)
        out.append("\r\n", 2);
}

void appendUuLine(QByteArrayView line, bool xx, QByteArray &out)
{
    if (line.isEmpty())
        return;
    const QByteArray head = line.first(qMin<qsizetype>(5, line.size())).toByteArray().toLower();
    if (head.startsWith("begin") || head.startsWith("end") || head.startsWith("table"))
        return;
    static const char *const kXx = "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    auto value = [xx](char c) -> int {
        if (!xx)
            return (c - ' ') & 0x3F;
        const char *p = std::strchr(kXx, c);
        return (p && c) ? static_cast<int>(p - kXx) : 0;
    };
    qsizetype remaining = value(line[0]);
    for (qsizetype i = 1; remaining > 0 && i < line.size(); i += 4) {
        int v[4] = {0, 0, 0, 0};
        for (int k = 0; k < 4; ++k)
            v[k] = i + k < line.size() ? value(line[i + k]) : 0;
        const char bytes[3] = {static_cast<char>(v[0] << 2 | v[1] >> 4),
                               static_cast<char>((v[1] & 0xF) << 4 | v[2] >> 2),
                               static_cast<char>((v[2] & 0x3) << 6 | v[3])};
        const qsizetype n = qMin<qsizetype>(3, remaining);
        out.append(bytes, n);
        remaining -= n;
    }
}

QString decodeHeaderText(QByteArrayView value)
{
    QString result;
    QByteArray pendingCharset;
    QByteArray pendingBytes;
    bool pending = false;
    auto flush = [&] {
        if (pending)
            result += MimeCharsets::toUnicode(pendingBytes, pendingCharset);
        pending = false;
        pendingBytes.clear();
    };
    qsizetype pos = 0;
    qsizetype rawStart = 0;
    while (pos < value.size()) {
        const qsizetype start = value.indexOf("=?", pos);
        if (start < 0)
            break;
        qsizetype end = 0;
        QByteArray charset;
        QByteArray bytes;
        const WordRead read = readEncodedWord(value, start, end, charset, bytes);
        if (read == WordRead::NoMoreWords)
            break;
        if (read == WordRead::NotWord) {
            pos = start + 2;
            continue;
        }
        const QByteArrayView between = value.sliced(rawStart, start - rawStart);
        // Blanks between two encoded words are not part of the text (RFC 2047, 6.2).
        if (!(pending && between.trimmed().isEmpty())) {
            flush();
            result += MimeCharsets::rawHeaderToUnicode(between.toByteArray());
        }
        if (pending && charset.compare(pendingCharset, Qt::CaseInsensitive) != 0)
            flush();
        pending = true;
        pendingCharset = charset;
        pendingBytes += bytes;
        pos = rawStart = end;
    }
    flush();
    result += MimeCharsets::rawHeaderToUnicode(value.sliced(rawStart).toByteArray());
    return result;
}

HeaderParams parseParams(QByteArrayView header)
{
    HeaderParams params;
    QList<QByteArrayView> pieces;
    bool quoted = false;
    qsizetype start = 0;
    for (qsizetype i = 0; i < header.size(); ++i) {
        const char c = header[i];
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
    params.value = pieces.takeFirst().trimmed().toByteArray();
    for (const QByteArrayView piece : std::as_const(pieces)) {
        // Real headers carry a handful; the lookups below are linear in the count.
        if (params.raw.size() >= kMaxParams)
            break;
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
        if (q2 >= 0) {
            charset = v.first(q1);
            bytes = percentDecoded(QByteArrayView(v).sliced(q2 + 1));
        } else {
            bytes = percentDecoded(v);
        }
    } else {
        // Sections are bounded by the parameter count, so a hostile list cannot loop long.
        for (int n = 0; n <= raw.size(); ++n) {
            const QByteArray base = upperName + '*' + QByteArray::number(n);
            if (const QByteArray *enc = find(base + '*')) {
                QByteArray v = unquote(*enc);
                if (n == 0) {
                    const qsizetype q1 = v.indexOf('\'');
                    const qsizetype q2 = q1 < 0 ? -1 : v.indexOf('\'', q1 + 1);
                    if (q2 >= 0) {
                        charset = v.first(q1);
                        v = v.mid(q2 + 1);
                    }
                }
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

QDateTime parseRfc822Date(QByteArrayView value)
{
    // Comments in parentheses and the day name carry nothing the date needs.
    QByteArray text;
    int depth = 0;
    for (const char c : value) {
        if (c == '(')
            ++depth;
        else if (c == ')' && depth > 0)
            --depth;
        else if (depth == 0)
            text.append(c == ',' ? ' ' : c);
    }
    QList<QByteArray> tokens = text.simplified().split(' ');
    if (!tokens.isEmpty() && !tokens.front().isEmpty() && std::isalpha(static_cast<unsigned char>(tokens.front()[0]))
        && monthNumber(tokens.front()) == 0)
        tokens.removeFirst();
    if (tokens.size() < 4)
        return {};
    bool ok = false;
    int day = tokens[0].toInt(&ok);
    int month = monthNumber(tokens[1]);
    if (!ok) {
        // "Mon DD" order, seen from some mailers.
        month = monthNumber(tokens[0]);
        day = tokens[1].toInt(&ok);
    }
    if (!ok || month == 0)
        return {};
    int year = tokens[2].toInt(&ok);
    if (!ok || tokens[2].size() > 4)
        return {};
    if (tokens[2].size() <= 2)
        year += year < 50 ? 2000 : 1900;
    else if (tokens[2].size() == 3)
        year += 1900;
    const QList<QByteArray> hms = tokens[3].split(':');
    if (hms.size() < 2 || hms.size() > 3)
        return {};
    int parts[3] = {0, 0, 0};
    for (qsizetype i = 0; i < hms.size(); ++i) {
        parts[i] = hms[i].toInt(&ok);
        if (!ok)
            return {};
    }
    const QDate date(year, month, day);
    const QTime time(parts[0], parts[1], parts[2]);
    if (!date.isValid() || !time.isValid())
        return {};
    int offset = 0;
    if (tokens.size() > 4 && !zoneOffset(tokens[4], offset))
        offset = 0;
    if (offset <= -24 * 3600 || offset >= 24 * 3600)
        offset = 0;
    return QDateTime(date, time, Qt::OffsetFromUTC, offset);
}

} // namespace MimeCodecs
