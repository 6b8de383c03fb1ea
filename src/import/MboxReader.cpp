#include "import/MboxReader.h"

#include <QIODevice>

#include <cstring>

namespace {

constexpr qint64 ReadChunk = 64 << 10;
// A line longer than this is handed on in pieces, so a file without line ends does not
// have to fit in memory.
constexpr qsizetype MaxLinePiece = 64 << 20;

bool isEmptyLine(QByteArrayView line)
{
    return line == "\n" || line == "\r\n";
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The value of a Content-Length header among the header lines; -1 when there is none or
// it is not a plain number.
qint64 contentLengthOf(const QByteArray &headers)
{
    static const QByteArray name("content-length:");
    qsizetype start = 0;
    while (start < headers.size()) {
        qsizetype end = headers.indexOf('\n', start);
        if (end < 0)
            end = headers.size();
        const QByteArrayView line(headers.constData() + start, end - start);
        if (line.size() > name.size() && line.first(name.size()).compare(name, Qt::CaseInsensitive) == 0) {
            const QByteArray value = line.sliced(name.size()).toByteArray().trimmed();
            bool ok = false;
            const qint64 length = value.toLongLong(&ok);
            return ok && length >= 0 && !value.startsWith('+') ? length : -1;
        }
        start = end + 1;
    }
    return -1;
}

} // namespace

MboxReader::MboxReader(QIODevice &device, MboxKind kind)
    : m_device(device), m_kind(kind)
{
}

bool MboxReader::isSeparatorLine(QByteArrayView line)
{
    if (!line.startsWith("From "))
        return false;
    // Every writer puts the time of delivery on the line ("From sender Tue Jul  1 10:52:37 2003"):
    // a body line that merely begins with "From " seldom carries one.
    for (qsizetype i = 5; i + 4 < line.size(); ++i) {
        if (line[i + 2] == ':' && isDigit(line[i]) && isDigit(line[i + 1]) && isDigit(line[i + 3])
            && isDigit(line[i + 4]))
            return true;
    }
    return false;
}

bool MboxReader::fill()
{
    if (m_eof)
        return false;
    if (m_pos > 0) {
        m_buffer.remove(0, m_pos);
        m_pos = 0;
    }
    const qsizetype old = m_buffer.size();
    m_buffer.resize(old + ReadChunk);
    const qint64 n = m_device.read(m_buffer.data() + old, ReadChunk);
    m_buffer.resize(old + qMax<qint64>(n, 0));
    if (n <= 0)
        m_eof = true;
    return n > 0;
}

QByteArrayView MboxReader::readLine()
{
    for (;;) {
        const char *begin = m_buffer.constData() + m_pos;
        const qsizetype available = m_buffer.size() - m_pos;
        const void *lineEnd = available > 0 ? std::memchr(begin, '\n', size_t(available)) : nullptr;
        qsizetype length = 0;
        if (lineEnd)
            length = static_cast<const char *>(lineEnd) - begin + 1;
        else if (available >= MaxLinePiece)
            length = MaxLinePiece;
        else if (fill())
            continue;
        else
            length = m_buffer.size() - m_pos;   // the end of the file: the rest, if any
        const QByteArrayView line(m_buffer.constData() + m_pos, length);
        m_pos += length;
        m_consumed += length;
        return line;
    }
}

qint64 MboxReader::readBytes(qint64 size, QByteArray *out)
{
    qint64 done = 0;
    while (done < size) {
        if (m_pos == m_buffer.size() && !fill())
            break;
        const qint64 take = qMin<qint64>(size - done, m_buffer.size() - m_pos);
        out->append(m_buffer.constData() + m_pos, qsizetype(take));
        m_pos += qsizetype(take);
        m_consumed += take;
        done += take;
    }
    return done;
}

void MboxReader::unread(QByteArrayView bytes)
{
    m_buffer = bytes.toByteArray() + m_buffer.sliced(m_pos);
    m_pos = 0;
    m_consumed -= bytes.size();
}

bool MboxReader::start()
{
    if (m_started)
        return m_mailbox;
    m_started = true;
    QByteArrayView line = readLine();
    while (isEmptyLine(line))
        line = readLine();
    // The first line only has to begin a message: some writers leave out the time.
    m_mailbox = line.startsWith("From ");
    m_atSeparator = m_mailbox;
    return m_mailbox;
}

bool MboxReader::isMailbox()
{
    return start();
}

void MboxReader::append(QByteArray *message, QByteArrayView line, bool *tooLarge) const
{
    if (*tooLarge)
        return;
    if (message->size() + line.size() > MaxMessageSize) {
        *tooLarge = true;
        message->clear();
        return;
    }
    // Quoting is undone only where the kind quotes.
    const bool quoted = line.startsWith(">") && [&] {
        if (m_kind == MboxKind::Mboxo)
            return line.startsWith(">From ");
        if (m_kind != MboxKind::Mboxrd)
            return false;
        qsizetype i = 0;
        while (i < line.size() && line[i] == '>')
            ++i;
        return line.sliced(i).startsWith("From ");
    }();
    message->append(quoted ? line.sliced(1) : line);
}

bool MboxReader::next(QByteArray *message, bool *tooLarge)
{
    bool large = false;
    bool &overSize = tooLarge ? *tooLarge : large;
    overSize = false;
    message->clear();
    if (!start() || !m_atSeparator)
        return false;
    m_atSeparator = false;

    // The header block, up to the empty line that ends it; that line is held back like any
    // empty line, since it may also be the one before the next "From " line.
    QByteArray held;
    QByteArray headers;
    for (QByteArrayView line = readLine(); !line.isEmpty(); line = readLine()) {
        if (isEmptyLine(line)) {
            held = line.toByteArray();
            break;
        }
        if (headers.size() + line.size() > MaxMessageSize) {
            overSize = true;
            break;
        }
        headers.append(line);
    }
    if (!overSize && (m_kind == MboxKind::Detect || m_kind == MboxKind::Mboxcl2)) {
        const qint64 length = contentLengthOf(headers);
        QByteArray body;
        if (length >= 0 && !held.isEmpty() && readByLength(&body, length)) {
            if (m_kind == MboxKind::Detect)
                m_kind = MboxKind::Mboxcl2;
            *message = headers + held + body;
            return true;
        }
        if (m_kind == MboxKind::Detect)
            m_kind = MboxKind::Mboxo;
    }
    if (!overSize)
        append(message, headers, &overSize);
    readBody(message, held, &overSize);
    if (overSize)
        message->clear();
    return true;
}

void MboxReader::readBody(QByteArray *message, QByteArray held, bool *tooLarge)
{
    for (QByteArrayView line = readLine(); !line.isEmpty(); line = readLine()) {
        if (!held.isEmpty() && isSeparatorLine(line)) {
            m_atSeparator = true;
            return;
        }
        if (!held.isEmpty())
            append(message, held, tooLarge);
        if (isEmptyLine(line)) {
            held = line.toByteArray();
            continue;
        }
        held.clear();
        append(message, line, tooLarge);
    }
    // The empty line at the very end of the file separates the last message from nothing.
}

bool MboxReader::readByLength(QByteArray *body, qint64 length)
{
    if (length > MaxMessageSize || readBytes(length, body) != length) {
        unread(*body);
        body->clear();
        return false;
    }
    // The length holds when the body is followed by the end of the file or by the next
    // message, with or without an empty line between.
    const QByteArray after = readLine().toByteArray();
    if (after.isEmpty())
        return true;
    if (isSeparatorLine(after)) {
        m_atSeparator = true;
        return true;
    }
    if (isEmptyLine(after)) {
        const QByteArray following = readLine().toByteArray();
        if (following.isEmpty())
            return true;
        if (isSeparatorLine(following)) {
            m_atSeparator = true;
            return true;
        }
        unread(after + following);
    } else {
        unread(after);
    }
    unread(*body);
    body->clear();
    return false;
}
