#include "transport/SmtpClient.h"

#include "transport/Pop3Client.h"

#include <QCryptographicHash>
#include <QIODevice>
#include <QMessageAuthenticationCode>

SmtpClient::SmtpClient(ConnectionSettings settings)
    : m_settings(std::move(settings))
{
}

bool SmtpClient::failWith(const QString &text)
{
    m_lastReply = text;
    return false;
}

bool SmtpClient::readReply(int &code)
{
    code = 0;
    QStringList lines;
    for (;;) {
        QByteArray line;
        if (!m_connection.readLine(line))
            return failWith(m_connection.errorText());
        bool ok = false;
        const int lineCode = line.left(3).toInt(&ok);
        if (!ok || line.size() < 3 || (line.size() > 3 && line.at(3) != ' ' && line.at(3) != '-')) {
            m_connection.close();
            return failWith(QStringLiteral("Bad reply from SMTP server: ") + QString::fromLatin1(line.left(200)));
        }
        lines.append(QString::fromLatin1(line));
        if (line.size() == 3 || line.at(3) == ' ') {
            code = lineCode;
            m_lastReply = lines.join(QLatin1Char('\n'));
            return true;
        }
        if (lines.size() > 1000) {
            m_connection.close();
            return failWith(QStringLiteral("Bad reply from SMTP server: too many lines"));
        }
    }
}

bool SmtpClient::expect(const QByteArray &line, int wanted)
{
    if (!m_connection.writeAll(line + "\r\n"))
        return failWith(m_connection.errorText());
    int code = 0;
    return readReply(code) && code == wanted;
}

bool SmtpClient::ehlo()
{
    m_authMechanisms.clear();
    m_sizeOffered = false;
    m_startTlsOffered = false;
    const QByteArray domain = m_connection.localAddressLiteral();
    if (!m_connection.writeAll("EHLO " + domain + "\r\n"))
        return failWith(m_connection.errorText());
    int code = 0;
    if (!readReply(code))
        return false;
    if (code != 250)
        return expect("HELO " + domain, 250);
    const QStringList lines = m_lastReply.split(QLatin1Char('\n'));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString keyword = lines.at(i).mid(4).trimmed();
        const QString upper = keyword.toUpper();
        if (upper == QLatin1String("SIZE") || upper.startsWith(QLatin1String("SIZE ")))
            m_sizeOffered = true;
        else if (upper == QLatin1String("STARTTLS"))
            m_startTlsOffered = true;
        else if (upper.startsWith(QLatin1String("AUTH ")) || upper.startsWith(QLatin1String("AUTH=")))
            m_authMechanisms += upper.mid(5).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    }
    return true;
}

bool SmtpClient::login(const QString &user, const QString &password)
{
    m_lastReply.clear();
    if (!m_connection.open(m_settings))
        return failWith(m_connection.errorText());
    int code = 0;
    if (!readReply(code))
        return false;
    if (code != 220) {
        m_connection.close();
        return false;
    }
    if (!ehlo())
        return false;
    if (m_settings.security == SecurityMode::StartTls) {
        // Going on in plain text would send the password and the mail readable to anybody.
        if (!m_startTlsOffered) {
            m_connection.close();
            return failWith(QStringLiteral("The SMTP server does not offer STARTTLS"));
        }
        if (!expect("STARTTLS", 220)) {
            m_connection.close();
            return failWith(QStringLiteral("The SMTP server refused STARTTLS: ") + m_lastReply);
        }
        if (!m_connection.startTls())
            return failWith(m_connection.errorText());
        if (!ehlo())
            return false;
    }
    if (!user.isEmpty() && !m_authMechanisms.isEmpty())
        return authenticate(user, password);
    return true;
}

bool SmtpClient::authenticate(const QString &user, const QString &password)
{
    const QByteArray userBytes = user.toUtf8();
    const QByteArray passwordBytes = password.toUtf8();
    int code = 0;
    if (m_authMechanisms.contains(QLatin1String("CRAM-MD5"))) {
        if (!m_connection.writeAll("AUTH CRAM-MD5\r\n"))
            return failWith(m_connection.errorText());
        if (!readReply(code) || code != 334)
            return false;
        const QByteArray challenge = QByteArray::fromBase64(m_lastReply.mid(4).trimmed().toLatin1());
        const QByteArray digest = QMessageAuthenticationCode::hash(challenge, passwordBytes, QCryptographicHash::Md5).toHex();
        return expect((userBytes + ' ' + digest).toBase64(), 235);
    }
    if (m_authMechanisms.contains(QLatin1String("PLAIN"))) {
        const QByteArray token = QByteArray(1, '\0') + userBytes + '\0' + passwordBytes;
        return expect("AUTH PLAIN " + token.toBase64(), 235);
    }
    if (m_authMechanisms.contains(QLatin1String("LOGIN"))) {
        if (!m_connection.writeAll("AUTH LOGIN\r\n"))
            return failWith(m_connection.errorText());
        if (!readReply(code) || code != 334)
            return false;
        if (!m_connection.writeAll(userBytes.toBase64() + "\r\n"))
            return failWith(m_connection.errorText());
        if (!readReply(code) || code != 334)
            return false;
        return expect(passwordBytes.toBase64(), 235);
    }
    return failWith(QStringLiteral("The SMTP server offers no known authentication method"));
}

bool SmtpClient::mailFrom(const QByteArray &address, qint64 size)
{
    if (!isSafeCommandArgument(address) || address.contains('<') || address.contains('>'))
        return failWith(QStringLiteral("Invalid sender address"));
    QByteArray line = "MAIL FROM:<" + address + '>';
    if (m_sizeOffered && size >= 0)
        line += " SIZE=" + QByteArray::number(size);
    return expect(line, 250);
}

bool SmtpClient::rcptTo(const QByteArray &address)
{
    if (!isSafeCommandArgument(address) || address.contains('<') || address.contains('>'))
        return failWith(QStringLiteral("Invalid recipient address: ") + QString::fromUtf8(address));
    int code = 0;
    if (!m_connection.writeAll("RCPT TO:<" + address + ">\r\n"))
        return failWith(m_connection.errorText());
    return readReply(code) && (code == 250 || code == 251);
}

bool SmtpClient::data(const QByteArray &head, QIODevice *body)
{
    if (!expect("DATA", 354))
        return false;
    SmtpDataEncoder encoder;
    QByteArray out = encoder.encode(head);
    constexpr qint64 Block = 64 * 1024;
    while (body && !body->atEnd()) {
        const QByteArray block = body->read(Block);
        if (block.isEmpty())
            break;
        out += encoder.encode(block);
        if (out.size() >= Block) {
            if (!m_connection.writeAll(out))
                return failWith(m_connection.errorText());
            out.clear();
        }
    }
    out += encoder.finish();
    if (!m_connection.writeAll(out))
        return failWith(m_connection.errorText());
    int code = 0;
    return readReply(code) && code == 250;
}

void SmtpClient::quit()
{
    if (m_connection.isOpen()) {
        const QString reply = m_lastReply;
        expect("QUIT", 221);
        m_lastReply = reply;
    }
    m_connection.close();
}

QByteArray SmtpDataEncoder::encode(const QByteArray &block)
{
    QByteArray out;
    out.reserve(block.size() + block.size() / 16 + 4);
    for (const char c : block) {
        if (m_pendingCr) {
            m_pendingCr = false;
            out += "\r\n";
            m_atLineStart = true;
            if (c == '\n')
                continue;
        }
        if (c == '\r') {
            m_pendingCr = true;
            continue;
        }
        if (c == '\n') {
            out += "\r\n";
            m_atLineStart = true;
            continue;
        }
        if (m_atLineStart && c == '.')
            out += '.';
        out += c;
        m_atLineStart = false;
    }
    return out;
}

QByteArray SmtpDataEncoder::finish()
{
    QByteArray out;
    if (m_pendingCr || !m_atLineStart)
        out += "\r\n";
    m_pendingCr = false;
    m_atLineStart = true;
    return out + ".\r\n";
}
