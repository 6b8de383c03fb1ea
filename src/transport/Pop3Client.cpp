#include "transport/Pop3Client.h"

#include <QIODevice>

namespace {
constexpr qsizetype DataChunk = 64 * 1024;
}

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

bool Pop3Client::readStatus(QByteArray *reply)
{
    QByteArray line;
    if (!m_connection.readLine(line))
        return false;
    if (reply)
        *reply = line;
    if (line.startsWith("+OK"))
        return true;
    if (line.startsWith("-ERR"))
        m_connection.setError(QString::fromLatin1(line).trimmed());
    else
        m_connection.setError(QStringLiteral("Bad reply from POP3 server: ") + QString::fromLatin1(line.left(200)).trimmed());
    return false;
}

bool Pop3Client::command(const QByteArray &line, QByteArray *reply)
{
    return m_connection.writeAll(line + "\r\n") && readStatus(reply);
}

bool Pop3Client::open(const QString &user, const QString &password)
{
    const QByteArray userBytes = user.toUtf8();
    const QByteArray passwordBytes = password.toUtf8();
    if (!isSafeCommandArgument(userBytes) || !isSafeCommandArgument(passwordBytes)) {
        m_connection.setError(QStringLiteral("The user name or password holds a line break"));
        return false;
    }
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
    const QList<QByteArray> parts = reply.simplified().split(' ');
    bool okCount = false, okSize = false;
    if (parts.size() >= 3) {
        count = parts.at(1).toInt(&okCount);
        size = parts.at(2).toLongLong(&okSize);
    }
    if (!okCount || !okSize) {
        m_connection.setError(QStringLiteral("Bad reply from POP3 server: ") + QString::fromLatin1(reply.left(200)));
        return false;
    }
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
            return true;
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
    for (const QByteArray &line : std::as_const(lines)) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        bool okNumber = false, okSize = false;
        Pop3ListEntry entry;
        if (parts.size() >= 2) {
            entry.number = parts.at(0).toInt(&okNumber);
            entry.size = parts.at(1).toLongLong(&okSize);
        }
        if (!okNumber || !okSize || entry.number <= 0 || entry.size < 0) {
            m_connection.setError(QStringLiteral("Bad LIST line from POP3 server: ") + QString::fromLatin1(line.left(200)));
            return false;
        }
        entries.append(entry);
    }
    return true;
}

bool Pop3Client::uidl(QHash<int, QByteArray> &ids)
{
    ids.clear();
    QList<QByteArray> lines;
    if (!command("UIDL") || !readListing(lines))
        return false;
    for (const QByteArray &line : std::as_const(lines)) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        bool ok = false;
        const int number = parts.size() >= 2 ? parts.at(0).toInt(&ok) : 0;
        if (!ok || number <= 0 || parts.at(1).isEmpty() || parts.at(1).size() > 70) {
            m_connection.setError(QStringLiteral("Bad UIDL line from POP3 server: ") + QString::fromLatin1(line.left(200)));
            return false;
        }
        ids.insert(number, parts.at(1));
    }
    return true;
}

bool Pop3Client::readMultiLine(QIODevice *sink, qint64 maxBytes)
{
    qint64 written = 0;
    bool atLineStart = true;
    QByteArray chunk;
    for (;;) {
        bool ended = false;
        if (!m_connection.readLineChunk(chunk, DataChunk, ended))
            return false;
        if (atLineStart) {
            if (ended && chunk == ".")
                return true;
            if (chunk.startsWith('.'))
                chunk.remove(0, 1);
        }
        if (ended)
            chunk += "\r\n";
        atLineStart = ended;
        if (sink && written < maxBytes) {
            const QByteArray part = chunk.left(maxBytes - written);
            if (sink->write(part) != part.size()) {
                m_connection.setError(QStringLiteral("Could not write mail file"));
                m_connection.close();
                return false;
            }
            written += part.size();
        }
    }
}

bool Pop3Client::top(int number, QIODevice *sink, qint64 maxBytes)
{
    return command("TOP " + QByteArray::number(number) + " 0") && readMultiLine(sink, maxBytes);
}

bool Pop3Client::retrieve(int number, QIODevice *sink)
{
    return command("RETR " + QByteArray::number(number))
        && readMultiLine(sink, std::numeric_limits<qint64>::max());
}

bool Pop3Client::dele(int number)
{
    return command("DELE " + QByteArray::number(number));
}

bool Pop3Client::quit()
{
    const bool ok = m_connection.isOpen() && command("QUIT");
    m_connection.close();
    return ok;
}
