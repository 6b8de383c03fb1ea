#pragma once

#include "transport/MailConnection.h"

#include <QHash>

#include <functional>
#include <optional>

class QIODevice;

struct Pop3ListEntry
{
    int number = 0;
    qint64 size = 0;
};

// A blocking POP3 client (RFC 1939, STLS of RFC 2595) for the worker thread. Message data is
// written to a sink line by line, dot-unstuffed, each line ended with CR LF.
//
// Every call returns false when it fails, with errorText() saying why. The connection stays open
// only when the server answered -ERR: the session is still in step and the next command may go.
// Any other failure (a time-out, a dropped or broken connection, a reply that breaks the protocol)
// closes it, and every later call fails without sending anything: a broken session never sends
// DELE or QUIT. So after a false, connection().isOpen() tells "the server refused" from "failed".
class Pop3Client
{
public:
    explicit Pop3Client(ConnectionSettings settings);

    MailConnection &connection() { return m_connection; }

    // Connects, upgrades to TLS when the settings ask for STARTTLS, and logs in with USER/PASS.
    bool open(const QString &user, const QString &password);
    bool stat(int &count, qint64 &size);
    bool list(QList<Pop3ListEntry> &entries);
    // Message number to unique id. A listing that gives one id to two messages is a broken reply.
    // False with the connection still open: the server has no UIDL (-ERR).
    bool uidl(QHash<int, QByteArray> &ids);
    // The header of a message; the sink gets at most maxBytes, the rest is read and dropped.
    bool top(int number, QIODevice *sink, qint64 maxBytes);
    // The headers of several messages, each cut to maxBytes, given to header(index, text) in
    // order; a message the server refuses gets a null text, with errorText() saying why, and
    // the session goes on. Where the server offers PIPELINING (asked with CAPA once a session),
    // the commands go out in groups and the replies are read in order, which spares a round
    // trip a message. False when the session broke; the headers not given yet are not fetched.
    bool topAll(const QList<int> &numbers, qint64 maxBytes,
                const std::function<void(qsizetype index, const QByteArray *header)> &header);
    bool retrieve(int number, QIODevice *sink);
    // Where the server has offered PIPELINING in this session: sends RETR for the message now, for the next
    // retrieve(number) to read, so that the server sends it while the caller is busy with the
    // message before. Any other command first reads that reply to its end and drops it.
    void retrieveAhead(int number);
    // DELE for each message, pipelined like topAll; marked(index, ok) answers each message
    // until the session breaks, when false is returned.
    bool deleAll(const QList<int> &numbers, const std::function<void(qsizetype index, bool marked)> &marked);
    bool quit();
    void close() { m_connection.close(); }

    QString errorText() const { return m_connection.errorText(); }

private:
    bool command(const QByteArray &line, QByteArray *reply = nullptr);
    bool readStatus(QByteArray *reply);
    // moreAsked: further replies of a pipelined group follow, so data after this one is expected.
    bool readMultiLine(QIODevice *sink, qint64 maxBytes, bool moreAsked = false);
    bool offersPipelining();
    // Sends commandOf(i) for i < count, in groups where the server pipelines, and reads the
    // replies in order with readReply(i, more), which is false on -ERR or a broken session.
    // False when the session broke.
    bool pipeline(qsizetype count, const std::function<QByteArray(qsizetype)> &commandOf,
                  const std::function<bool(qsizetype index, bool more)> &readReply);
    bool readListing(QList<QByteArray> &lines);
    // Fails, dropping the connection, when the server has sent more than was asked for.
    bool nothingUnasked();
    // Reads and drops the reply to a RETR sent ahead that nobody took; false when the session went.
    bool settleAhead();
    bool badReply(const QString &what, const QByteArray &line);

    ConnectionSettings m_settings;
    MailConnection m_connection;
    std::optional<bool> m_pipelining;   // asked once a session
    std::optional<int> m_ahead;         // the message of a RETR sent, its reply not read yet
};

// True when text can go into a one-line protocol command without changing it.
bool isSafeCommandArgument(const QByteArray &text);
