/*
 * Decodes base64, quoted-printable and uuencoded or xxencoded bodies, and encodes lines as
 * quoted-printable. Base64Decoder takes input in arbitrary slices: it carries an unfinished group
 * in m_bits and m_count from one feed to the next, so finish must follow the last feed to write
 * what is left. The other codecs keep no state and work on one line at a time, given without its
 * line end. Decoders append to the caller's buffer and pass over or keep malformed input instead
 * of reporting it.
 */
#include "mailformat/MimeCodecs.h"

#include <array>
#include <cstring>

namespace MimeCodecs {
namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Negative on purpose: 0 is the value of "A", and a set sign bit lets feed test four lookups with
// a single OR.
constexpr signed char kNotBase64 = -1;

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

} // namespace

void appendHexEscape(QByteArray &out, char lead, unsigned char byte)
{
    out += lead;
    out += "0123456789ABCDEF"[byte >> 4];
    out += "0123456789ABCDEF"[byte & 15];
}

void Base64Decoder::feed(QByteArrayView in, QByteArray &out)
{
    // Written through a pointer into room made once: appending three bytes at a time costs more
    // than the decoding.
    const qsizetype start = out.size();
    // One spare group covers characters carried over from the last feed, the other the remainder
    // of the division: 3 carried and 5 new characters make 6 bytes, and there is room for 9.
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
            // The loop above may have used up the input, and the read below would then go past its
            // end.
            if (p == end)
                break;
        }
        const unsigned char c = *p++;
        const signed char v = kBase64[c];
        if (v == kNotBase64) {
            // After two characters the 12 bits hold one byte, after three the 18 bits hold two,
            // and the bits left over are dropped. For "QQ==" the bits are 1040, and 1040 >> 4 is
            // 65, "A"; the second "=" finds an empty group and writes nothing.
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
            // Line ends and other characters outside the alphabet are skipped without touching the
            // group, so a group may run across lines.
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
    // Cuts off the room that was not written, which would otherwise stay in the output as stray
    // bytes.
    out.truncate(w - out.constData());
}

// Handles a body that stops without padding. A single left-over character holds 6 bits, too few
// for a byte, and is dropped. The reset leaves the decoder ready for another body.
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
    // Tested after the blanks are gone, so a soft break with padding behind it is still
    // recognised.
    if (size > 0 && line[size - 1] == '=') {
        soft = true;
        --size;
    }
    for (qsizetype i = 0; i < size; ++i) {
        const char c = line[i];
        if (c == '=') {
            // An "=" without two hex digits behind it falls through and is kept as text: "=41"
            // gives "A", "=4" stays "=4".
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
    // A soft break joins this line to the next, and a last line without a line end does not gain
    // one.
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
        // strchr also finds the terminating zero of the table, so a zero byte has to be ruled out
        // separately; unknown characters count as 0.
        return (p && c) ? static_cast<int>(p - kXx) : 0;
    };
    // The first character gives the number of bytes in the line: "M" in uuencoding and "h" in
    // xxencoding both mean 45.
    qsizetype remaining = value(line[0]);
    for (qsizetype i = 1; remaining > 0 && i < line.size(); i += 4) {
        int v[4] = {0, 0, 0, 0};
        // Characters missing from a short line, such as trailing blanks lost on the way, read as
        // zero bits.
        for (int k = 0; k < 4; ++k)
            v[k] = i + k < line.size() ? value(line[i + k]) : 0;
        const char bytes[3] = {static_cast<char>(v[0] << 2 | v[1] >> 4),
                               static_cast<char>((v[1] & 0xF) << 4 | v[2] >> 2),
                               static_cast<char>((v[2] & 0x3) << 6 | v[3])};
        // The last group may stand for fewer than three bytes, and the count keeps its filler out
        // of the output.
        const qsizetype n = qMin<qsizetype>(3, remaining);
        out.append(bytes, n);
        remaining -= n;
    }
}

// Turns each byte into a token of one or three characters first and then cuts only between tokens,
// so an escape is never split over two lines. An empty line gives one empty result.
QByteArrayList quotedPrintableLine(const QByteArray &line)
{
    qsizetype lastVisible = line.size() - 1;
    while (lastVisible >= 0 && (line.at(lastVisible) == ' ' || line.at(lastVisible) == '\t'))
        --lastVisible;

    QByteArrayList tokens;
    tokens.reserve(line.size());
    for (qsizetype i = 0; i < line.size(); ++i) {
        const auto c = static_cast<unsigned char>(line.at(i));
        QByteArray token;
        // Trailing blanks are escaped because decoders strip them as padding; a tab is below 32
        // and is escaped wherever it stands.
        if (c < 32 || c == '=' || c > 126 || (c == ' ' && i > lastVisible))
            appendHexEscape(token, '=', c);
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
        // The rest fits, so it needs no column for a soft break and may fill the line completely.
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
        // Starting at `end` also accepts a blank just past the head, which then opens the next
        // line. If nothing suits in the second half, the cut stays at `end`.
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

} // namespace MimeCodecs
