#include "mailformat/AddressList.h"

namespace {

bool IsBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// True for an empty item or one of comments alone ("(none given)"): no address.
bool IsOnlyComments(QStringView item)
{
    int depth = 0;
    for (qsizetype i = 0; i < item.size(); ++i) {
        const QChar c = item[i];
        if (c == u'\\' && depth > 0)
            ++i;
        else if (c == u'(')
            ++depth;
        else if (c == u')' && depth > 0)
            --depth;
        else if (depth == 0 && !IsBlank(c))
            return false;
    }
    return true;
}

// The list's items: split at commas outside quoted strings, comments and angle brackets; a
// group's name (up to its ":") is left out and its ";" ends its last member.
QList<QStringView> SplitItems(QStringView list)
{
    QList<QStringView> items;
    bool quoted = false;
    bool inGroup = false;
    int comment = 0;
    int angle = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QChar c = list[i];
        if (quoted) {
            if (c == u'\\')
                ++i;
            else if (c == u'"')
                quoted = false;
        } else if (comment > 0) {
            if (c == u'\\')
                ++i;
            else if (c == u'(')
                ++comment;
            else if (c == u')')
                --comment;
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u'(') {
            comment = 1;
        } else if (c == u'<') {
            ++angle;
        } else if (c == u'>' && angle > 0) {
            --angle;
        } else if (angle == 0 && c == u':' && !inGroup) {
            inGroup = true;
            start = i + 1;
        } else if (angle == 0 && (c == u',' || (c == u';' && inGroup))) {
            if (c == u';')
                inGroup = false;
            items.append(list.sliced(start, i - start));
            start = i + 1;
        }
    }
    items.append(list.sliced(qMin(start, list.size())));
    return items;
}

} // namespace

AddressEntry ParseAddressEntry(QStringView entry)
{
    const QStringView item = entry.trimmed();
    AddressEntry result;
    result.text = item.toString();
    if (item.isEmpty())
        return result;

    QStringView rest = item;
    if (item.front() == u'"' || item.front() == u'\'') {
        const QChar quote = item.front();
        qsizetype i = 1;
        for (; i < item.size() && item[i] != quote; ++i) {
            if (quote == u'"' && item[i] == u'\\' && i + 1 < item.size())
                ++i;
            result.name += item[i];
        }
        rest = item.sliced(qMin(i + 1, item.size())).trimmed();
    } else if (const qsizetype lt = item.indexOf(u'<'); lt > 0) {
        result.name = item.first(lt).trimmed().toString();
        rest = item.sliced(lt);
    }

    QStringView address = rest;
    const qsizetype lt = rest.indexOf(u'<');
    const qsizetype gt = lt < 0 ? -1 : rest.indexOf(u'>', lt);
    if (lt >= 0 && gt > lt) {
        address = rest.sliced(lt + 1, gt - lt - 1);
        result.bracketed = true;
    } else if (const qsizetype open = rest.indexOf(u'('); open >= 0) {
        // "address (Name)": the comment is the only name there is.
        const qsizetype close = rest.lastIndexOf(u')');
        if (result.name.isEmpty() && close > open)
            result.name = rest.sliced(open + 1, close - open - 1).trimmed().toString();
        address = rest.first(open);
    }
    result.address = address.trimmed().toString();
    return result;
}

QList<AddressEntry> ParseAddressList(QStringView list)
{
    QList<AddressEntry> entries;
    for (const QStringView item : SplitItems(list)) {
        if (IsOnlyComments(item))
            continue;
        AddressEntry entry = ParseAddressEntry(item);
        if (!entry.address.isEmpty() || !entry.name.isEmpty())
            entries.append(std::move(entry));
    }
    return entries;
}

qsizetype IndexOutsideQuotes(QStringView text, QChar wanted, qsizetype from)
{
    bool quoted = false;
    int comment = 0;
    for (qsizetype i = qMax<qsizetype>(from, 0); i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\\' && (quoted || comment > 0)) {
            ++i;
        } else if (c == wanted && !quoted && comment == 0) {
            return i;
        } else if (quoted) {
            quoted = c != u'"';
        } else if (c == u'"') {
            quoted = comment == 0;
        } else if (c == u'(') {
            ++comment;
        } else if (c == u')' && comment > 0) {
            --comment;
        }
    }
    return -1;
}
