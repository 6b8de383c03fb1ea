#include "shell/SingleInstance.h"

#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

namespace {

// A hand-over is a few short lines; anything larger is not ours.
constexpr quint32 MaxMessageBytes = 64 * 1024;
constexpr char Acknowledge = 'K';

QByteArray encodeLines(const QStringList &lines)
{
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    out << lines;
    QByteArray framed;
    QDataStream frame(&framed, QIODevice::WriteOnly);
    frame << quint32(payload.size());
    framed.append(payload);
    return framed;
}

} // namespace

SingleInstance::SingleInstance(const QString &folder, QObject *parent)
    : QObject(parent)
{
    QString dir = folder;
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    QDir().mkpath(dir);
    m_lockPath = QDir(dir).filePath(QStringLiteral("korvomail.lock"));
    m_socketPath = QDir(dir).filePath(QStringLiteral("korvomail.socket"));
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
    if (m_lock)
        m_lock->unlock();
}

SingleInstance::Role SingleInstance::Acquire()
{
    m_lock = std::make_unique<QLockFile>(m_lockPath);
    // Only a lock whose process is gone counts as stale, never an old one.
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        m_lock.reset();
        return Role::Second;
    }
    return Role::First;
}

bool SingleInstance::Listen()
{
    // The lock makes this the only process allowed to own the socket name, so a
    // socket file left by a killed instance can go.
    QLocalServer::removeServer(m_socketPath);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnection);
    if (m_server->listen(m_socketPath))
        return true;
    m_error = m_server->errorString();
    return false;
}

void SingleInstance::acceptConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (socket->bytesAvailable() < qint64(sizeof(quint32)))
                return;
            QDataStream peek(socket->peek(sizeof(quint32)));
            quint32 size = 0;
            peek >> size;
            if (size > MaxMessageBytes) {
                socket->abort();
                return;
            }
            if (socket->bytesAvailable() < qint64(sizeof(quint32) + size))
                return;
            socket->read(sizeof(quint32));
            QDataStream in(socket->read(size));
            in.setVersion(QDataStream::Qt_6_4);
            QStringList lines;
            in >> lines;
            if (in.status() != QDataStream::Ok) {
                socket->abort();
                return;
            }
            socket->write(&Acknowledge, 1);
            socket->flush();
            emit commandLineReceived(lines);
        });
    }
}

bool SingleInstance::sendToFirst(const QStringList &lines, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    const auto remaining = [&deadline] { return int(qMax<qint64>(1, deadline.remainingTime())); };
    const QByteArray message = encodeLines(lines);
    do {
        QLocalSocket socket;
        socket.connectToServer(m_socketPath);
        if (socket.waitForConnected(remaining())) {
            socket.write(message);
            socket.waitForBytesWritten(remaining());
            while (socket.bytesAvailable() < 1 && socket.waitForReadyRead(remaining())) {
            }
            if (socket.read(1) == QByteArray(1, Acknowledge))
                return true;
        }
        m_error = socket.errorString();
        // The first instance holds the lock but may not listen yet.
        QThread::msleep(50);
    } while (!deadline.hasExpired());
    return false;
}
