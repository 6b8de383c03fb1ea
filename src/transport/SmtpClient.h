#pragma once

#include "transport/MailConnection.h"

#include <QStringList>

class QIODevice;

// A blocking SMTP client (RFC 5321, STARTTLS of RFC 3207, AUTH of RFC 4954) for the worker
// thread. The message is streamed from a device: line ends are made CR LF, lines are
// dot-stuffed and the final "." is added here.
class SmtpClient
{
public:
    explicit SmtpClient(ConnectionSettings settings);

    MailConnection &connection() { return m_connection; }

    // Connects, greets with EHLO (HELO when EHLO is refused), upgrades to TLS when the settings ask
    // for STARTTLS, and authenticates when a user is given and the server offers AUTH:
    // CRAM-MD5, else PLAIN, else LOGIN.
    bool login(const QString &user, const QString &password);
    bool mailFrom(const QByteArray &address, qint64 size);
    bool rcptTo(const QByteArray &address);
    // Sends head (already in its final form), then the rest of body.
    bool data(const QByteArray &head, QIODevice *body);
    void quit();

    // The text of the last reply, or of the connection error when there was no reply.
    QString lastReply() const { return m_lastReply; }
    QStringList authMechanisms() const { return m_authMechanisms; }

private:
    bool readReply(int &code);
    bool expect(const QByteArray &line, int wanted);
    bool ehlo();
    bool authenticate(const QString &user, const QString &password);
    bool failWith(const QString &text);

    ConnectionSettings m_settings;
    MailConnection m_connection;
    QString m_lastReply;
    QStringList m_authMechanisms;
    bool m_sizeOffered = false;
    bool m_startTlsOffered = false;
};

// Turns message bytes into SMTP DATA form one block at a time: every line end (CR, LF or
// CR LF) becomes CR LF and a line that starts with "." gets another one. The state carries
// over between blocks; finish() closes the last line and adds the final ".".
class SmtpDataEncoder
{
public:
    QByteArray encode(const QByteArray &block);
    QByteArray finish();

private:
    bool m_atLineStart = true;
    bool m_pendingCr = false;
};
