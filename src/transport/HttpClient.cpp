#include "transport/HttpClient.h"

#include <QBuffer>

namespace {

constexpr const char *MethodNames[] = {"GET",   "OPTIONS", "HEAD",  "POST", "PUT",  "DELETE", "TRACE", "CONNECT",
                                       "PROPFIND", "PROPPATCH", "MKCOL", "COPY", "MOVE", "LOCK", "UNLOCK"};

// Text that goes into the request line or a header must not end it early.
bool safeInHeader(const QByteArray &text)
{
    return !text.contains('\r') && !text.contains('\n') && !text.contains('\0');
}

} // namespace

QByteArray httpMethodName(HttpMethod method)
{
    return MethodNames[int(method)];
}

bool httpMethodTakesBody(HttpMethod method)
{
    return method == HttpMethod::Post || method == HttpMethod::Put || method == HttpMethod::Propfind
        || method == HttpMethod::Proppatch || method == HttpMethod::Lock;
}

bool HttpHeaderList::hasName(const QByteArray &line, const QByteArray &name)
{
    return line.size() > name.size() && line[name.size()] == ':'
        && qstrnicmp(line.constData(), name.constData(), name.size()) == 0;
}

void HttpHeaderList::add(const QByteArray &name, const QByteArray &value)
{
    if (!name.isEmpty())
        m_lines.append(name + ": " + value);
}

QByteArray HttpHeaderList::value(const QByteArray &name) const
{
    for (const QByteArray &line : m_lines)
        if (hasName(line, name))
            return line.mid(name.size() + 1).trimmed();
    return {};
}

QList<QByteArray> HttpHeaderList::values(const QByteArray &name) const
{
    QList<QByteArray> found;
    for (const QByteArray &line : m_lines)
        if (hasName(line, name))
            found.append(line.mid(name.size() + 1).trimmed());
    return found;
}

bool HttpHeaderList::contains(const QByteArray &name) const
{
    for (const QByteArray &line : m_lines)
        if (hasName(line, name))
            return true;
    return false;
}

QByteArray HttpHeaderList::take(const QByteArray &name)
{
    const QByteArray first = value(name);
    m_lines.removeIf([&](const QByteArray &line) { return hasName(line, name); });
    return first;
}

HttpClient::HttpClient(ConnectionSettings base)
    : m_base(std::move(base))
{
}

bool HttpClient::setUrl(const QString &url)
{
    return setUrl(parseHttpUrl(url));
}

bool HttpClient::setUrl(const HttpUrl &url)
{
    m_headers.clear();
    m_body.clear();
    m_authorization.clear();
    m_url = url;
    if (url.host.isEmpty())
        return fail(QStringLiteral("Bad URL"));
    return true;
}

bool HttpClient::setBody(const QByteArray &body)
{
    if (!httpMethodTakesBody(m_method))
        return false;
    m_body = body;
    return true;
}

void HttpClient::addHeader(const QByteArray &name, const QByteArray &value)
{
    m_headers.add(name, value);
}

QByteArray HttpClient::requestBytes() const
{
    HttpHeaderList headers = m_headers;
    // The caller's Host line (the service expects one, possibly empty) gives way to the one real
    // Host line written below: two Host headers make a request that servers must reject.
    headers.take("Host");
    const QByteArray body = httpMethodTakesBody(m_method) ? m_body : QByteArray();
    const QByteArray length = QByteArray::number(body.size());
    QList<QByteArray> lines = headers.lines();
    bool lengthWritten = false;
    for (QByteArray &line : lines) {
        if (line.size() > 15 && line[14] == ':' && qstrnicmp(line.constData(), "Content-Length", 14) == 0) {
            // The value is always the length of what goes out, whatever the caller wrote.
            line = lengthWritten ? QByteArray() : "Content-Length: " + length;
            lengthWritten = true;
        }
    }
    lines.removeAll(QByteArray());
    if (!m_authorization.isEmpty())
        lines.append("Authorization: " + m_authorization);
    QByteArray host = m_url.host.toUtf8();
    if (m_url.port > 0 && m_url.port != (m_url.isHttps() ? 443 : 80))
        host += ':' + QByteArray::number(m_url.port);
    lines.append("Host: " + host);
    if (!lengthWritten && (m_method == HttpMethod::Post || m_method == HttpMethod::Put))
        lines.append("Content-Length: " + length);
    if (!headers.contains("User-Agent"))
        lines.append("User-Agent: Agent007");

    QByteArray request = httpMethodName(m_method) + ' ' + m_url.target().toUtf8() + " HTTP/1.1\r\n";
    for (const QByteArray &line : std::as_const(lines))
        request += line + "\r\n";
    return request + "\r\n" + body;
}

bool HttpClient::fail(const QString &text)
{
    m_connection.setError(text);
    m_connection.close();
    return false;
}

bool HttpClient::execute(QIODevice *sink)
{
    m_response = {};
    const QByteArray target = m_url.target().toUtf8();
    const bool safe = safeInHeader(target) && !target.contains(' ')
        && std::all_of(m_headers.lines().cbegin(), m_headers.lines().cend(), safeInHeader)
        && safeInHeader(m_authorization) && safeInHeader(m_url.host.toUtf8());
    const QByteArray request = requestBytes();
    m_headers.clear();
    m_body.clear();
    m_authorization.clear();
    if (m_url.host.isEmpty())
        return fail(QStringLiteral("Bad URL"));
    if (!safe)
        return fail(QStringLiteral("Refused a request with a line break in its URL or headers"));

    // One connection per request: a connection that failed, timed out or was left by the
    // server in any state is never used again.
    ConnectionSettings settings = m_base;
    settings.host = m_url.host;
    settings.port = quint16(m_url.effectivePort());
    settings.security = m_url.isHttps() ? SecurityMode::Tls : SecurityMode::None;
    // Extra CAs make every connection read the whole system store: only https needs them.
    if (!m_url.isHttps())
        settings.extraCaCertificates.clear();
    if (!m_connection.open(settings))
        return fail(m_connection.errorText());
    const bool ok = m_connection.writeAll(request) && readResponse(sink);
    if (!ok) {
        const QString error = m_connection.errorText();
        const int status = m_response.status;
        m_response = {};
        // A status line without the reply it announced is kept for the message only.
        return fail(status ? QStringLiteral("HTTP reply cut short: %1").arg(error) : error);
    }
    m_connection.close();
    return true;
}

bool HttpClient::readResponse(QIODevice *sink)
{
    do {
        if (!readHeaderBlock())
            return false;
    } while (m_response.status >= 100 && m_response.status < 200);
    return readBody(sink);
}

bool HttpClient::readHeaderBlock()
{
    m_response = {};
    QByteArray line;
    if (!m_connection.readLine(line))
        return false;
    // "HTTP/1.1 207 Multi-Status"
    const QList<QByteArray> parts = line.split(' ');
    bool numeric = false;
    const int status = parts.size() >= 2 ? parts[1].toInt(&numeric) : 0;
    if (!line.startsWith("HTTP/") || !numeric || status < 100 || status > 999 || parts[1].size() != 3)
        return fail(QStringLiteral("Bad reply from HTTP server"));
    m_response.version = parts[0].mid(5);
    m_response.status = status;
    m_response.reason = parts.value(2);
    m_response.headers.appendLine(line);
    qsizetype total = line.size();
    for (;;) {
        if (!m_connection.readLine(line))
            return false;
        if (line.isEmpty())
            return true;
        total += line.size();
        if (total > MaxHeaderBytes)
            return fail(QStringLiteral("Server reply header too long"));
        // A folded line continues the one before it.
        if ((line.startsWith(' ') || line.startsWith('\t')) && m_response.headers.lines().size() > 1) {
            QList<QByteArray> lines = m_response.headers.lines();
            lines.last() += ' ' + line.trimmed();
            m_response.headers.clear();
            for (const QByteArray &kept : std::as_const(lines))
                m_response.headers.appendLine(kept);
            continue;
        }
        if (!line.contains(':'))
            return fail(QStringLiteral("Bad reply from HTTP server"));
        m_response.headers.appendLine(line);
    }
}

bool HttpClient::readBody(QIODevice *sink)
{
    QBuffer memory(&m_response.body);
    const int status = m_response.status;
    // An error page is never taken for the document asked for.
    if (!sink || status < 200 || status >= 300) {
        memory.open(QIODevice::WriteOnly);
        sink = &memory;
    }
    if (m_method == HttpMethod::Head || status == 204 || status == 304)
        return true;
    const QByteArray coding = m_response.headers.value("Transfer-Encoding");
    if (!coding.isEmpty()) {
        if (coding.compare("chunked", Qt::CaseInsensitive) != 0)
            return fail(QStringLiteral("Unsupported transfer coding from HTTP server"));
        return readChunked(sink);
    }
    const QList<QByteArray> lengths = m_response.headers.values("Content-Length");
    if (!lengths.isEmpty()) {
        bool ok = false;
        const qint64 length = lengths.first().toLongLong(&ok);
        // Two different lengths leave the end of the reply unknown.
        if (!ok || length < 0 || lengths.count(lengths.first()) != lengths.size())
            return fail(QStringLiteral("Bad Content-Length from HTTP server"));
        qint64 total = 0;
        return readCounted(length, sink, total);
    }
    return m_connection.readToClose(sink, m_maxBody);
}

bool HttpClient::readCounted(qint64 length, QIODevice *sink, qint64 &total)
{
    total += length;
    if (total > m_maxBody)
        return fail(QStringLiteral("Server reply too long"));
    return m_connection.readExactly(length, sink);
}

bool HttpClient::readChunked(QIODevice *sink)
{
    QByteArray line;
    qint64 total = 0;
    for (;;) {
        if (!m_connection.readLine(line))
            return false;
        const QByteArray size = line.left(line.indexOf(';') < 0 ? line.size() : line.indexOf(';')).trimmed();
        bool ok = false;
        const qint64 length = size.toLongLong(&ok, 16);
        if (!ok || length < 0 || size.size() > 15)
            return fail(QStringLiteral("Bad chunk from HTTP server"));
        if (length == 0)
            break;
        if (!readCounted(length, sink, total) || !m_connection.readLine(line))
            return false;
        if (!line.isEmpty())
            return fail(QStringLiteral("Bad chunk from HTTP server"));
    }
    // Trailer fields are read and dropped up to the empty line that ends the reply.
    qsizetype trailer = 0;
    do {
        if (!m_connection.readLine(line))
            return false;
        trailer += line.size();
        if (trailer > MaxHeaderBytes)
            return fail(QStringLiteral("Server reply header too long"));
    } while (!line.isEmpty());
    return true;
}
