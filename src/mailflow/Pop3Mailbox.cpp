#include "mailflow/Pop3Mailbox.h"

Pop3Mailbox::Pop3Mailbox(ConnectionSettings settings, QString user, QString password)
    : m_client(std::move(settings)), m_user(std::move(user)), m_password(std::move(password))
{
}

bool Pop3Mailbox::open()
{
    m_failure.clear();
    if (m_client.open(m_user, m_password))
        return true;
    m_failure = QStringLiteral("Could not connect to POP3 server");
    return false;
}

bool Pop3Mailbox::list(QList<RemoteMessage> &messages)
{
    messages.clear();
    if (!m_client.list(m_listed))
        return false;
    QHash<int, QByteArray> ids;
    m_haveUidl = m_client.uidl(ids);
    // A server without UIDL answers -ERR and stays; a listing that broke the connection is a failure.
    if (!m_haveUidl && !isOpen())
        return false;
    // In this session the numbers are the ones just listed.
    noteNumbers(ids);
    m_sameList = true;
    for (const Pop3ListEntry &entry : std::as_const(m_listed)) {
        RemoteMessage message;
        message.size = entry.size;
        message.number = entry.number;
        message.id = ids.value(entry.number);
        message.serverKey = message.id;
        messages << message;
    }
    return true;
}

bool Pop3Mailbox::fetchHeaders(const QList<RemoteMessage> &messages, qint64 maxBytes,
                               const std::function<void(qsizetype, const QByteArray *)> &header)
{
    QList<int> numbers;
    for (const RemoteMessage &message : messages)
        numbers << message.number;
    return m_client.topAll(numbers, maxBytes, header);
}

bool Pop3Mailbox::resume(bool afterPause)
{
    if (isOpen() && !afterPause)
        return true;
    // Nothing is marked yet after the pause, so the old session may end with QUIT.
    if (isOpen())
        m_client.quit();
    return open() && mapNumbers();
}

bool Pop3Mailbox::mapNumbers()
{
    QList<Pop3ListEntry> relisted;
    QHash<int, QByteArray> ids;
    if (!m_client.list(relisted) || (m_haveUidl && !m_client.uidl(ids)))
        return false;
    noteNumbers(ids);
    m_sameList = relisted.size() == m_listed.size();
    for (qsizetype i = 0; m_sameList && i < m_listed.size(); ++i)
        m_sameList = relisted.at(i).number == m_listed.at(i).number && relisted.at(i).size == m_listed.at(i).size;
    return true;
}

void Pop3Mailbox::noteNumbers(const QHash<int, QByteArray> &ids)
{
    m_numberOfId.clear();
    for (auto it = ids.cbegin(); it != ids.cend(); ++it)
        m_numberOfId.insert(it.value(), it.key());
}

int Pop3Mailbox::numberOf(const RemoteMessage &message) const
{
    if (m_haveUidl)
        return m_numberOfId.value(message.id, -1);
    return m_sameList ? message.number : -1;
}

bool Pop3Mailbox::fetchMessage(const RemoteMessage &message, QIODevice *sink, bool)
{
    const int number = numberOf(message);
    if (number < 0) {
        m_client.connection().setError(QStringLiteral("The message is no longer on the server"));
        return false;
    }
    return m_client.retrieve(number, sink);
}

void Pop3Mailbox::fetchAhead(const RemoteMessage &message, bool)
{
    const int number = numberOf(message);
    if (number > 0)
        m_client.retrieveAhead(number);
}

void Pop3Mailbox::markDeleted(const QList<RemoteMessage> &messages, const std::function<void(qsizetype, bool)> &marked)
{
    QList<int> numbers;
    QList<qsizetype> asked;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const int number = numberOf(messages.at(i));
        if (number <= 0) {
            marked(i, true);
            continue;
        }
        numbers << number;
        asked << i;
    }
    qsizetype answered = 0;
    m_client.deleAll(numbers, [&](qsizetype index, bool ok) {
        marked(asked.at(index), ok);
        answered = index + 1;
    });
    for (qsizetype i = answered; i < asked.size(); ++i)
        marked(asked.at(i), false);
}

bool Pop3Mailbox::commit()
{
    // The server deletes only at a clean QUIT.
    return m_client.quit();
}

void Pop3Mailbox::abandon()
{
    m_client.close();
}

bool Pop3Mailbox::isOpen()
{
    return m_client.connection().isOpen();
}

QString Pop3Mailbox::errorText() const
{
    return m_client.errorText();
}

MailConnection &Pop3Mailbox::connection()
{
    return m_client.connection();
}
