#pragma once

#include "transport/MailConnection.h"

#include <functional>
#include <optional>

class QIODevice;

struct ImapMessageInfo
{
    qint64 sequence = 0;
    quint32 uid = 0;
    qint64 size = -1;
};

struct ImapMailboxState
{
    qint64 exists = 0;
    quint32 uidValidity = 0;
};

// A blocking IMAP4rev1 client (RFC 3501) for the worker thread, addressing messages by UID only.
// Literal data goes straight into a sink; the rest of each response is checked as it is read.
class ImapClient
{
public:
    explicit ImapClient(ConnectionSettings settings);

    MailConnection &connection() { return m_connection; }

    // Greeting, CAPABILITY (IMAP4rev1 required), STARTTLS when the settings ask for it, LOGIN.
    bool login(const QString &user, const QString &password);
    bool select(const QString &mailbox, ImapMailboxState &state);
    // UID and size of every message of the selected mailbox, in mailbox order.
    bool listMessages(QList<ImapMessageInfo> &messages);
    // The sink gets at most maxBytes of the header; the rest is read and dropped. Only the data of
    // a FETCH response that names this UID reaches the sink; a missing or empty one is an error.
    // When a call fails, what the sink got is not the message.
    bool fetchHeader(quint32 uid, QIODevice *sink, qint64 maxBytes);
    // The whole message, on the same terms; with markSeen the server marks it \Seen.
    bool fetchMessage(quint32 uid, QIODevice *sink, bool markSeen);
    // Sends the command of fetchMessage(uid, ..., markSeen) now, for that call to read, so that
    // the server sends the message while the caller is busy with the one before. Any other
    // command first reads that response to its end and drops it.
    void fetchMessageAhead(quint32 uid, bool markSeen);
    // The headers of several messages, in groups of UIDs a command, each cut to maxBytes and
    // given to header(index, text) in the order asked; a message the server sends no header
    // for gets a null text, with errorText() saying so. False when the session broke.
    bool fetchHeaders(const QList<quint32> &uids, qint64 maxBytes,
                      const std::function<void(qsizetype index, const QByteArray *header)> &header);
    // Marks the messages \Deleted, in groups of UIDs a command; marked(index, ok) answers each
    // in order (a UID the server no longer has counts as marked: it is gone).
    void markDeleted(const QList<quint32> &uids, const std::function<void(qsizetype index, bool marked)> &marked);
    // CLOSE: expunges what is marked \Deleted and leaves the mailbox.
    bool closeMailbox();
    bool logout();
    void close() { m_connection.close(); }

    QString errorText() const { return m_connection.errorText(); }

private:
    struct Command
    {
        // Pieces after the first follow a synchronising literal announced at the end of the one before.
        QList<QByteArray> pieces{QByteArray()};
        void add(const QByteArray &atom) { pieces.last() += atom; }
        void addString(const QByteArray &text);
    };
    using UntaggedHandler = std::function<void(const QByteArray &)>;
    // Where a literal goes: at most limit bytes into device, the rest (or all, without a device)
    // is dropped.
    struct LiteralTarget
    {
        QIODevice *device = nullptr;
        qint64 limit = 0;
    };
    // Told the response up to and including the announcement of a literal ("{123}").
    using LiteralRouter = std::function<LiteralTarget(const QByteArray &)>;

    bool execute(const Command &command, const UntaggedHandler &onUntagged = {}, const LiteralRouter &route = {});
    // Reads the responses to a command whose first `sent` pieces are sent, sending the others
    // as the server asks, up to its tagged completion.
    bool complete(const QByteArray &tag, const Command &command, qsizetype sent, const UntaggedHandler &onUntagged,
                  const LiteralRouter &route);
    QByteArray nextTag();
    bool sendPiece(const QByteArray &tag, const Command &command, qsizetype index);
    // Reads and drops the response to a FETCH sent ahead that nobody took; false when the session went.
    bool settleAhead();
    bool readResponse(QByteArray &text, const LiteralRouter &route = {});
    bool fetchBody(quint32 uid, const QByteArray &item, QIODevice *sink, qint64 maxBytes);
    bool fail(const QString &text);

    ConnectionSettings m_settings;
    MailConnection m_connection;
    int m_tagCounter = 0;
    // A UID FETCH of a whole message sent, its responses not read yet.
    struct AheadFetch
    {
        QByteArray tag;
        quint32 uid = 0;
        QByteArray item;
    };
    std::optional<AheadFetch> m_ahead;
    QByteArrayList m_capabilities;
};

// A mailbox name in IMAP's modified UTF-7 (RFC 3501, 5.1.3), and back.
QByteArray encodeImapMailboxName(const QString &name);
QString decodeImapMailboxName(const QByteArray &encoded);
// A quoted string, or an empty result when the text must go as a literal (line breaks, NUL, 8-bit).
QByteArray imapQuoted(const QByteArray &text);
