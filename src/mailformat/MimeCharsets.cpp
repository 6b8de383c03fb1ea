#include "mailformat/MimeCharsets.h"

#include <QHash>
#include <QStringDecoder>

#include <array>

namespace MimeCharsets {
namespace {

// The upper half of the Kamenicky code page (code page 437 with Czech and Slovak letters in
// 0x80..0xAD); ICU does not carry it.
constexpr std::array<char16_t, 128> kCp895High = {
    0x010C, 0x00FC, 0x00E9, 0x010F, 0x00E4, 0x010E, 0x0164, 0x010D, // 80
    0x011B, 0x011A, 0x0139, 0x00CD, 0x013E, 0x013A, 0x00C4, 0x00C1, // 88
    0x00C9, 0x017E, 0x017D, 0x00F4, 0x00F6, 0x00D3, 0x016F, 0x00DA, // 90
    0x00FD, 0x00D6, 0x00DC, 0x0160, 0x013D, 0x00DD, 0x0158, 0x0165, // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x0148, 0x0147, 0x016E, 0x00D4, // A0
    0x0161, 0x0159, 0x0155, 0x0154, 0x00BC, 0x00A7, 0x00AB, 0x00BB, // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0, // F8
};

bool isCp895(const QByteArray &upper)
{
    return upper == "CP895" || upper == "KEYBCS2" || upper == "KAMENICKY" || upper == "X-KAM-CS";
}

QString decodeCp895(const QByteArray &bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out.append(b < 0x80 ? QChar(b) : QChar(kCp895High[b - 0x80]));
    }
    return out;
}

// Names seen in mail that ICU does not know by that spelling.
QByteArray icuName(const QByteArray &upper)
{
    if (upper.startsWith("X-CP"))
        return "windows-" + upper.mid(4);
    if (upper == "UNICODE-1-1-UTF-7")
        return "UTF-7";
    if (upper == "ISO-8859-8-I")
        return "ISO-8859-8";
    return upper;
}

// What a charset of one byte a character makes of each byte, taken from its converter once:
// making a converter per text costs more than reading most texts.
using ByteTable = std::array<char16_t, 256>;

// The single-byte charsets mail names most, by the name the converter knows them by.
constexpr const char *kSingleByteNames[] = {
    "US-ASCII",     "ISO-8859-1",   "ISO-8859-2",   "ISO-8859-3",   "ISO-8859-4",   "ISO-8859-5",
    "ISO-8859-6",   "ISO-8859-7",   "ISO-8859-8",   "ISO-8859-9",   "ISO-8859-10",  "ISO-8859-13",
    "ISO-8859-14",  "ISO-8859-15",  "ISO-8859-16",  "WINDOWS-1250", "WINDOWS-1251", "WINDOWS-1252",
    "WINDOWS-1253", "WINDOWS-1254", "WINDOWS-1255", "WINDOWS-1256", "WINDOWS-1257", "WINDOWS-1258",
    "KOI8-R",       "KOI8-U",       "CP852",        "IBM852"};

const QHash<QByteArray, ByteTable> &singleByteTables()
{
    static const QHash<QByteArray, ByteTable> tables = [] {
        QByteArray all(256, Qt::Uninitialized);
        for (int b = 0; b < 256; ++b)
            all[b] = static_cast<char>(b);
        QHash<QByteArray, ByteTable> made;
        for (const char *name : kSingleByteNames) {
            QStringDecoder decoder(name, QStringDecoder::Flag::Stateless);
            if (!decoder.isValid())
                continue;
            const QString text = decoder.decode(all);
            // Only a converter that gives one UTF-16 unit for every byte reads like a table.
            if (text.size() != 256)
                continue;
            ByteTable table;
            for (int b = 0; b < 256; ++b)
                table[size_t(b)] = text.at(b).unicode();
            made.insert(QByteArray(name), table);
        }
        return made;
    }();
    return tables;
}

QString decodeTable(const QByteArray &bytes, const ByteTable &table)
{
    QString out(bytes.size(), Qt::Uninitialized);
    char16_t *w = reinterpret_cast<char16_t *>(out.data());
    for (const char c : bytes)
        *w++ = table[static_cast<unsigned char>(c)];
    return out;
}

// The converter's reading of the bytes, through its table when the charset has one.
QString decodeCharset(const QByteArray &bytes, const QByteArray &icu)
{
    const QHash<QByteArray, ByteTable> &tables = singleByteTables();
    const auto table = tables.constFind(icu);
    if (table != tables.constEnd())
        return decodeTable(bytes, *table);
    QStringDecoder decoder(icu.constData(), QStringDecoder::Flag::Stateless);
    if (!decoder.isValid())
        return QString::fromLatin1(bytes);
    return decoder.decode(bytes);
}

} // namespace

QByteArray normalizedName(const QByteArray &name)
{
    QByteArray n = name.trimmed();
    if (n.size() >= 2 && n.startsWith('"') && n.endsWith('"'))
        n = n.mid(1, n.size() - 2).trimmed();
    // RFC 2231 allows a language after the charset ("utf-8*en").
    if (const qsizetype star = n.indexOf('*'); star >= 0)
        n.truncate(star);
    return n.toUpper();
}

bool isKnown(const QByteArray &name)
{
    const QByteArray upper = normalizedName(name);
    if (upper.isEmpty() || isCp895(upper))
        return true;
    return QStringDecoder(icuName(upper).constData()).isValid();
}

QString toUnicode(const QByteArray &bytes, const QByteArray &name)
{
    const QByteArray upper = normalizedName(name);
    if (upper.isEmpty())
        return decodeCharset(bytes, QByteArrayLiteral("WINDOWS-1252"));
    if (isCp895(upper))
        return decodeCp895(bytes);
    return decodeCharset(bytes, icuName(upper));
}

QString rawHeaderToUnicode(const QByteArray &bytes)
{
    // Checked before it is read: reading a long text that is not UTF-8 (a binary attachment
    // that calls itself text) as UTF-8 costs far more than finding its first fault.
    if (bytes.isValidUtf8()) {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        return utf8.decode(bytes);
    }
    return decodeCharset(bytes, QByteArrayLiteral("WINDOWS-1252"));
}

} // namespace MimeCharsets
