/*
 * Translates between charset ids, table names, codec names, MIME names and Windows code pages. An
 * id is simply a row number of one constant table, so lookups by id are a range check and an
 * index. Lookups by name scan: table names must match whole, while names found in messages are
 * matched by prefix against a second list of aliases.
 */
#include "shell/Charsets.h"

#include "mailformat/MimeCharsets.h"

#include <array>

namespace {

struct CharsetEntry
{
    const char *name;
    // Differs from mime where the converter uses another name: id 25 is converted as UTF-16BE but
    // written as ISO-10646-UCS-2.
    const char *codec;
    const char *mime;
};

// The row position is the id. The constants in the header, kPrefixes and idOfAnsiCodePage() refer
// to rows by number, so a row inserted in the middle shifts them all. A row too few still compiles
// and leaves null pointers at the end.
constexpr std::array<CharsetEntry, Charsets::Count> kTable{{
    {"ISO_8859_1", "ISO-8859-1", "ISO-8859-1"},
    {"ISO_8859_2", "ISO-8859-2", "ISO-8859-2"},
    {"ISO_8859_3", "ISO-8859-3", "ISO-8859-3"},
    {"ISO_8859_4", "ISO-8859-4", "ISO-8859-4"},
    {"ISO_8859_5", "ISO-8859-5", "ISO-8859-5"},
    {"ISO_8859_6", "ISO-8859-6", "ISO-8859-6"},
    {"ISO_8859_7", "ISO-8859-7", "ISO-8859-7"},
    {"ISO_8859_8", "ISO-8859-8", "ISO-8859-8"},
    {"ISO_8859_9", "ISO-8859-9", "ISO-8859-9"},
    {"ISO_8859_10", "ISO-8859-10", "ISO-8859-10"},
    {"ISO_8859_13", "ISO-8859-13", "ISO-8859-13"},
    {"ISO_8859_14", "ISO-8859-14", "ISO-8859-14"},
    {"ISO_8859_15", "ISO-8859-15", "ISO-8859-15"},
    {"CP1250", "windows-1250", "windows-1250"},
    {"CP1251", "windows-1251", "windows-1251"},
    {"CP1252", "windows-1252", "windows-1252"},
    {"CP1253", "windows-1253", "windows-1253"},
    {"CP1254", "windows-1254", "windows-1254"},
    {"CP1255", "windows-1255", "windows-1255"},
    {"CP1256", "windows-1256", "windows-1256"},
    {"CP1257", "windows-1257", "windows-1257"},
    {"CP1258", "windows-1258", "windows-1258"},
    {"KOI8_R", "KOI8-R", "KOI8-R"},
    {"CP895", "", "CP895"},
    {"CP852", "IBM852", "IBM852"},
    {"UCS_2", "UTF-16BE", "ISO-10646-UCS-2"},
    {"UCS_4", "UTF-32BE", "ISO-10646-UCS-4"},
    {"UTF_8", "UTF-8", "UTF-8"},
    {"UTF_7", "UTF-7", "UTF-7"},
}};

// Several aliases may share an id, as WINDOWS-1250, X-CP1250 and CP1250 share 13. The names are in
// capitals because startsWith() is case-sensitive.
struct Prefix
{
    const char *name;
    int id;
};

// Longer names come before their own prefixes ("ISO-8859-1" would match "ISO-8859-10").
constexpr Prefix kPrefixes[] = {
    {"ISO-8859-10", 9}, {"ISO-8859-13", 10}, {"ISO-8859-14", 11}, {"ISO-8859-15", 12},
    {"ISO-8859-1", 0},  {"ISO-8859-2", 1},   {"ISO-8859-3", 2},   {"ISO-8859-4", 3},
    {"ISO-8859-5", 4},  {"ISO-8859-6", 5},   {"ISO-8859-7", 6},   {"ISO-8859-8", 7},
    {"ISO-8859-9", 8},
    {"WINDOWS-1250", 13}, {"WINDOWS-1251", 14}, {"WINDOWS-1252", 15}, {"WINDOWS-1253", 16},
    {"WINDOWS-1254", 17}, {"WINDOWS-1255", 18}, {"WINDOWS-1256", 19}, {"WINDOWS-1257", 20},
    {"WINDOWS-1258", 21},
    {"X-CP1250", 13}, {"X-CP1251", 14}, {"X-CP1252", 15}, {"X-CP1253", 16}, {"X-CP1254", 17},
    {"X-CP1255", 18}, {"X-CP1256", 19}, {"X-CP1257", 20}, {"X-CP1258", 21},
    {"CP1250", 13}, {"CP1251", 14}, {"CP1252", 15}, {"CP1253", 16}, {"CP1254", 17},
    {"CP1255", 18}, {"CP1256", 19}, {"CP1257", 20}, {"CP1258", 21},
    {"KOI8-R", 22}, {"CP895", Charsets::Cp895}, {"KEYBCS2", Charsets::Cp895}, {"KAMENICKY", Charsets::Cp895},
    {"CP852", 24}, {"IBM852", 24}, {"UCS-2", 25}, {"UCS-4", 26},
    {"UTF-8", Charsets::Utf8}, {"UTF-7", Charsets::Utf7},
};

} // namespace

namespace Charsets {

bool isValidId(int id)
{
    return id >= 0 && id < Count;
}

QString Name(int id)
{
    return isValidId(id) ? QString::fromLatin1(kTable[std::size_t(id)].name) : QString();
}

int idOfName(const QString &name)
{
    for (int id = 0; id < Count; ++id) {
        if (name.compare(QLatin1String(kTable[std::size_t(id)].name), Qt::CaseInsensitive) == 0)
            return id;
    }
    return -1;
}

// The first matching prefix wins. The result is a valid id even for an unknown name, so unlike
// idOfName() there is no -1 to check for.
int idOfMessageCharset(const QByteArray &name)
{
    const QByteArray upper = MimeCharsets::normalizedName(name);
    for (const Prefix &p : kPrefixes) {
        if (upper.startsWith(p.name))
            return p.id;
    }
    return Iso8859_1;
}

// Both an invalid id and CP895 give an empty string, so callers test isEmpty() before they look
// for a codec.
QString codecName(int id)
{
    return isValidId(id) ? QString::fromLatin1(kTable[std::size_t(id)].codec) : QString();
}

QString mimeName(int id)
{
    return isValidId(id) ? QString::fromLatin1(kTable[std::size_t(id)].mime) : QString();
}

int DefaultId()
{
    return Cp1252;
}

int idOfAnsiCodePage(int codePage)
{
    // Rows 13 to 21 follow the code page numbers, so 1251 gives 13 + 1 = 14. 1252 is left to the
    // fallback, which returns the same 15 the sum would; 932 also ends there.
    if (codePage == 1250 || codePage == 1251 || (codePage >= 1253 && codePage <= 1258))
        return 13 + (codePage - 1250);
    return Cp1252;
}

} // namespace Charsets
