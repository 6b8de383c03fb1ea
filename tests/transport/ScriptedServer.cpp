/*
 * Plays a scripted conversation as a loopback server in its own thread, so that a client can be
 * tested against exact replies, delays and broken connections. The constructor returns once the
 * port is known; the test then runs its client and calls finish() for the verdict. Steps run
 * strictly in order: "S: " sends a line, "C: " expects one, and "X: " steps do special things.
 * Received text, failures and the completed flag cross threads and are guarded by m_mutex.
 */
#include "ScriptedServer.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

// Waits for run() to release m_listening, which happens after m_port is set, so the port can be
// read as soon as the object exists.
ScriptedServer::ScriptedServer(QStringList script)
    : m_script(std::move(script))
{
    start();
    m_listening.acquire();
}

// The thread must have ended before its object goes. The interruption request ends the polling
// loops in run() early.
ScriptedServer::~ScriptedServer()
{
    requestInterruption();
    wait();
}

// After a timeout the thread is still stopped and joined, so the result is final. True needs both
// a script played to its end and no recorded failure.
bool ScriptedServer::finish(int timeoutMs)
{
    if (!wait(timeoutMs)) {
        requestInterruption();
        wait();
        addFailure(QStringLiteral("conversation did not end"));
    }
    QMutexLocker lock(&m_mutex);
    return m_completed && m_failures.isEmpty();
}

QStringList ScriptedServer::failures() const
{
    QMutexLocker lock(&m_mutex);
    return m_failures;
}

QStringList ScriptedServer::received() const
{
    QMutexLocker lock(&m_mutex);
    return m_received;
}

// Takes the mutex itself, so run() calls it only where it does not hold the lock.
void ScriptedServer::addFailure(const QString &text)
{
    QMutexLocker lock(&m_mutex);
    m_failures.append(text);
}

void ScriptedServer::run()
{
    QTcpServer server;
    // Port 0 lets the system pick a free one, so tests running side by side don't collide.
    server.listen(QHostAddress::LocalHost, 0);
    m_port = server.serverPort();
    m_listening.release();

    auto accept = [&]() -> std::unique_ptr<QTcpSocket> {
        // Waits up to 20 seconds in slices of 50 ms, so an interruption is noticed quickly.
        for (int waited = 0; waited < 20000 && !isInterruptionRequested(); waited += 50) {
            if (server.waitForNewConnection(50))
                return std::unique_ptr<QTcpSocket>(server.nextPendingConnection());
        }
        return nullptr;
    };
    // Declared after the server, so it is destroyed first; the server, its parent, would otherwise
    // delete the same socket.
    std::unique_ptr<QTcpSocket> socket = accept();
    if (!socket) {
        addFailure(QStringLiteral("no connection"));
        return;
    }
    auto send = [&](const QByteArray &data) {
        socket->write(data);
        // No event loop runs in this thread, so the data has to be pushed out here. A client that
        // has gone ends the loop.
        while (socket->bytesToWrite() > 0 && socket->state() == QAbstractSocket::ConnectedState)
            socket->waitForBytesWritten(1000);
    };
    for (const QString &step : std::as_const(m_script)) {
        const QString body = step.mid(3);
        if (step.startsWith(QLatin1String("S: "))) {
            send(body.toUtf8() + "\r\n");
        } else if (step.startsWith(QLatin1String("C: "))) {
            while (!socket->canReadLine() && socket->state() == QAbstractSocket::ConnectedState
                   && !isInterruptionRequested())
                socket->waitForReadyRead(50);
            // Looks at the buffer and not at the connection state, so a line sent just before the
            // client hung up still counts.
            if (!socket->canReadLine()) {
                addFailure(QStringLiteral("expected \"%1\", the client sent nothing").arg(body));
                return;
            }
            QByteArray line = socket->readLine();
            line.chop(line.endsWith("\r\n") ? 2 : 1);
            {
                QMutexLocker lock(&m_mutex);
                m_received.append(QString::fromUtf8(line));
            }
            const QByteArray wanted = body.toUtf8();
            // A trailing '*' matches by prefix: "C: AUTH *" accepts any line that starts with
            // "AUTH ".
            const bool matches = wanted.endsWith('*') ? line.startsWith(wanted.chopped(1)) : line == wanted;
            if (!matches) {
                addFailure(QStringLiteral("expected \"%1\", got \"%2\"").arg(body, QString::fromUtf8(line)));
                return;
            }
        } else if (step == QLatin1String("X: close")) {
            socket->abort();
        } else if (step == QLatin1String("X: stall")) {
            // Stays silent until the client gives up. A line that arrives meanwhile is a failure
            // but does not end the step.
            while (socket->state() == QAbstractSocket::ConnectedState && !isInterruptionRequested()) {
                socket->waitForReadyRead(50);
                while (socket->canReadLine())
                    addFailure(QStringLiteral("unexpected \"%1\"").arg(QString::fromUtf8(socket->readLine().trimmed())));
            }
        } else if (step == QLatin1String("X: accept")) {
            socket->disconnectFromHost();
            // Later steps use the same variable and so talk to the new connection.
            socket = accept();
            if (!socket) {
                addFailure(QStringLiteral("no further connection"));
                return;
            }
        } else if (step.startsWith(QLatin1String("X: longline "))) {
            const qsizetype size = step.mid(12).toLongLong();
            // Sent in pieces of at most 1 MiB to avoid one huge buffer: 2.5 MiB goes out as 1, 1
            // and 0.5.
            for (qsizetype sent = 0; sent < size && socket->state() == QAbstractSocket::ConnectedState;
                 sent += 1024 * 1024)
                send(QByteArray(qMin<qsizetype>(1024 * 1024, size - sent), 'x'));
            send("\r\n");
        } else if (step.startsWith(QLatin1String("X: drip "))) {
            // "X: drip 200 +OK hi" sends the 8 bytes of "+OK hi" and its line break one by one,
            // 200 ms apart, about 1.6 seconds in all.
            const QString rest = step.mid(8);
            const int pauseMs = rest.section(QLatin1Char(' '), 0, 0).toInt();
            const QByteArray text = rest.section(QLatin1Char(' '), 1).toUtf8() + "\r\n";
            for (qsizetype i = 0; i < text.size() && socket->state() == QAbstractSocket::ConnectedState
                                  && !isInterruptionRequested();
                 ++i) {
                send(text.mid(i, 1));
                msleep(pauseMs);
            }
        } else if (step.startsWith(QLatin1String("X: body "))) {
            const qint64 size = step.mid(8).toLongLong();
            // Counts bytes, not lines. Exactly this many are taken and recorded as one entry;
            // anything beyond stays buffered for the next step.
            while (socket->bytesAvailable() < size && socket->state() == QAbstractSocket::ConnectedState
                   && !isInterruptionRequested())
                socket->waitForReadyRead(50);
            if (socket->bytesAvailable() < size) {
                addFailure(QStringLiteral("expected %1 bytes of body, got %2").arg(size).arg(socket->bytesAvailable()));
                return;
            }
            QMutexLocker lock(&m_mutex);
            m_received.append(QString::fromUtf8(socket->read(size)));
        } else if (step.startsWith(QLatin1String("X: raw "))) {
            // Adds no line break, so a script can send partial lines.
            send(step.mid(7).toUtf8());
        } else {
            addFailure(QStringLiteral("bad script line \"%1\"").arg(step));
            return;
        }
    }
    // Let the client read everything before the connection goes.
    socket->disconnectFromHost();
    if (socket->state() != QAbstractSocket::UnconnectedState)
        socket->waitForDisconnected(2000);
    // Reached only when no step returned early.
    QMutexLocker lock(&m_mutex);
    m_completed = true;
}
