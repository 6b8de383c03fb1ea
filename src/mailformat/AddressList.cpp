/*
 * Reads the value of an address header into names and addresses, accepting broken input instead of
 * rejecting it. ParseAddressList cuts the list into items, drops those without content and has
 * each of the others read by parseAddressEntry, which works on the pieces from scanAddressPieces.
 * Items and pieces are views into the caller's text, which must outlive them; only the finished
 * entries own their strings. IndexOutsideQuotes is a separate search that follows the same quote
 * and comment rules but ignores angle brackets.
 */
#include "mailformat/AddressList.h"

namespace {

// True for an empty item or one of comments alone ("(none given)"): no address.
bool isOnlyComments(QStringView item)
{
    for (const AddressPiece &piece : scanAddressPieces(item)) {
        if (piece.kind == AddressPiece::Kind::Comment)
            continue;
        // Blank text between comments does not count, so "(a) (b)" is still only comments. An
        // empty item has no pieces and falls through to true.
        if (piece.kind != AddressPiece::Kind::Text || !piece.raw.trimmed().isEmpty())
            return false;
    }
    return true;
}

// The list's items: split at commas outside quoted strings, comments and angle brackets; a
// group's name (up to its ":") is left out and its ";" ends its last member.
QList<QStringView> splitItems(QStringView list)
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
            // The escaped character is skipped, so that a \" inside a name does not end the
            // string.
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
            // While a bracket is open, commas and colons belong to the address: "<@a,@b:c@d>"
            // stays one item.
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
    // The rest after the last separator is an item too, empty when the list ends with a separator.
    items.append(list.sliced(qMin(start, list.size())));
    return items;
}

} // namespace

// The pieces cover the entry without gaps, each raw view starting where the one before ended;
// piecesText relies on this.
AddressPieces scanAddressPieces(QStringView entry)
{
    using Kind = AddressPiece::Kind;
    AddressPieces pieces;
    const qsizetype size = entry.size();
    qsizetype i = 0;
    while (i < size) {
        const qsizetype start = i;
        const QChar c = entry[i];
        AddressPiece piece;
        if (c == u'"' || c == u'(' || c == u'<') {
            piece.kind = c == u'"' ? Kind::Quoted : c == u'(' ? Kind::Comment : Kind::Angle;
            piece.closed = false;
            // Only comments nest: "(a (b) c)" takes the depth through 1, 2, 1 and 0, and only the
            // last ")" closes the piece.
            int depth = 1;
            for (++i; i < size; ++i) {
                const QChar d = entry[i];
                // Angle brackets know no escapes, so a backslash there is an ordinary character.
                if (d == u'\\' && piece.kind != Kind::Angle) {
                    ++i;
                } else if (piece.kind == Kind::Comment && d == u'(') {
                    ++depth;
                } else if ((piece.kind == Kind::Quoted && d == u'"') || (piece.kind == Kind::Angle && d == u'>')
                           || (piece.kind == Kind::Comment && d == u')' && --depth == 0)) {
                    piece.closed = true;
                    break;
                }
            }
            // A backslash as the last character moves i past the end, hence the limit.
            const qsizetype end = qMin(i, size);
            piece.inside = entry.sliced(start + 1, end - start - 1);
            i = piece.closed ? end + 1 : size;
        } else {
            // The first character is no opening delimiter, so at least one is taken and the outer
            // loop always advances. A stray ")" or ">" stays in the text.
            while (i < size && entry[i] != u'"' && entry[i] != u'(' && entry[i] != u'<')
                ++i;
            piece.inside = entry.sliced(start, i - start);
        }
        piece.raw = entry.sliced(start, i - start);
        pieces.append(piece);
    }
    return pieces;
}

QString Unescaped(QStringView inside)
{
    QString out;
    out.reserve(inside.size());
    for (qsizetype i = 0; i < inside.size(); ++i) {
        // A backslash at the very end escapes nothing and is kept.
        if (inside[i] == u'\\' && i + 1 < inside.size())
            ++i;
        out += inside[i];
    }
    return out;
}

// Spans from the start of the first piece to the end of the last without copying, so the pieces
// must come from one scan of one text.
QStringView piecesText(const AddressPieces &pieces, qsizetype from, qsizetype to)
{
    if (from >= to)
        return {};
    const QChar *begin = pieces[from].raw.data();
    const QStringView last = pieces[to - 1].raw;
    return QStringView(begin, last.data() + last.size());
}

AddressEntry parseAddressEntry(QStringView entry)
{
    using Kind = AddressPiece::Kind;
    const QStringView item = entry.trimmed();
    AddressEntry result;
    result.text = item.toString();
    if (item.isEmpty())
        return result;

    // The name: a quoted string at the start, or the text in front of the angle brackets.
    // Single quotes quote nothing in mail, but some senders put a name in them.
    const bool singleQuoted = item.front() == u'\'';
    const qsizetype singleClose = singleQuoted ? item.indexOf(u'\'', 1) : -1;
    if (singleQuoted)
        result.name = item.sliced(1, (singleClose < 0 ? item.size() : singleClose) - 1).toString();
    const AddressPieces pieces = scanAddressPieces(
        !singleQuoted ? item : singleClose < 0 ? QStringView() : item.sliced(singleClose + 1));
    qsizetype from = 0;
    // The test for single quotes comes first because only then can pieces be empty, where front()
    // is not allowed.
    if (!singleQuoted && pieces.front().kind == Kind::Quoted) {
        result.name = Unescaped(pieces.front().inside);
        from = 1;
    } else if (!singleQuoted) {
        for (qsizetype i = 1; i < pieces.size(); ++i) {
            if (pieces[i].kind == Kind::Angle) {
                result.name = piecesText(pieces, 0, i).trimmed().toString();
                from = i;
                break;
            }
        }
    }

    // The address: in angle brackets, else the text before a comment (after it, when nothing
    // stands in front), whose content is the name when there is no other ("address (Name)").
    QStringView address = piecesText(pieces, from, pieces.size());
    // The first closed bracket wins and any text between the name and it is dropped. An unclosed
    // one does not count.
    for (qsizetype i = from; i < pieces.size(); ++i) {
        const AddressPiece &piece = pieces[i];
        if (piece.kind == Kind::Angle && piece.closed) {
            address = piece.inside;
            result.bracketed = true;
            break;
        }
    }
    if (!result.bracketed) {
        for (qsizetype i = from; i < pieces.size(); ++i) {
            const AddressPiece &piece = pieces[i];
            if (piece.kind == Kind::Comment) {
                if (result.name.isEmpty() && piece.closed)
                    result.name = piece.inside.trimmed().toString();
                address = piecesText(pieces, from, i);
                if (address.trimmed().isEmpty())
                    address = piecesText(pieces, i + 1, pieces.size());
                break;
            }
        }
    }
    result.address = address.trimmed().toString();
    return result;
}

QList<AddressEntry> ParseAddressList(QStringView list)
{
    QList<AddressEntry> entries;
    for (const QStringView item : splitItems(list)) {
        if (isOnlyComments(item))
            continue;
        AddressEntry entry = parseAddressEntry(item);
        // One of the two is enough to keep an entry; "<>" has neither and is dropped.
        if (!entry.address.isEmpty() || !entry.name.isEmpty())
            entries.append(std::move(entry));
    }
    return entries;
}

// Scanning starts as if outside quotes and comments, so from must not point into one. A negative
// from counts as 0.
qsizetype IndexOutsideQuotes(QStringView text, QChar wanted, qsizetype from)
{
    bool quoted = false;
    int comment = 0;
    for (qsizetype i = qMax<qsizetype>(from, 0); i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\\' && (quoted || comment > 0)) {
            // Tested before the delimiters are handled, so that wanted may itself be an opening
            // quote or parenthesis.
            ++i;
        } else if (c == wanted && !quoted && comment == 0) {
            return i;
        } else if (quoted) {
            quoted = c != u'"';
        } else if (c == u'"') {
            // Inside a comment a quote character opens nothing.
            quoted = comment == 0;
        } else if (c == u'(') {
            ++comment;
        } else if (c == u')' && comment > 0) {
            --comment;
        }
    }
    return -1;
}
