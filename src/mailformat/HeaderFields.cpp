#include "mailformat/HeaderFields.h"

#include <cstring>

namespace {

bool IsContinuation(const TextLine &line)
{
    return line.size > 0 && (line.data[0] == ' ' || line.data[0] == '\t');
}

} // namespace

TextLine LineAt(const char *data, qsizetype pos, qsizetype end)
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
        const auto *cr = static_cast<const char *>(std::memchr(data + from, '\r', lf ? size_t(lf - (data + from)) : length));
        if (cr || lf) {
            i = (cr ? cr : lf) - data;
            break;
        }
    }
    line.size = i - pos;
    if (i < end) {
        line.terminated = true;
        line.next = (data[i] == '\r' && i + 1 < end && data[i + 1] == '\n') ? i + 2 : i + 1;
    } else {
        line.next = end;
    }
    return line;
}

HeaderField ReadHeaderField(const char *data, qsizetype pos, qsizetype end)
{
    const TextLine first = LineAt(data, pos, end);
    const QByteArrayView firstLine = first.view();
    const qsizetype colon = firstLine.indexOf(':');
    QByteArray unfolded = (colon < 0 ? firstLine : firstLine.sliced(colon + 1)).toByteArray();
    qsizetype next = first.next;
    while (next < end && (data[next] == ' ' || data[next] == '\t')) {
        const TextLine more = LineAt(data, next, end);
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
        const TextLine line = LineAt(data, pos, end);
        if (line.size == 0)
            break;
        if (IsContinuation(line)) {
            // A continuation with no field before it belongs to nothing.
            pos = line.next;
            continue;
        }
        const HeaderField field = ReadHeaderField(data, pos, end);
        const bool named = line.view().contains(':') && !field.name.isEmpty();
        if (named && field.name.compare(name, Qt::CaseInsensitive) == 0)
            values.append(field.value);
        pos = field.next;
    }
    return values;
}
