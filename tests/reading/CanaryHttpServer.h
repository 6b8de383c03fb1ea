#pragma once

// A small HTTP/1.1 server on a loopback address that records every request it is sent and
// answers by path:
//   /pic.png       a 4x4 green PNG (Set-Cookie on it, to see whether a cookie comes back)
//   /slow          never answers
//   /missing       404
//   /loop          302 to itself
//   /to/<url>      302 to <url> (the rest of the path, verbatim)
//   /big           a Content-Length beyond the picture cap
//   /endless       no Content-Length, bytes until the client hangs up
//   /auth          401 with a Basic challenge
//   /flaky/<n>     503 to the first n requests for that exact address, then the picture
//   /down          503, always
// Anything else is a 404. A request for an absolute address (as a client sends it to a
// proxy) is answered by that address's path, and the address is kept in `target`.
#include <QBuffer>
#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QImage>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

class CanaryHttpServer : public QTcpServer
{
public:
    struct Request
    {
        QByteArray path;
        QByteArray target; // the absolute address asked for, when sent as to a proxy
        QList<QPair<QByteArray, QByteArray>> headers; // names lower-cased

        QByteArray header(const QByteArray &name) const
        {
            for (const auto &h : headers) {
                if (h.first == name)
                    return h.second;
            }
            return {};
        }
    };

    explicit CanaryHttpServer(const QHostAddress &address = QHostAddress(QStringLiteral("127.0.0.1")))
    {
        listen(address, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                ++m_connections;
                auto *buffer = new QByteArray;
                connect(socket, &QTcpSocket::disconnected, socket, [socket, buffer] {
                    delete buffer;
                    socket->deleteLater();
                });
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    *buffer += socket->readAll();
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    answer(socket, buffer->first(end));
                    buffer->remove(0, end + 4);
                });
            }
        });
    }

    QString base() const
    {
        return QStringLiteral("http://%1:%2").arg(serverAddress().toString()).arg(serverPort());
    }

    static QByteArray greenPng()
    {
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::green);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }

    int connections() const { return m_connections; }
    const QList<Request> &requests() const { return m_requests; }
    static constexpr qint64 kBigSize = qint64(6) * 1024 * 1024;

private:
    void answer(QTcpSocket *socket, const QByteArray &head)
    {
        const QList<QByteArray> lines = head.split('\n');
        Request request;
        request.path = lines.value(0).split(' ').value(1);
        if (request.path.startsWith("http://")) {
            request.target = request.path;
            const qsizetype slash = request.path.indexOf('/', 7);
            request.path = slash < 0 ? QByteArray("/") : request.path.mid(slash);
        }
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                request.headers.append({line.first(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
        }
        m_requests.append(request);
        const QByteArray &path = request.path;
        // A query only makes an address distinct; redirect targets keep theirs.
        const QByteArray route = path.startsWith("/to/") ? path : path.first(path.contains('?') ? path.indexOf('?') : path.size());
        if (route == "/pic.png") {
            const QByteArray png = greenPng();
            send(socket, "200 OK", "Content-Type: image/png\r\nSet-Cookie: track=1; Path=/\r\n", png);
        } else if (route == "/slow") {
            // Left open: the client gives up or is stopped.
        } else if (route == "/loop") {
            send(socket, "302 Found", "Location: /loop\r\n", QByteArray());
        } else if (path.startsWith("/to/")) {
            send(socket, "302 Found", "Location: " + path.mid(4) + "\r\n", QByteArray());
        } else if (route == "/big") {
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: "
                          + QByteArray::number(kBigSize) + "\r\n\r\n");
            socket->write(QByteArray(64 * 1024, 'x'));
        } else if (route == "/endless") {
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\n\r\n");
            auto *timer = new QTimer(socket);
            connect(timer, &QTimer::timeout, socket, [socket] {
                if (socket->bytesToWrite() < 1024 * 1024)
                    socket->write(QByteArray(256 * 1024, 'x'));
            });
            timer->start(1);
        } else if (route.startsWith("/flaky/")) {
            if (++m_counts[path] <= route.mid(7).toInt())
                send(socket, "503 Service Unavailable", QByteArray(), QByteArray("busy"));
            else
                send(socket, "200 OK", "Content-Type: image/png\r\n", greenPng());
        } else if (route == "/down") {
            send(socket, "503 Service Unavailable", QByteArray(), QByteArray("busy"));
        } else if (route == "/auth") {
            send(socket, "401 Unauthorized", "WWW-Authenticate: Basic realm=\"pics\"\r\n", QByteArray());
        } else {
            send(socket, "404 Not Found", QByteArray(), QByteArray("no"));
        }
    }

    static void send(QTcpSocket *socket, const QByteArray &status, const QByteArray &headers, const QByteArray &body)
    {
        socket->write("HTTP/1.1 " + status + "\r\n" + headers + "Content-Length: " + QByteArray::number(body.size())
                      + "\r\n\r\n" + body);
    }

    int m_connections = 0;
    QList<Request> m_requests;
    QHash<QByteArray, int> m_counts;
};
