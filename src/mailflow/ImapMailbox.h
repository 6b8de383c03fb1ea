#pragma once

#include "mailflow/RemoteMailbox.h"
#include "transport/ImapClient.h"

// An IMAP mailbox as a RemoteMailbox, addressed by UID under the UIDVALIDITY it was listed with.
class ImapMailbox : public RemoteMailbox
{
public:
    ImapMailbox(ConnectionSettings settings, QString user, QString password, QString mailbox);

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
    static quint32 uidOf(const RemoteMessage &message);

    ImapClient m_client;
    QString m_user;
    QString m_password;
    QString m_mailbox;
    ImapMailboxState m_state;
    quint32 m_listedValidity = 0;
    QString m_failure;
};
