#include "mailflow/HttpMailMailbox.h"

#include "mailformat/EncodedWords.h"
#include "transport/AccountData.h"

#include <QIODevice>

namespace {

constexpr char ServicePath[] = "/cgi-bin/hmdata";

QByteArray headerLine(const QByteArray &name, const QString &value)
{
    return MimeCodecs::foldHeader(name + ": " + MimeCodecs::encodeText(value, "UTF-8", int(name.size()) + 2))
        + "\r\n";
}

} // namespace

HttpMailMailbox::HttpMailMailbox(HttpMailSettings settings, QString user, QString password, bool moveToDeleted)
    : m_client(std::move(settings)), m_user(std::move(user)), m_password(std::move(password)),
      m_moveToDeleted(moveToDeleted)
{
}

HttpMailSettings HttpMailMailbox::settingsFor(const AccountRecord &account, const ConnectionSettings &connection)
{
    HttpMailSettings settings;
    settings.connection = connection;
    settings.allowPlainText = account.incomingSecurity == SecurityMode::None;
    if (account.pop3.contains(QLatin1String("://"))) {
        settings.endpoint = account.pop3;
    } else {
        const QString port = account.incomingPort > 0 ? QLatin1Char(':') + QString::number(account.incomingPort)
                                                      : QString();
        settings.endpoint = (settings.allowPlainText ? QLatin1String("http://") : QLatin1String("https://"))
            + account.pop3 + port + QLatin1String(ServicePath);
    }
    return settings;
}

bool HttpMailMailbox::open()
{
    m_failure.clear();
    m_open = false;
    if (m_client.login(m_user, m_password) != HttpMailClient::LoginResult::LoggedIn) {
        // A server that answered refused the login; one that did not answer was not reached.
        m_failure = m_client.lastStatus() == 0 ? QStringLiteral("Could not connect to HTTPMail server")
                                               : QStringLiteral("Bad username or password");
        return false;
    }
    m_open = true;
    return true;
}

bool HttpMailMailbox::checkAnswered(bool ok)
{
    if (!ok && m_client.lastStatus() == 0)
        m_open = false;
    return ok;
}

bool HttpMailMailbox::list(QList<RemoteMessage> &messages)
{
    messages.clear();
    m_listed.clear();
    // The inbox is the folder the service calls so, whatever its display name; without one
    // the lookup by name fails with the reason.
    const HttpMailFolder *inbox = m_client.inbox();
    if (!checkAnswered(m_client.getMailList(inbox ? inbox->name : QStringLiteral("inbox"))))
        return false;
    const QList<HttpMailMessage> &all = m_client.inbox()->messages;
    for (const HttpMailMessage &listed : all) {
        // What is read on the server was fetched before, here or elsewhere.
        if (!listed.unread)
            continue;
        RemoteMessage message;
        message.size = listed.size;
        message.id = listed.href.toUtf8();
        message.serverKey = message.id;
        message.number = int(m_listed.size());
        m_listed << listed;
        messages << message;
    }
    return true;
}

const HttpMailMessage *HttpMailMailbox::messageOf(const RemoteMessage &message) const
{
    if (message.number < 0 || message.number >= m_listed.size()
        || m_listed.at(message.number).href.toUtf8() != message.id)
        return nullptr;
    return &m_listed.at(message.number);
}

QByteArray HttpMailMailbox::syntheticHeader(const HttpMailMessage &message) const
{
    const QByteArray date = message.date.toString(Qt::RFC2822Date).toLatin1();
    return headerLine("From", message.from) + headerLine("To", m_user) + headerLine("Subject", message.subject)
        + "Date: " + date + "\r\n\r\n";
}

bool HttpMailMailbox::fetchHeaders(const QList<RemoteMessage> &messages, qint64 maxBytes,
                                   const std::function<void(qsizetype, const QByteArray *)> &header)
{
    // The headers are made from the message list the server already sent: no request.
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const HttpMailMessage *listed = messageOf(messages.at(i));
        const QByteArray text = listed ? syntheticHeader(*listed).left(maxBytes) : QByteArray();
        header(i, listed ? &text : nullptr);
    }
    return true;
}

bool HttpMailMailbox::resume(bool afterPause)
{
    Q_UNUSED(afterPause);
    // Each request stands alone and rides on the login's cookies; only a login that never
    // worked, or a session that lost its server, is started again.
    return m_open || open();
}

bool HttpMailMailbox::fetchMessage(const RemoteMessage &message, QIODevice *sink, bool)
{
    const HttpMailMessage *listed = messageOf(message);
    if (!listed)
        return false;
    return checkAnswered(m_client.getMessage(*listed, sink));
}

void HttpMailMailbox::markDeleted(const QList<RemoteMessage> &messages,
                                  const std::function<void(qsizetype, bool)> &marked)
{
    for (qsizetype i = 0; i < messages.size(); ++i)
        marked(i, markDeleted(messages.at(i)));
}

bool HttpMailMailbox::markDeleted(const RemoteMessage &message)
{
    const HttpMailMessage *listed = messageOf(message);
    if (!listed)
        return false;
    if (!checkAnswered(m_client.setReadFlag(*listed, true)))
        return false;
    return !m_moveToDeleted || checkAnswered(m_client.moveToDeleted(*listed));
}

void HttpMailMailbox::abandon()
{
    m_open = false;
    m_client.connection().close();
}
