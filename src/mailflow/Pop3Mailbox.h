#pragma once

#include "mailflow/RemoteMailbox.h"
#include "transport/Pop3Client.h"

#include <QHash>

// A POP3 maildrop as a RemoteMailbox. Message numbers hold for one session only: every new
// session maps the listed messages to its numbers again, by UIDL, or, from a server without
// UIDL, only while the maildrop is exactly as it was listed.
class Pop3Mailbox : public RemoteMailbox
{
public:
    Pop3Mailbox(ConnectionSettings settings, QString user, QString password);

    bool open() override;
    QString failureText() const override { return m_failure; }
    bool list(QList<RemoteMessage> &messages) override;
    bool fetchHeaders(const QList<RemoteMessage> &messages, qint64 maxBytes,
                      const std::function<void(qsizetype, const QByteArray *)> &header) override;
    bool resume(bool afterPause) override;
    bool fetchMessage(const RemoteMessage &message, QIODevice *sink, bool markSeen) override;
    void fetchAhead(const RemoteMessage &message, bool markSeen) override;
    void markDeleted(const QList<RemoteMessage> &messages,
                     const std::function<void(qsizetype, bool)> &marked) override;
    bool commit() override;
    void abandon() override;
    bool isOpen() override;
    QString errorText() const override;
    MailConnection &connection() override;

private:
    bool mapNumbers();
    // The message numbers of the session by their UIDL.
    void noteNumbers(const QHash<int, QByteArray> &ids);
    int numberOf(const RemoteMessage &message) const;

    Pop3Client m_client;
    QString m_user;
    QString m_password;
    bool m_haveUidl = false;
    QList<Pop3ListEntry> m_listed;
    QHash<QByteArray, int> m_numberOfId;
    bool m_sameList = true;
    QString m_failure;
};
