#pragma once

#include "mailflow/RemoteMailbox.h"
#include "transport/HttpMailClient.h"

struct AccountRecord;

// The ServerType of the accounts served over HTTPMail.
inline constexpr char HttpMailServerType[] = "Hotmail";

// The inbox of an HTTPMail account as a RemoteMailbox. Only unread messages are listed; the
// header of each is made from the listing, since the service offers no partial download.
// "Deleting" marks the message read, which keeps it from being offered again, and moves it
// to the deleted items when the account asks for that (MoveDlToDel). Each mark takes effect
// at once: the pipeline marks only what it stored.
class HttpMailMailbox : public RemoteMailbox
{
public:
    HttpMailMailbox(HttpMailSettings settings, QString user, QString password, bool moveToDeleted);

    // Where the account logs in: its incoming server as a URL, or as a host name that gets
    // the service's path; plain http only when the account's incoming security is none.
    static HttpMailSettings settingsFor(const AccountRecord &account, const ConnectionSettings &connection);

    bool open() override;
    QString failureText() const override { return m_failure; }
    bool list(QList<RemoteMessage> &messages) override;
    bool fetchHeaders(const QList<RemoteMessage> &messages, qint64 maxBytes,
                      const std::function<void(qsizetype, const QByteArray *)> &header) override;
    bool resume(bool afterPause) override;
    bool fetchMessage(const RemoteMessage &message, QIODevice *sink, bool markSeen) override;
    void markDeleted(const QList<RemoteMessage> &messages,
                     const std::function<void(qsizetype, bool)> &marked) override;
    bool commit() override { return true; }
    void abandon() override;
    bool isOpen() override { return m_open; }
    QString errorText() const override { return m_client.errorText(); }
    MailConnection &connection() override { return m_client.connection(); }

    // The header the pipeline reads for a listed message.
    QByteArray syntheticHeader(const HttpMailMessage &message) const;

private:
    const HttpMailMessage *messageOf(const RemoteMessage &message) const;
    // Marks read, then moves to Deleted Items where the account asks for it.
    bool markDeleted(const RemoteMessage &message);
    // A request that failed without an answer leaves nothing to go on with.
    bool checkAnswered(bool ok);

    HttpMailClient m_client;
    QString m_user;
    QString m_password;
    bool m_moveToDeleted = false;
    bool m_open = false;
    QList<HttpMailMessage> m_listed;
    QString m_failure;
};
