#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>

// The desktop keyring (the Secret Service, or KWallet under KDE) through QtKeychain, usable
// from any thread with a bounded wait. QtKeychain queues its jobs in one process-wide
// executor that is not thread-safe and needs an event loop, so every job runs on one thread
// of its own; a caller waits at most the time it gives and never runs an event loop itself.
// A keyring that never answers holds up no caller beyond its wait.
class DesktopKeyring
{
public:
    enum class Status {
        Found,     // read: the item is there
        Missing,   // read: the keyring answered and has no such item (also a locked keyring)
        Stored,    // write: the keyring took the item
        Refused,   // locked, or the user or the keyring said no
        Failed,    // no keyring here, or it failed in another way
        TimedOut,  // no answer within the wait
    };
    struct Reply
    {
        Status status = Status::Failed;
        QByteArray data;
        QString error; // the keyring's own words; never holds the secret
    };

    static Reply read(const QString &service, const QString &key, std::chrono::milliseconds wait);
    static Reply write(const QString &service, const QString &key, const QByteArray &data,
                       std::chrono::milliseconds wait);
};
