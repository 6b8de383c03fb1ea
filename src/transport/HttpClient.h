#pragma once

#include "transport/HttpUrl.h"
#include "transport/MailConnection.h"

#include <QByteArray>
#include <QList>

class QIODevice;

// The request methods, numbered as the callers store them.
enum class HttpMethod {
    Get = 0, Options, Head, Post, Put, Delete, Trace, Connect, Propfind, Proppatch, Mkcol, Copy, Move, Lock,
    Unlock
};

QByteArray httpMethodName(HttpMethod method);
bool httpMethodTakesBody(HttpMethod method);

// Header lines ("Name: value") in the order they were added or received.
class HttpHeaderList
{
public:
    void add(const QByteArray &name, const QByteArray &value);
    // The trimmed value of the first line of that name (any case); empty when there is none.
    QByteArray value(const QByteArray &name) const;
    QList<QByteArray> values(const QByteArray &name) const;
    bool contains(const QByteArray &name) const;
    // Removes every line of that name and returns the value of the first.
    QByteArray take(const QByteArray &name);
    void clear() { m_lines.clear(); }
    const QList<QByteArray> &lines() const { return m_lines; }
    void appendLine(const QByteArray &line) { m_lines.append(line); }

private:
    static bool hasName(const QByteArray &line, const QByteArray &name);

    QList<QByteArray> m_lines;
};

struct HttpResponse
{
    int status = 0;
    QByteArray version;
    // The first word of the reason phrase.
    QByteArray reason;
    HttpHeaderList headers;
    // Empty when the body went to a sink.
    QByteArray body;
};

// A blocking HTTP/1.1 client for the worker thread: one request at a time over a MailConnection
// (so https has the same certificate checks and Abort as the mail protocols), one connection
// per request. The reply body is read by Content-Length, by chunked coding (decoded) or up to
// the close, and is capped in size; a reply cut short is an error, never a short success.
class HttpClient
{
public:
    // Trusted CAs and the time-out of each wait come from base; host, port and TLS from the URL.
    explicit HttpClient(ConnectionSettings base = {});

    static constexpr qsizetype MaxHeaderBytes = 256 * 1024;
    static constexpr qint64 DefaultMaxBody = 64 * 1024 * 1024;

    MailConnection &connection() { return m_connection; }

    // Starts a new request; an empty URL or one with no host is refused.
    bool setUrl(const QString &url);
    bool setUrl(const HttpUrl &url);
    const HttpUrl &url() const { return m_url; }
    void setMethod(HttpMethod method) { m_method = method; }
    HttpMethod method() const { return m_method; }
    // Accepted only for the methods that carry a body; the body belongs to the next request.
    bool setBody(const QByteArray &body);
    // Appends "name: value"; Host and Content-Length are written by the client itself.
    void addHeader(const QByteArray &name, const QByteArray &value);
    void setAuthorization(const QByteArray &value) { m_authorization = value; }
    void setMaxBodySize(qint64 bytes) { m_maxBody = bytes; }

    // Sends the request and reads the final reply; interim 1xx replies are passed over. The
    // body of a 2xx reply goes to sink when one is given. The request headers and body are spent either way.
    bool execute(QIODevice *sink = nullptr);
    // The request exactly as the next execute() will send it.
    QByteArray requestBytes() const;

    const HttpResponse &response() const { return m_response; }
    int statusCode() const { return m_response.status; }
    QString errorText() const { return m_connection.errorText(); }

private:
    bool readResponse(QIODevice *sink);
    bool readHeaderBlock();
    bool readBody(QIODevice *sink);
    bool readChunked(QIODevice *sink);
    bool readCounted(qint64 length, QIODevice *sink, qint64 &total);
    bool fail(const QString &text);

    ConnectionSettings m_base;
    MailConnection m_connection;
    HttpUrl m_url;
    HttpMethod m_method = HttpMethod::Get;
    HttpHeaderList m_headers;
    QByteArray m_body;
    QByteArray m_authorization;
    qint64 m_maxBody = DefaultMaxBody;
    HttpResponse m_response;
};
