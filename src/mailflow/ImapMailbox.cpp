#include "mailflow/ImapMailbox.h"

ImapMailbox::ImapMailbox(ConnectionSettings settings, QString user, QString password, QString mailbox)
    : m_client(std::move(settings)), m_user(std::move(user)), m_password(std::move(password)),
      m_mailbox(std::move(mailbox))
{
}

bool ImapMailbox::open()
{
    m_failure.clear();
    if (!m_client.login(m_user, m_password)) {
        m_failure = QStringLiteral("Could not connect to IMAP server");
        return false;
    }
    if (!m_client.select(m_mailbox, m_state)) {
        m_failure = QStringLiteral("Could not open mailbox");
        return false;
    }
    return true;
}

bool ImapMailbox::list(QList<RemoteMessage> &messages)
{
    messages.clear();
    m_listedValidity = m_state.uidValidity;
    QList<ImapMessageInfo> infos;
    if (m_state.exists > 0 && !m_client.listMessages(infos))
        return false;
    for (const ImapMessageInfo &info : std::as_const(infos)) {
        RemoteMessage message;
        message.size = info.size;
        message.number = int(info.sequence);
        message.id = QByteArray::number(info.uid);
        message.serverKey = m_mailbox.toUtf8() + '\n' + QByteArray::number(m_listedValidity) + ':' + message.id;
        messages << message;
    }
    return true;
}

quint32 ImapMailbox::uidOf(const RemoteMessage &message)
{
    return message.id.toUInt();
}

bool ImapMailbox::fetchHeaders(const QList<RemoteMessage> &messages, qint64 maxBytes,
                               const std::function<void(qsizetype, const QByteArray *)> &header)
{
    QList<quint32> uids;
    for (const RemoteMessage &message : messages)
        uids << uidOf(message);
    return m_client.fetchHeaders(uids, maxBytes, header);
}

bool ImapMailbox::resume(bool)
{
    // The session stays open across the pause; a new one is opened only when it went.
    if (isOpen())
        return true;
    if (!open())
        return false;
    // UIDs only hold under the UIDVALIDITY they were listed with.
    if (m_state.uidValidity != m_listedValidity) {
        m_client.logout();
        m_client.connection().setError(QStringLiteral("The mailbox was changed on the server; nothing was fetched"));
        return false;
    }
    return true;
}

bool ImapMailbox::fetchMessage(const RemoteMessage &message, QIODevice *sink, bool markSeen)
{
    return m_client.fetchMessage(uidOf(message), sink, markSeen);
}

void ImapMailbox::fetchAhead(const RemoteMessage &message, bool markSeen)
{
    m_client.fetchMessageAhead(uidOf(message), markSeen);
}

void ImapMailbox::markDeleted(const QList<RemoteMessage> &messages, const std::function<void(qsizetype, bool)> &marked)
{
    QList<quint32> uids;
    for (const RemoteMessage &message : messages)
        uids << uidOf(message);
    m_client.markDeleted(uids, marked);
}

bool ImapMailbox::commit()
{
    // CLOSE expunges what is marked.
    const bool closed = m_client.closeMailbox();
    const QString error = m_client.errorText();
    m_client.logout();
    if (!closed)
        m_client.connection().setError(error);
    return closed;
}

void ImapMailbox::abandon()
{
    m_client.close();
}

bool ImapMailbox::isOpen()
{
    return m_client.connection().isOpen();
}

QString ImapMailbox::errorText() const
{
    return m_client.errorText();
}

MailConnection &ImapMailbox::connection()
{
    return m_client.connection();
}
