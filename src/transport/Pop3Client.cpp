#include "transport/Pop3Client.h"

#include <QBuffer>
#include <QIODevice>
#include <QSet>

#include <algorithm>

namespace {
constexpr qsizetype DataChunk = 64 * 1024;
// Longest unique id RFC 1939 allows.
constexpr qsizetype MaxUidLength = 70;

bool isUniqueId(const QByteArray &id)
{
    if (id.isEmpty() || id.size() > MaxUidLength)
        return false;
    return std::all_of(id.cbegin(), id.cend(), [](char c) { return c >= 0x21 && c <= 0x7e; });
}

std::optional<int> messageNumber(const QByteArray &text)
{
    const std::optional<qint64> number = parseReplyNumber(text, std::numeric_limits<int>::max());
    if (!number || *number == 0)
        return std::nullopt;
    return int(*number);
}
} // namespace

bool isSafeCommandArgument(const QByteArray &text)
{
    for (const char c : text) {
        if (c == '\r' || c == '\n' || c == '\0')
            return false;
    }
    return true;
}

Pop3Client::Pop3Client(ConnectionSettings settings)
    : m_settings(std::move(settings))
{
}

bool Pop3Client::badReply(const QString &what, const QByteArray &line)
{
    return m_connection.drop(what + QString::fromLatin1(line.left(200)).trimmed());
}

bool Pop3Client::nothingUnasked()
{
    if (m_connection.hasUnreadData())
        return m_connection.drop(QStringLiteral("Bad reply from POP3 server: data that no command asked for"));
    return true;
}

bool Pop3Client::readStatus(QByteArray *reply)
{
    QByteArray line;
    if (!m_connection.readLine(line))
        return false;
    if (reply)
        *reply = line;
    if (line == "+OK" || line.startsWith("+OK "))
        return true;
    if (line == "-ERR" || line.startsWith("-ERR ")) {
        m_connection.setError(QString::fromLatin1(line).trimmed());
        return false;
    }
    return badReply(QStringLiteral("Bad reply from POP3 server: "), line);
}

bool Pop3Client::command(const QByteArray &line, QByteArray *reply)
{
    // What is already waiting would be read as the reply to this command.
    return settleAhead() && nothingUnasked() && m_connection.writeAll(line + "\r\n") && readStatus(reply);
}

bool Pop3Client::settleAhead()
{
    if (!m_ahead)
        return true;
    m_ahead.reset();
    m_connection.startReply();
    if (readStatus(nullptr))
        return readMultiLine(nullptr, 0);
    return m_connection.isOpen();
}

bool Pop3Client::open(const QString &user, const QString &password)
{
    const QByteArray userBytes = user.toUtf8();
    const QByteArray passwordBytes = password.toUtf8();
    if (!isSafeCommandArgument(userBytes) || !isSafeCommandArgument(passwordBytes)) {
        m_connection.setError(QStringLiteral("The user name or password holds a line break"));
        return false;
    }
    m_pipelining.reset();
    m_ahead.reset();
    if (!m_connection.open(m_settings) || !readStatus(nullptr))
        return false;
    if (m_settings.security == SecurityMode::StartTls) {
        if (!command("STLS")) {
            m_connection.setError(QStringLiteral("The POP3 server refused STARTTLS: ") + m_connection.errorText());
            m_connection.close();
            return false;
        }
        if (!m_connection.startTls())
            return false;
    }
    if (!command("USER " + userBytes) || !command("PASS " + passwordBytes)) {
        m_connection.close();
        return false;
    }
    return true;
}

bool Pop3Client::stat(int &count, qint64 &size)
{
    QByteArray reply;
    if (!command("STAT", &reply))
        return false;
    const QList<QByteArray> parts = reply.split(' ');
    const std::optional<qint64> parsedCount =
        parts.size() >= 3 ? parseReplyNumber(parts.at(1), std::numeric_limits<int>::max()) : std::nullopt;
    const std::optional<qint64> parsedSize = parts.size() >= 3 ? parseReplyNumber(parts.at(2)) : std::nullopt;
    if (!parsedCount || !parsedSize)
        return badReply(QStringLiteral("Bad reply from POP3 server: "), reply);
    count = int(*parsedCount);
    size = *parsedSize;
    return true;
}

bool Pop3Client::readListing(QList<QByteArray> &lines)
{
    lines.clear();
    for (;;) {
        QByteArray line;
        if (!m_connection.readLine(line))
            return false;
        if (line == ".")
            return nothingUnasked();
        if (line.startsWith('.'))
            line.remove(0, 1);
        lines.append(line);
    }
}

bool Pop3Client::list(QList<Pop3ListEntry> &entries)
{
    entries.clear();
    QList<QByteArray> lines;
    if (!command("LIST") || !readListing(lines))
        return false;
    QSet<int> numbers;
    for (const QByteArray &line : std::as_const(lines)) {
        const QList<QByteArray> parts = line.split(' ');
        const std::optional<int> number = messageNumber(parts.at(0));
        const std::optional<qint64> size = parts.size() >= 2 ? parseReplyNumber(parts.at(1)) : std::nullopt;
        if (!number || !size || numbers.contains(*number)) {
            entries.clear();
            return badReply(QStringLiteral("Bad LIST line from POP3 server: "), line);
        }
        numbers.insert(*number);
        entries.append({*number, *size});
    }
    return true;
}

bool Pop3Client::uidl(QHash<int, QByteArray> &ids)
{
    ids.clear();
    QList<QByteArray> lines;
    if (!command("UIDL") || !readListing(lines))
        return false;
    // One id for two messages would store one of them twice or leave one out, and could delete
    // the one never stored: the listing is of no use.
    QSet<QByteArray> seen;
    for (const QByteArray &line : std::as_const(lines)) {
        const QList<QByteArray> parts = line.split(' ');
        const std::optional<int> number = messageNumber(parts.at(0));
        if (!number || parts.size() != 2 || !isUniqueId(parts.at(1)) || ids.contains(*number)
            || seen.contains(parts.at(1))) {
            ids.clear();
            return badReply(QStringLiteral("Bad UIDL line from POP3 server: "), line);
        }
        seen.insert(parts.at(1));
        ids.insert(*number, parts.at(1));
    }
    return true;
}

bool Pop3Client::readMultiLine(QIODevice *sink, qint64 maxBytes, bool moreAsked)
{
    // Whole lines are taken from what has arrived, a block at a time, and written in one piece
    // a block; only a line longer than a block is read in chunks.
    qint64 written = 0;
    QByteArray out;
    // Writes text, with a line end when ended, as far as maxBytes allows.
    auto put = [&](QByteArrayView text, bool ended) {
        if (!sink || written >= maxBytes)
            return true;
        out.clear();
        out.append(text);
        if (ended)
            out.append("\r\n");
        out.truncate(qMin<qint64>(out.size(), maxBytes - written));
        if (sink->write(out) != out.size())
            return false;
        written += out.size();
        return true;
    };
    QByteArray block;
    QByteArray lines;
    qint64 moreThan = 0;
    for (;;) {
        if (!m_connection.peekBuffered(block, moreThan, DataChunk))
            return false;
        lines.clear();
        qsizetype pos = 0;
        for (qsizetype eol; (eol = block.indexOf('\n', pos)) >= 0; pos = eol + 1) {
            QByteArrayView line = QByteArrayView(block).sliced(pos, eol - pos);
            if (line.endsWith('\r'))
                line.chop(1);
            if (line == ".") {
                m_connection.consume(eol + 1);
                if (!lines.isEmpty() && !put(lines, false))
                    return m_connection.drop(QStringLiteral("Could not write mail file"));
                return moreAsked || nothingUnasked();
            }
            if (line.startsWith('.'))
                line = line.sliced(1);
            lines.append(line).append("\r\n");
        }
        m_connection.consume(pos);
        if (!lines.isEmpty() && !put(lines, false))
            return m_connection.drop(QStringLiteral("Could not write mail file"));
        moreThan = 0;
        if (pos > 0)
            continue;
        if (block.size() < DataChunk) {
            moreThan = block.size();    // a line on its way: wait for more of it
            continue;
        }
        // A line longer than a block: its chunks go out as they come, up to its end.
        bool atLineStart = true;
        for (bool ended = false; !ended;) {
            QByteArray chunk;
            if (!m_connection.readLineChunk(chunk, DataChunk, ended))
                return false;
            if (atLineStart && chunk.startsWith('.'))
                chunk.remove(0, 1);
            atLineStart = false;
            if (!put(chunk, ended))
                return m_connection.drop(QStringLiteral("Could not write mail file"));
        }
    }
}

bool Pop3Client::top(int number, QIODevice *sink, qint64 maxBytes)
{
    return command("TOP " + QByteArray::number(number) + " 0") && readMultiLine(sink, maxBytes);
}

bool Pop3Client::offersPipelining()
{
    if (m_pipelining)
        return *m_pipelining;
    QList<QByteArray> lines;
    if (command("CAPA") && readListing(lines))
        m_pipelining = std::any_of(lines.cbegin(), lines.cend(),
                                   [](const QByteArray &line) { return line.trimmed().toUpper() == "PIPELINING"; });
    else
        m_pipelining = false;   // -ERR: a server of RFC 1939 alone; a broken session fails the next call
    return *m_pipelining;
}

bool Pop3Client::pipeline(qsizetype count, const std::function<QByteArray(qsizetype)> &commandOf,
                          const std::function<bool(qsizetype, bool)> &readReply)
{
    // Groups stay small enough that the commands fit the server's input buffer and the
    // replies of a group are read well within the time-out.
    constexpr qsizetype GroupSize = 32;
    if (!settleAhead())
        return false;
    const bool pipelined = count > 1 && offersPipelining();
    for (qsizetype first = 0; first < count; first += pipelined ? GroupSize : 1) {
        const qsizetype end = pipelined ? qMin(first + GroupSize, count) : first + 1;
        QByteArray commands;
        for (qsizetype i = first; i < end; ++i)
            commands += commandOf(i) + "\r\n";
        if (!nothingUnasked() || !m_connection.writeAll(commands))
            return false;
        for (qsizetype i = first; i < end; ++i) {
            const bool more = i + 1 < end;
            if (readReply(i, more))
                continue;
            if (!m_connection.isOpen())
                return false;
            // -ERR: this message only; the session is still in step. The last reply of a
            // group must still be the last data the server sent.
            if (!more && !nothingUnasked())
                return false;
        }
    }
    return true;
}

bool Pop3Client::topAll(const QList<int> &numbers, qint64 maxBytes,
                        const std::function<void(qsizetype, const QByteArray *)> &header)
{
    return pipeline(
        numbers.size(), [&](qsizetype i) { return "TOP " + QByteArray::number(numbers.at(i)) + " 0"; },
        [&](qsizetype i, bool more) {
            QBuffer text;
            text.open(QIODevice::WriteOnly);
            const bool ok = readStatus(nullptr) && readMultiLine(&text, maxBytes, more);
            if (ok || m_connection.isOpen())
                header(i, ok ? &text.buffer() : nullptr);
            return ok;
        });
}

bool Pop3Client::deleAll(const QList<int> &numbers, const std::function<void(qsizetype, bool)> &marked)
{
    return pipeline(
        numbers.size(), [&](qsizetype i) { return "DELE " + QByteArray::number(numbers.at(i)); },
        [&](qsizetype i, bool) {
            const bool ok = readStatus(nullptr);
            if (ok || m_connection.isOpen())
                marked(i, ok);
            return ok;
        });
}

bool Pop3Client::retrieve(int number, QIODevice *sink)
{
    constexpr qint64 Whole = std::numeric_limits<qint64>::max();
    if (m_ahead == number) {
        m_ahead.reset();
        // The reply has had all the time since its command; its pace counts from now.
        m_connection.startReply();
        return readStatus(nullptr) && readMultiLine(sink, Whole);
    }
    return command("RETR " + QByteArray::number(number)) && readMultiLine(sink, Whole);
}

void Pop3Client::retrieveAhead(int number)
{
    // Only on a session that has already said it pipelines: a hint asks nothing of its own.
    if (m_ahead || !m_connection.isOpen() || !m_pipelining.value_or(false))
        return;
    if (nothingUnasked() && m_connection.writeAll("RETR " + QByteArray::number(number) + "\r\n"))
        m_ahead = number;
}

bool Pop3Client::quit()
{
    const bool ok = m_connection.isOpen() && command("QUIT");
    m_connection.close();
    return ok;
}
