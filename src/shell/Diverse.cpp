/*
 * Text helpers without state of their own: searching and splitting strings, wrapping lines,
 * formatting sizes, taking addresses apart and looking up list entries. Character and pattern
 * searches turn Qt's 0-based index into a 1-based position, while the list lookups at the end stay
 * 0-based. SplitAddress carries the address logic; DisplayAddress and IsValidAddress build on its
 * result, so a change there reaches both. WrapText takes its width from WorkingValues.
 */
#include "shell/Diverse.h"

#include "mailformat/AddressList.h"
#include "shell/KorvoError.h"
#include "shell/SysVar.h"

#include <algorithm>

namespace {

// Index 0 becomes position 1, and a negative "not found" becomes -1, so 0 is never returned.
int position(qsizetype index)
{
    return index < 0 ? -1 : int(index) + 1;
}

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

} // namespace

int CharPos(QChar c, const QString &s)
{
    return position(s.indexOf(c));
}

int LastCharPos(QChar c, const QString &s)
{
    return position(s.lastIndexOf(c));
}

QString TextBetween(const QString &s, QChar c)
{
    const qsizetype first = s.indexOf(c);
    const qsizetype last = s.lastIndexOf(c);
    // Equal indexes mean a single c. With more than two, the inner ones stay in the result:
    // "a*b*c*d" gives "b*c".
    if (first < 0 || last == first)
        return {};
    return s.mid(first + 1, last - first - 1);
}

QString StripAngleBrackets(const QString &s)
{
    if (s.size() > 1 && s.startsWith(u'<') && s.endsWith(u'>'))
        return s.mid(1, s.size() - 2);
    return s;
}

QString StripQuotes(const QString &s)
{
    // The two kinds need not pair up: both ends are stripped on their own, and quotes inside the
    // text stay. A text of quotes alone becomes empty, as the second loop stops at begin.
    const auto isQuote = [](QChar c) { return c == u'"' || c == u'\''; };
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && isQuote(s.at(begin)))
        ++begin;
    while (end > begin && isQuote(s.at(end - 1)))
        --end;
    return s.mid(begin, end - begin);
}

bool ReplaceAll(QString &s, const QString &find, const QString &replacement)
{
    if (find.isEmpty())
        return false;
    bool replaced = false;
    qsizetype from = 0;
    for (qsizetype at = s.indexOf(find, from); at >= 0; at = s.indexOf(find, from)) {
        s.replace(at, find.size(), replacement);
        // The search goes on behind the inserted text; otherwise replacing "a" with "aa" would
        // find its own output and never end.
        from = at + replacement.size();
        replaced = true;
    }
    return replaced;
}

int TextPos(const QString &pattern, const QString &text)
{
    // This comes before the test for an empty pattern, so two empty strings give 1, while an empty
    // pattern in a longer text gives -1.
    if (text.size() <= pattern.size())
        return text == pattern ? 1 : -1;
    if (pattern.isEmpty())
        return -1;
    return position(text.indexOf(pattern));
}

// Called repeatedly, this takes a list apart piece by piece: "a,b" leaves head "a" and rest "b".
// An empty rest afterwards may mean that c was missing or that it was the last character. rest and
// head must be two different strings, because head is written before rest is read again.
void SplitAtChar(QChar c, QString &rest, QString &head)
{
    const qsizetype at = rest.indexOf(c);
    if (at < 0) {
        head = rest;
        rest.clear();
        return;
    }
    head = rest.left(at);
    rest = rest.mid(at + 1);
}

// Runs of blanks count as one separator, and words after the third are ignored. The outputs are
// cleared before text is read, so none of them may be the same string as text.
void SplitName3(const QString &text, QString &first, QString &middle, QString &last)
{
    first.clear();
    middle.clear();
    last.clear();
    const QStringList words = text.split(u' ', Qt::SkipEmptyParts);
    switch (words.size()) {
    case 0:
        break;
    case 1:
        last = words.at(0);
        break;
    case 2:
        first = words.at(0);
        last = words.at(1);
        break;
    default:
        first = words.at(0);
        middle = words.at(1);
        last = words.at(2);
        break;
    }
}

bool StartsWithText(const QString &prefix, const QString &text)
{
    return text.startsWith(prefix, Qt::CaseInsensitive);
}

QString AddExtension(const QString &extension, const QString &name)
{
    // A dot anywhere in name counts as an extension, even one in a folder part.
    return name.contains(u'.') ? name : name + u'.' + extension;
}

QString StripExtensions(const QString &name)
{
    // Cuts at the first dot, not the last: "a.tar.gz" becomes "a".
    const qsizetype dot = name.indexOf(u'.');
    return dot < 0 ? name : name.left(dot);
}

QString WithTrailingBackslash(const QString &path)
{
    return path.endsWith(u'\\') ? path : path + u'\\';
}

QString WithoutTrailingBackslash(const QString &path)
{
    return path.endsWith(u'\\') ? path.chopped(1) : path;
}

QString withTrailingSeparator(const QString &path)
{
    return path.endsWith(u'/') ? path : path + u'/';
}

QString withoutTrailingSeparator(const QString &path)
{
    // Takes off one "/" at most, so the root "/" becomes an empty string.
    return path.endsWith(u'/') ? path.chopped(1) : path;
}

// The high digit comes first: "3F" is 3 * 16 + 15 = 63. Lower-case digits are refused like any
// other character.
int HexByteToInt(const QString &text)
{
    const auto digit = [](QChar c) {
        if (c >= u'0' && c <= u'9')
            return c.unicode() - u'0';
        if (c >= u'A' && c <= u'F')
            return c.unicode() - u'A' + 10;
        return -1;
    };
    if (text.size() == 2) {
        const int high = digit(text.at(0));
        const int low = digit(text.at(1));
        if (high >= 0 && low >= 0)
            return high * 16 + low;
    }
    throw KorvoError(QStringLiteral("Invalid value in HexStrToInt"));
}

// The divisor is the first argument: SafeRatio(4, 1) is 0.25.
double SafeRatio(double a, double b)
{
    return a == 0 ? 0 : b / a;
}

QString WrapText(const QString &text, int offset)
{
    // At least 1, so that a large negative offset still lets each cut take something off the line.
    const qsizetype width = std::max(1, WorkingValues::WrapWidth + offset);
    QString normalized = text;
    // CR LF has to go first; replacing single CRs before it would turn each pair into two line
    // breaks.
    normalized.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    normalized.replace(u'\r', u'\n');
    QStringList lines = normalized.split(u'\n');
    // A final line break ends the last line; it does not begin another one.
    if (normalized.endsWith(u'\n') || normalized.isEmpty())
        lines.removeLast();

    QString result;
    for (QString line : lines) {
        bool onlyBlanksLeft = false;
        while (line.size() > width) {
            // The start of the last run of blanks that begins within the width, after a word.
            qsizetype cut = -1;
            // Only a blank right behind a non-blank counts, and index 0 is left out, so an indent
            // alone never becomes a line. With a width of 10, "hello big world" has such a blank
            // at index 9 and gives "hello big" and "world".
            for (qsizetype i = width - 1; i > 0; --i) {
                if (isBlank(line.at(i)) && !isBlank(line.at(i - 1))) {
                    cut = i;
                    break;
                }
            }
            if (cut < 0) {
                cut = width;
                // A character outside the BMP is two UTF-16 units: never cut between them.
                if (line.at(cut - 1).isHighSurrogate() && line.at(cut).isLowSurrogate())
                    cut += cut > 1 ? -1 : 1;
            }
            // The blanks at the cut are dropped, so the next line starts with a word.
            qsizetype restStart = cut;
            while (restStart < line.size() && isBlank(line.at(restStart)))
                ++restStart;
            result += line.left(cut) + u'\r';
            line = line.mid(restStart);
            if (line.isEmpty()) {
                // The rest was blanks only and its text is already written; without this flag an
                // extra empty line would follow. An empty input line does not enter the loop and
                // still gets its CR.
                onlyBlanksLeft = true;
                break;
            }
        }
        if (!onlyBlanksLeft)
            result += line + u'\r';
    }
    return result;
}

// The unit is chosen before rounding: 1536 gives "1.50 kb", and 1048575, one byte short of a
// megabyte, gives "1024.00 kb". Negative values fall into the plain byte case.
QString FormatSize(qint64 bytes, const QLocale &locale)
{
    constexpr qint64 Kb = 1024;
    constexpr qint64 Mb = 1024 * Kb;
    constexpr qint64 Gb = 1024 * Mb;
    QLocale numbers = locale;
    numbers.setNumberOptions(QLocale::OmitGroupSeparator);
    const auto scaled = [&numbers](qint64 value, qint64 unit, const char *suffix) {
        return numbers.toString(double(value) / double(unit), 'f', 2) + QLatin1String(suffix);
    };
    if (bytes < Kb)
        return QString::number(bytes) + QLatin1String(" bytes");
    if (bytes < Mb)
        return scaled(bytes, Kb, " kb");
    if (bytes >= Gb)
        return scaled(bytes, Gb, " Gb");
    return scaled(bytes, Mb, " Mb");
}

NameAndAddress SplitAddress(const QString &text)
{
    using Kind = AddressPiece::Kind;
    // The pieces are views into this string, so it has to stay alive and unchanged while they are
    // used; edits go to the copy in rest.
    const QString work = text.trimmed();
    const AddressPieces pieces = scanAddressPieces(work);
    const auto quoted = std::find_if(pieces.begin(), pieces.end(),
                                     [](const AddressPiece &piece) { return piece.kind == Kind::Quoted; });

    // The first quoted text is the name, with the plain words in front of it ("Dr. "Bob"" is
    // Dr. Bob); a lone quote is just dropped.
    QString name;
    QString rest = work;
    if (quoted != pieces.end() && !quoted->closed) {
        rest.remove(quoted->raw.data() - work.constData(), 1);
    } else if (quoted != pieces.end()) {
        const qsizetype at = quoted - pieces.begin();
        const QStringView before = piecesText(pieces, 0, at).trimmed();
        name = Unescaped(quoted->inside).trimmed();
        const bool beforeIsName = !before.isEmpty()
            && std::none_of(before.begin(), before.end(), [](QChar c) { return QStringView(u"<>()@,").contains(c); });
        if (beforeIsName)
            name = (before.toString() + u' ' + name).trimmed();
        rest = (beforeIsName ? QString() : before.toString()) + u' ' + piecesText(pieces, at + 1, pieces.size()).toString();
    }

    // An address in angle brackets wins (a missing ">" ends it at the end of the text); a
    // comment is only looked at when there is none, so it never replaces the address. The
    // text in front of either (or after the comment, when nothing stands in front) is the name.
    const AddressPieces parts = scanAddressPieces(rest);
    QString address = rest.trimmed();
    const auto angle = std::find_if(parts.begin(), parts.end(),
                                    [](const AddressPiece &piece) { return piece.kind == Kind::Angle; });
    const auto comment = std::find_if(parts.begin(), parts.end(),
                                      [](const AddressPiece &piece) { return piece.kind == Kind::Comment; });
    if (angle != parts.end()) {
        address = angle->inside.trimmed().toString();
        if (name.isEmpty())
            name = piecesText(parts, 0, angle - parts.begin()).trimmed().toString();
    } else if (comment != parts.end() && comment->closed) {
        const qsizetype at = comment - parts.begin();
        address = comment->inside.trimmed().toString();
        QStringView outside = piecesText(parts, 0, at).trimmed();
        if (outside.isEmpty())
            outside = piecesText(parts, at + 1, parts.size()).trimmed();
        if (name.isEmpty())
            name = outside.toString();
    }

    // The "@" decides which part is the address. If neither part has one, both are joined into a
    // name; if only the name has it, the two change places.
    if (address.contains(u'@'))
        return {name, address};
    if (!name.contains(u'@'))
        return {(address + u' ' + name).trimmed(), QString()};
    return {address, name};
}

QString JoinAddress(const QString &name, const QString &address)
{
    if (!name.isEmpty() && !address.isEmpty())
        return QStringLiteral("%1 <%2>").arg(name, address);
    return name.isEmpty() ? address : name;
}

QString DisplayAddress(const QString &text)
{
    const NameAndAddress split = SplitAddress(text);
    QString name = split.name;
    name.replace(u',', u' ');
    return JoinAddress(name, split.address);
}

bool IsValidAddress(const QString &text)
{
    // The "@" must not be the first character: "@x.org" fails. What follows it is not looked at.
    return SplitAddress(text.trimmed()).address.indexOf(u'@') > 0;
}

QString JoinWithCommas(const QStringList &list)
{
    return list.join(u',');
}

int IndexOfText(const QStringList &list, const QString &text)
{
    const QLocale locale;
    const QString wanted = locale.toLower(text);
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (locale.toLower(list.at(i)) == wanted)
            return int(i);
    }
    return -1;
}

int IndexOfObjectValue(const TaggedLines &list, int value)
{
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list.at(i).second == value)
            return int(i);
    }
    return -1;
}

int ObjectAt(const TaggedLines &list, int index)
{
    // A stored value of -1 looks the same to the caller as a missing one.
    if (index < 0 || index >= list.size() || list.at(index).second == NoObjectValue)
        return -1;
    return list.at(index).second;
}
