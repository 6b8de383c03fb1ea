#include "transport/OutgoingMessage.h"

#include "mailformat/AddressList.h"
#include "mailformat/HeaderFields.h"

#include <QFile>

namespace {

// The header of an outgoing message is small; a file without an end of header this far in is broken.
constexpr qint64 MaxHeaderSize = 4 * 1024 * 1024;

// Lines with their line ends (CR, LF or CR LF), so that the header can be put together unchanged.
QList<QByteArray> splitKeepingLineEnds(const QByteArray &text)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c == '\n' || c == '\r') {
            if (c == '\r' && i + 1 < text.size() && text.at(i + 1) == '\n')
                ++i;
            lines.append(text.mid(start, i + 1 - start));
            start = i + 1;
        }
    }
    if (start < text.size())
        lines.append(text.mid(start));
    return lines;
}

QByteArray withoutLineEnd(QByteArray line)
{
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return line;
}

bool isContinuation(const QByteArray &line)
{
    return !line.isEmpty() && (line.at(0) == ' ' || line.at(0) == '\t');
}

bool fieldNameIs(const QByteArray &line, const QByteArray &name)
{
    const qsizetype colon = line.indexOf(':');
    return colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0;
}

// Offset just after the empty line that ends the header, -1 when it is not in data yet. A CR
// at the very end may be the first half of a CR LF, so it is only trusted at the end of file.
qsizetype headerEnd(const QByteArray &data, bool atEnd)
{
    qsizetype pos = 0;
    for (const QByteArray &line : splitKeepingLineEnds(data)) {
        pos += line.size();
        if (!atEnd && pos == data.size() && line.endsWith('\r'))
            return -1;
        if (withoutLineEnd(line).isEmpty() && (line.endsWith('\n') || line.endsWith('\r')))
            return pos;
    }
    return -1;
}

} // namespace

QStringList splitRecipientList(const QString &list)
{
    QStringList result;
    for (const AddressEntry &entry : ParseAddressList(list))
        result.append(entry.text);
    return result;
}

QString recipientAddress(const QString &recipient)
{
    const AddressEntry entry = parseAddressEntry(recipient);
    return entry.bracketed ? entry.address : entry.text;
}

QByteArray removeHeaderField(const QByteArray &header, const QByteArray &name)
{
    QByteArray out;
    bool dropping = false;
    for (const QByteArray &line : splitKeepingLineEnds(header)) {
        if (isContinuation(line) && dropping)
            continue;
        dropping = !isContinuation(line) && fieldNameIs(line, name);
        if (!dropping)
            out += line;
    }
    return out;
}

QStringList headerFieldValues(const QByteArray &header, const QByteArray &name)
{
    QStringList values;
    for (const QByteArray &value : HeaderFieldValues(header, name))
        values.append(QString::fromUtf8(value.simplified()));
    return values;
}

bool OutgoingMessage::load(const QString &path, OutgoingMessage &message, QString &error)
{
    message = {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("Can not open mail file %1").arg(path);
        return false;
    }
    message.fileSize = file.size();
    QByteArray header;
    qsizetype end = -1;
    while (end < 0) {
        if (file.atEnd()) {
            end = header.size();
            break;
        }
        if (header.size() >= MaxHeaderSize) {
            error = QStringLiteral("Mail file error.");
            return false;
        }
        header += file.read(64 * 1024);
        end = headerEnd(header, file.atEnd());
    }
    header.truncate(end);
    message.bodyOffset = end;
    message.head = removeHeaderField(header, "X-BCC");
    const QStringList from = headerFieldValues(header, "From");
    message.from = from.isEmpty() ? QString() : recipientAddress(from.first());
    for (const QString &value : headerFieldValues(header, "To"))
        message.to += splitRecipientList(value);
    for (const QString &value : headerFieldValues(header, "CC"))
        message.cc += splitRecipientList(value);
    for (const QString &value : headerFieldValues(header, "X-BCC"))
        message.bcc += splitRecipientList(value);
    return true;
}
