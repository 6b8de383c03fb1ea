#pragma once

#include <QLockFile>
#include <QObject>
#include <QStringList>
#include <memory>

class QLocalServer;

// Keeps one KorvoMail per user. The first process takes an exclusive lock file in the
// user's runtime folder before it does anything else and then listens on a local socket
// beside it; a later process finds the lock taken and hands its command line over that
// socket. A lock left by a killed process is recognised (its process is gone) and taken
// over, so a crash never blocks the next start.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    enum class Role { First, Second };

    // `folder` is the per-user runtime folder; empty selects the system's one.
    explicit SingleInstance(const QString &folder = {}, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock or learns that another process holds it. Needs no application
    // object, so a later process decides before it loads anything.
    Role Acquire();
    // The first instance accepts hand-overs from here on (`commandLineReceived`).
    bool Listen();

    // Sends the lines to the first instance and waits until it confirmed receipt.
    // Retries while the first instance has the lock but is not yet listening.
    bool sendToFirst(const QStringList &lines, int timeoutMs = 10000);

    QString lockPath() const { return m_lockPath; }
    QString socketPath() const { return m_socketPath; }
    QString errorString() const { return m_error; }

signals:
    void commandLineReceived(const QStringList &lines);

private:
    void acceptConnection();

    QString m_lockPath;
    QString m_socketPath;
    QString m_error;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};
