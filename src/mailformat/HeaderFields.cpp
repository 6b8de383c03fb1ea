/*
 * Cuts raw mail header bytes into lines, joins folded lines into fields and reads dates.
 * HeaderFieldValues walks a block with lineAt and hands the start of each field to
 * readHeaderField, which takes in the continuation lines and returns in `next` where the walk goes
 * on. Positions are offsets from one data pointer throughout. A TextLine points into those bytes,
 * so the buffer must outlive it, while a HeaderField holds copies. parseRfc822Date works on a
 * single value and shares no state with the rest.
 */
#include "mailformat/HeaderFields.h"

#include <QList>

#include <cctype>
#include <cstring>

namespace {

bool IsContinuation(const TextLine &line)
{
    return line.size > 0 && (line.data[0] == ' ' || line.data[0] == '\t');
}

// Only the first three letters count, in either case, so "Sept" and "september" both give 9; 0
// means no month.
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
        // The four digits are read as one decimal number and split afterwards: "-0130" gives 130,
        // so 1 hour and 30 minutes or 5400 seconds, and the sign comes last to make it -5400.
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

TextLine lineAt(const char *data, qsizetype pos, qsizetype end)
{
    TextLine line;
    line.data = data + pos;
    // Searched window by window: a scan for LF alone would run to the end of a file whose lines
    // all end in CR, once per line.
    constexpr qsizetype kWindow = 256;
    qsizetype i = end;
    for (qsizetype from = pos; from < end; from += kWindow) {
        const auto length = static_cast<size_t>(qMin(kWindow, end - from));
        const auto *lf = static_cast<const char *>(std::memchr(data + from, '\n', length));
        // CR is looked for only ahead of the LF just found, so when both turn up the CR is the
        // earlier one and is taken below.
        const auto *cr = static_cast<const char *>(std::memchr(data + from, '\r', lf ? size_t(lf - (data + from)) : length));
        if (cr || lf) {
            i = (cr ? cr : lf) - data;
            break;
        }
    }
    line.size = i - pos;
    if (i < end) {
        line.terminated = true;
        // The LF is checked against `end`, not the window, so a CR LF pair that straddles two
        // windows is still one line end: "ab\r\ncd" read from 0 gives size 2 and next 4.
        line.next = (data[i] == '\r' && i + 1 < end && data[i + 1] == '\n') ? i + 2 : i + 1;
    } else {
        line.next = end;
    }
    return line;
}

HeaderField readHeaderField(const char *data, qsizetype pos, qsizetype end)
{
    const TextLine first = lineAt(data, pos, end);
    const QByteArrayView firstLine = first.view();
    const qsizetype colon = firstLine.indexOf(':');
    QByteArray unfolded = (colon < 0 ? firstLine : firstLine.sliced(colon + 1)).toByteArray();
    qsizetype next = first.next;
    // A line of nothing but blanks also continues the field; an empty line does not, since its
    // first byte is CR or LF.
    while (next < end && (data[next] == ' ' || data[next] == '\t')) {
        const TextLine more = lineAt(data, next, end);
        if (more.data[0] == '\t') {
            unfolded.append(' ');
            unfolded.append(more.data + 1, more.size - 1);
        } else {
            unfolded.append(more.data, more.size);
        }
        next = more.next;
    }
    HeaderField field;
    field.next = next;
    if (colon < 0) {
        field.name = unfolded.trimmed();
    } else {
        field.name = firstLine.first(colon).trimmed().toByteArray();
        field.value = unfolded.trimmed();
    }
    return field;
}

QByteArrayList HeaderFieldValues(QByteArrayView header, QByteArrayView name)
{
    QByteArrayList values;
    const char *data = header.data();
    const qsizetype end = header.size();
    qsizetype pos = 0;
    while (pos < end) {
        const TextLine line = lineAt(data, pos, end);
        if (line.size == 0)
            break;
        if (IsContinuation(line)) {
            // A continuation with no field before it belongs to nothing.
            pos = line.next;
            continue;
        }
        const HeaderField field = readHeaderField(data, pos, end);
        // A line without a colon comes back with its whole text as the name, so without this test
        // a bare "Subject" line would match and add an empty value.
        const bool named = line.view().contains(':') && !field.name.isEmpty();
        if (named && field.name.compare(name, Qt::CaseInsensitive) == 0)
            values.append(field.value);
        pos = field.next;
    }
    return values;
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
    // "Tue 5 Mar 24 10:20" loses "Tue", while "Mar 5 2024 10:20" keeps "Mar" for the swapped order
    // below. Splitting an empty text yields one empty token, hence the test before its first
    // character is read.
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
    // "24" becomes 2024, "70" becomes 1970 and a three-digit "103" becomes 2003.
    if (tokens[2].size() <= 2)
        year += year < 50 ? 2000 : 1900;
    else if (tokens[2].size() == 3)
        year += 1900;
    const QList<QByteArray> hms = tokens[3].split(':');
    // The upper bound also keeps the loop below inside `parts`; seconds left out stay 0.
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
    // A missing or unknown zone does not fail the date, which is then taken as UTC.
    if (tokens.size() > 4 && !zoneOffset(tokens[4], offset))
        offset = 0;
    // zoneOffset does not bound its digits: "+9999" gives 362340 seconds, more than a day, and
    // falls back to UTC here.
    if (offset <= -24 * 3600 || offset >= 24 * 3600)
        offset = 0;
    return QDateTime(date, time, Qt::OffsetFromUTC, offset);
}
