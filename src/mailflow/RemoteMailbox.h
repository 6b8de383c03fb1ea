#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

class MailConnection;
class QIODevice;

// One message on the server, as the mailbox listed it.
struct RemoteMessage
{
    qint64 size = 0;
    // The store's lasting name of the message on the server (the POP3 UIDL, or mailbox,
    // UIDVALIDITY and UID); empty when the server gives none that lasts.
    QByteArray serverKey;
    // The mailbox's own handle of the message: the UIDL, or the UID.
    QByteArray id;
    // Its number in the session that listed it.
    int number = 0;
};

// A mailbox on a server as the receive pipeline uses it, whatever the protocol: list, fetch
// headers and messages, mark for deletion, and end the session so that the marks take effect.
// Every call fails with errorText() set; a connection that broke the protocol is closed and
// every later call on it fails.
class RemoteMailbox
{
public:
    virtual ~RemoteMailbox() = default;

    // Connects, logs in and opens the mailbox. On failure, failureText() names the step
    // ("Could not connect to POP3 server") and errorText() the reason; failureText() is
    // empty when the last open() succeeded.
    virtual bool open() = 0;
    virtual QString failureText() const = 0;
    virtual bool list(QList<RemoteMessage> &messages) = 0;
    // The headers of the messages, each cut to maxBytes, given to header(index, text) in
    // order; a message the server refuses gets a null text (errorText() says why) and the
    // rest follow. False when the session went: the headers not given yet are lost.
    virtual bool fetchHeaders(const QList<RemoteMessage> &messages, qint64 maxBytes,
                              const std::function<void(qsizetype index, const QByteArray *header)> &header) = 0;
    // Readies a session in which the listed messages can be fetched and deleted: after the
    // decision step (afterPause), which may have taken any time, or when the connection went.
    virtual bool resume(bool afterPause) = 0;
    // markSeen: the server may note the message as read; false when it is about to be deleted,
    // which spares the server a flag change.
    virtual bool fetchMessage(const RemoteMessage &message, QIODevice *sink, bool markSeen) = 0;
    // Says which message fetchMessage() will be asked for next, with the same markSeen, so
    // that a protocol that can have a command in flight asks for it now and the server sends
    // it while the one before is stored. Only a hint: any later call still works as ever.
    virtual void fetchAhead(const RemoteMessage &, bool) {}
    // Marks the messages for deletion, as few round trips as the protocol allows. marked(index,
    // true) once a message is marked or known to be gone from the server, marked(index, false)
    // with errorText() saying why not; every message is answered once.
    virtual void markDeleted(const QList<RemoteMessage> &messages,
                             const std::function<void(qsizetype index, bool marked)> &marked) = 0;
    // Ends the session so that what was marked is deleted; true once the server confirmed it.
    virtual bool commit() = 0;
    // Drops the connection: nothing marked is deleted.
    virtual void abandon() = 0;
    virtual bool isOpen() = 0;
    virtual QString errorText() const = 0;
    virtual MailConnection &connection() = 0;
};
