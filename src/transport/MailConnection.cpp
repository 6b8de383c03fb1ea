/*
 * Carries a mail session over one QSslSocket, blocking the calling thread. open() builds the
 * socket, sets up TLS and connects; encryption comes either at once or later through startTls(),
 * and in both cases checkSslErrors() decides during the handshake whether a pinned certificate may
 * pass. writeAll() restarts the reply clock, and the readers then take bytes from the socket's
 * buffer and report them to noteRead(), which feeds the rate check in replyTooSlow(). Failures go
 * through drop(), which stores the error text and destroys the socket, so a new open() is needed
 * before further traffic.
 */
#include "transport/MailConnection.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QIODevice>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>
#include <QThread>

#include <algorithm>

namespace {
// Short enough that an abort is seen at once, long enough not to spin.
constexpr int WaitSliceMs = 100;
// Bytes looked at first for the end of a line.
constexpr qsizetype ShortLook = 1024;

// What a pin may overlook: who issued the certificate, the name it is for and its dates.
// A revoked, blacklisted or broken certificate, or a missing one, is never let through.
bool pinMayOverlook(QSslError::SslError error)
{
    switch (error) {
    case QSslError::UnableToGetIssuerCertificate:
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
    case QSslError::SelfSignedCertificate:
    case QSslError::SelfSignedCertificateInChain:
    case QSslError::CertificateUntrusted:
    case QSslError::CertificateRejected:
    case QSslError::InvalidCaCertificate:
    case QSslError::PathLengthExceeded:
    case QSslError::InvalidPurpose:
    case QSslError::HostNameMismatch:
    case QSslError::CertificateNotYetValid:
    case QSslError::CertificateExpired:
        return true;
    // An error code that is not listed, one added by a later Qt included, counts as not covered by
    // a pin.
    default:
        return false;
    }
}
} // namespace

QByteArray certificateFingerprint(const QSslCertificate &certificate)
{
    // An empty result means there is no certificate; checkSslErrors() refuses pins with an empty
    // fingerprint, so the two cannot match each other.
    if (certificate.isNull())
        return {};
    return certificate.digest(QCryptographicHash::Sha256).toHex();
}

QString fingerprintText(const QByteArray &fingerprint)
{
    QStringList pairs;
    // Steps over whole pairs: "ab12ef" becomes "AB:12:EF", while a single digit left at the end is
    // left out.
    for (qsizetype i = 0; i + 1 < fingerprint.size(); i += 2)
        pairs << QString::fromLatin1(fingerprint.mid(i, 2)).toUpper();
    return pairs.join(QLatin1Char(':'));
}

QByteArray UntrustedCertificate::fingerprint() const
{
    return chain.isEmpty() ? QByteArray() : certificateFingerprint(chain.first());
}

std::optional<qint64> parseReplyNumber(const QByteArray &text, qint64 max)
{
    if (text.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (const char c : text) {
        // A sign, a space or a line end makes the whole text invalid. Leading zeros pass, so "007"
        // gives 7.
        if (c < '0' || c > '9')
            return std::nullopt;
        const int digit = c - '0';
        // Tested before the multiplication so that the sum cannot overflow. With max 4000, value
        // 400 and digit 1 the limit is 3999 / 10 = 399, so "4001" is refused at its last digit.
        if (value > (max - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

MailConnection::MailConnection() = default;

bool MailConnection::aborted() const
{
    // The flag is optional, so the pointer is tested first. The interruption request belongs to
    // the thread that is waiting, which needs no flag to be set.
    return (m_abort && m_abort->load()) || QThread::currentThread()->isInterruptionRequested();
}
MailConnection::~MailConnection() { close(); }


void MailConnection::configureTls()
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // The default configuration looks the system's CAs up when a handshake needs them. Listing
    // them reads and parses every file of the store, some 0.3 s, on every connection: only a
    // configuration with extra CAs pays for that.
    if (!m_settings.extraCaCertificates.isEmpty())
        config.setCaCertificates(QSslConfiguration::systemCaCertificates() + m_settings.extraCaCertificates);
    // With VerifyPeer a verification error ends the handshake unless it is ignored while sslErrors
    // is being delivered, which is what checkSslErrors() does for a pin.
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    config.setProtocol(QSsl::SecureProtocols);
    m_socket->setSslConfiguration(config);
    // Set before connecting and kept by the socket, so a later startTls() checks the certificate
    // against the same host name.
    m_socket->setPeerVerifyName(m_settings.host);
    // Direct: the socket is waited on in this thread, and the errors must be ignored before
    // the handshake goes on, so that nothing is sent over a connection that is not trusted.
    QObject::connect(m_socket.get(), &QSslSocket::sslErrors, m_socket.get(),
                     [this](const QList<QSslError> &errors) { checkSslErrors(errors); }, Qt::DirectConnection);
}

void MailConnection::checkSslErrors(const QList<QSslError> &errors)
{
    const QList<QSslCertificate> chain = m_socket->peerCertificateChain();
    if (chain.isEmpty() || errors.isEmpty())
        return;
    UntrustedCertificate certificate{m_settings.host, m_settings.port, chain, {}};
    for (const QSslError &error : errors) {
        // One such error settles it: nothing is ignored, and m_untrusted stays empty, so the
        // certificate is not offered for trusting either.
        if (!pinMayOverlook(error.error()))
            return;
        certificate.problems << error.errorString();
    }
    const QByteArray fingerprint = certificate.fingerprint();
    // A pin holds for one server: the port, the fingerprint and the host name must all agree.
    // Trusting a certificate on one port says nothing about another port of the same host.
    const bool pinned = std::any_of(m_settings.pinnedCertificates.cbegin(), m_settings.pinnedCertificates.cend(),
                                    [&](const CertificatePin &pin) {
                                        return pin.port == m_settings.port && !pin.fingerprint.isEmpty()
                                            && pin.fingerprint == fingerprint
                                            && pin.host.compare(m_settings.host, Qt::CaseInsensitive) == 0;
                                    });
    if (pinned) {
        // Exactly these errors: one the pin does not cover still ends the handshake.
        m_socket->ignoreSslErrors(errors);
        // waitForEncryption() needs this, since the socket goes on listing the ignored errors.
        m_pinAccepted = true;
        return;
    }
    // Several certificates of a chain can fail with the same text.
    certificate.problems.removeDuplicates();
    m_untrusted = std::move(certificate);
}

bool MailConnection::open(const ConnectionSettings &settings)
{
    // A connection still open is given up first, and the results of the previous attempt are
    // cleared below, so that what the caller reads afterwards belongs to this attempt.
    close();
    m_settings = settings;
    m_errorText.clear();
    m_untrusted.reset();
    m_pinAccepted = false;
    m_socket = std::make_unique<QSslSocket>();
    // Zero means no limit. The readers may leave bytes in the buffer and wait for more behind
    // them, which a full buffer would prevent.
    m_socket->setReadBufferSize(0);
    configureTls();
    if (settings.security == SecurityMode::Tls)
        m_socket->connectToHostEncrypted(settings.host, settings.port);
    else
        m_socket->connectToHost(settings.host, settings.port);

    // The server speaks first on a new connection, so its greeting is timed without a write before
    // it.
    startReply();
    QDeadlineTimer deadline(settings.timeoutMs);
    while (m_socket->state() != QAbstractSocket::ConnectedState) {
        if (aborted())
            return drop(QStringLiteral("Aborted"));
        if (deadline.hasExpired())
            return drop(QStringLiteral("Connection timed out"));
        if (!m_socket->waitForConnected(WaitSliceMs)
            && m_socket->state() == QAbstractSocket::UnconnectedState)
            return drop(m_socket->errorString());
    }
    if (settings.security != SecurityMode::Tls)
        return true;
    // The same deadline goes on: connecting and the handshake share one timeoutMs.
    return waitForEncryption(deadline);
}

bool MailConnection::startTls()
{
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
        return drop(QStringLiteral("Not connected"));
    // Bytes that arrived before the handshake would be plain text injected ahead of TLS.
    if (m_socket->bytesAvailable() > 0)
        return drop(QStringLiteral("TLS handshake failed: unexpected data before STARTTLS"));
    // Forgets the verdict of an earlier handshake, so that this one is judged by its own errors.
    m_untrusted.reset();
    m_pinAccepted = false;
    m_socket->startClientEncryption();
    return waitForEncryption(QDeadlineTimer(m_settings.timeoutMs));
}

bool MailConnection::waitForEncryption(QDeadlineTimer deadline)
{
    while (!m_socket->isEncrypted()) {
        if (aborted())
            return drop(QStringLiteral("Aborted"));
        if (deadline.hasExpired())
            return drop(QStringLiteral("Connection timed out"));
        if (m_socket->waitForEncrypted(WaitSliceMs))
            break;
        // Without an accepted pin, a listed error means the handshake is lost, and there is no
        // point in waiting for the time-out. With one, the list still holds the overlooked errors
        // and must not count.
        if (m_socket->state() == QAbstractSocket::UnconnectedState
            || (!m_pinAccepted && !m_socket->sslHandshakeErrors().isEmpty()))
            return drop(QStringLiteral("TLS handshake failed: ") + m_socket->errorString());
    }
    return true;
}

void MailConnection::close()
{
    if (!m_socket)
        return;
    // Discards what is still unsent instead of waiting for it. The error text, the settings and
    // the untrusted certificate are kept, so callers can read them after a failure.
    m_socket->abort();
    m_socket.reset();
}

bool MailConnection::drop(const QString &text)
{
    m_errorText = text;
    // m_socket is null from here on; code that calls drop() has to return without using it again.
    close();
    return false;
}

bool MailConnection::isOpen() const
{
    // Tells about the connection, not the data: bytes received before the server closed may still
    // be readable when this is false.
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

bool MailConnection::isEncrypted() const
{
    return m_socket && m_socket->isEncrypted();
}

QByteArray MailConnection::localAddressLiteral() const
{
    if (!m_socket)
        return QByteArrayLiteral("[127.0.0.1]");
    const QHostAddress address = m_socket->localAddress();
    bool isV4 = false;
    // This call is made for the flag. It is also set for an IPv4 address mapped into IPv6, which
    // is then written in the plain IPv4 form.
    address.toIPv4Address(&isV4);
    if (isV4)
        return '[' + QHostAddress(address.toIPv4Address()).toString().toLatin1() + ']';
    return "[IPv6:" + address.toString().toLatin1() + ']';
}

bool MailConnection::writeAll(const QByteArray &data)
{
    if (!m_socket)
        return drop(QStringLiteral("Not connected"));
    if (!isOpen())
        return drop(QStringLiteral("Connection closed by the server"));
    // A command sent in parts restarts the clock with each part, so its reply is timed from the
    // last one.
    startReply();
    if (m_socket->write(data) != data.size())
        return drop(m_socket->errorString());
    // One deadline for the whole of data; progress does not extend it.
    QDeadlineTimer deadline(m_settings.timeoutMs);
    // write() may only have queued the bytes, so the method returns once the socket's queue is
    // empty.
    while (m_socket->bytesToWrite() > 0) {
        if (aborted())
            return drop(QStringLiteral("Aborted"));
        if (deadline.hasExpired())
            return drop(QStringLiteral("Connection timed out"));
        // A slice that ends without progress is no error in itself; it becomes one when the
        // connection is gone.
        if (!m_socket->waitForBytesWritten(WaitSliceMs) && m_socket->state() != QAbstractSocket::ConnectedState)
            return drop(QStringLiteral("Connection closed by the server"));
    }
    return true;
}

void MailConnection::startReply()
{
    m_replyClock.start();
    m_replyBytes = 0;
}

bool MailConnection::replyTooSlow() const
{
    // Keeps the divisions below defined when the setting is zero or negative.
    const qint64 rate = qMax<qint64>(1, m_settings.minimumBytesPerSecond);
    // Bytes still buffered count too: a long line is only taken once its end has come.
    const qint64 received = m_replyBytes + m_socket->bytesAvailable();
    // Whole seconds and the remainder are worked out apart, so that a large byte count is not
    // multiplied by 1000. At 1024 bytes per second, 2560 bytes add 2 * 1000 + 512 * 1000 / 1024 =
    // 2500 ms to the time-out.
    const qint64 allowedMs = m_settings.timeoutMs + received / rate * 1000 + received % rate * 1000 / rate;
    return m_replyClock.elapsed() > allowedMs;
}

void MailConnection::noteRead(qint64 bytes)
{
    m_replyBytes += bytes;
    // Runs in the middle of a read. The hook must not close the connection, since readExactly()
    // and readToClose() go on using the socket afterwards.
    if (m_readHook)
        m_readHook(bytes);
}

bool MailConnection::waitForData(qint64 moreThan)
{
    QDeadlineTimer deadline(m_settings.timeoutMs);
    while (m_socket->bytesAvailable() <= moreThan) {
        if (aborted())
            return drop(QStringLiteral("Aborted"));
        // Two limits: the deadline is for this one wait, while replyTooSlow() looks at the reply
        // since startReply() and so catches a server that sends a little before each deadline.
        if (deadline.hasExpired() || replyTooSlow())
            return drop(QStringLiteral("Connection timed out"));
        if (m_socket->waitForReadyRead(WaitSliceMs))
            break;
        // Bytes that came together with the close are still handed to the caller, hence the second
        // look at the buffer.
        if (m_socket->state() != QAbstractSocket::ConnectedState && m_socket->bytesAvailable() <= moreThan)
            return drop(QStringLiteral("Connection closed by the server"));
    }
    return true;
}

// Looks at the buffer with peek() and takes bytes off once it knows how many belong to this chunk.
// An unfinished line shorter than maxBytes stays in the socket until more arrives.
bool MailConnection::readLineChunk(QByteArray &chunk, qsizetype maxBytes, bool &lineEnded)
{
    chunk.clear();
    lineEnded = false;
    if (!m_socket)
        return drop(QStringLiteral("Not connected"));
    for (;;) {
        const qint64 available = m_socket->bytesAvailable();
        if (available > 0) {
            // Most lines are short: a look at the whole chunk size for each would copy up to 64 KB
            // per line of a message. The wider look only comes when the short one has no line end.
            QByteArray seen = m_socket->peek(qMin<qint64>(available, qMin<qsizetype>(ShortLook, maxBytes + 2)));
            qsizetype eol = seen.indexOf('\n');
            if (eol < 0 && available > seen.size()) {
                seen = m_socket->peek(qMin<qint64>(available, maxBytes + 2));
                eol = seen.indexOf('\n');
            }
            // The two extra bytes leave room for the line end. With maxBytes 4, "abcd" and CR LF
            // has its LF at index 5 and is taken whole, with lineEnded set.
            if (eol >= 0 && eol <= maxBytes + 1) {
                chunk = m_socket->read(eol + 1);
                chunk.chop(1);
                if (chunk.endsWith('\r'))
                    chunk.chop(1);
                lineEnded = true;
            } else if (seen.size() >= maxBytes) {
                // Keep a trailing CR with its LF so that the line end is seen whole next time.
                qsizetype take = maxBytes;
                // With maxBytes 1 the CR is taken after all, as an empty chunk would bring the
                // caller no further.
                if (seen.at(take - 1) == '\r' && take > 1)
                    --take;
                chunk = m_socket->read(take);
            } else if (!waitForData(available)) {
                return false;
            } else {
                continue;
            }
            // A line end counts as two bytes, also when the server sent a bare LF.
            noteRead(chunk.size() + (lineEnded ? 2 : 0));
            return true;
        }
        if (!waitForData())
            return false;
    }
}

bool MailConnection::peekBuffered(QByteArray &data, qint64 moreThan, qint64 maxBytes)
{
    data.clear();
    if (!m_socket)
        return drop(QStringLiteral("Not connected"));
    if (m_socket->bytesAvailable() <= moreThan && !waitForData(moreThan))
        return false;
    // The bytes stay in the buffer, so a second call returns data from the same start unless
    // consume() came between.
    data = m_socket->peek(qMin(m_socket->bytesAvailable(), maxBytes));
    return true;
}

void MailConnection::consume(qint64 count)
{
    if (!m_socket || count <= 0)
        return;
    m_socket->skip(count);
    // Adds count as given, so it must not be more than peekBuffered() has returned.
    noteRead(count);
}

bool MailConnection::readLine(QByteArray &line)
{
    line.clear();
    bool ended = false;
    QByteArray chunk;
    while (!ended) {
        // Asks for one byte more than the limit, so that a line of exactly MaxReplyLine bytes
        // passes and a longer one shows itself after one full chunk.
        if (!readLineChunk(chunk, MaxReplyLine + 1, ended))
            return false;
        line += chunk;
        if (line.size() > MaxReplyLine)
            return drop(QStringLiteral("Server reply line too long"));
    }
    return true;
}

bool MailConnection::readExactly(qint64 count, QIODevice *sink)
{
    if (!m_socket)
        return drop(QStringLiteral("Not connected"));
    constexpr qint64 Block = 64 * 1024;
    while (count > 0) {
        if (m_socket->bytesAvailable() == 0 && !waitForData())
            return false;
        // Never asks for more than is left of count, so the start of what follows stays in the
        // socket for the next reader.
        const QByteArray data = m_socket->read(qMin(count, Block));
        // The block is already off the socket and the rest of the data is still to come, so the
        // reply cannot be picked up again and the connection is dropped.
        if (sink && sink->write(data) != data.size())
            return drop(QStringLiteral("Could not write mail file"));
        count -= data.size();
        noteRead(data.size());
    }
    return true;
}

bool MailConnection::hasUnreadData()
{
    if (!m_socket)
        return false;
    // Takes in what the system has received so far without waiting for more.
    if (m_socket->bytesAvailable() == 0 && m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->waitForReadyRead(0);
    // The state is not asked here: bytes left over from a connection the server has closed count
    // too.
    return m_socket->bytesAvailable() > 0;
}

bool MailConnection::readToClose(QIODevice *sink, qint64 maxBytes)
{
    if (!m_socket)
        return drop(QStringLiteral("Not connected"));
    constexpr qint64 Block = 64 * 1024;
    qint64 total = 0;
    QDeadlineTimer deadline(m_settings.timeoutMs);
    for (;;) {
        // Buffered data comes before the state check, so that what arrived just ahead of the close
        // is not lost.
        if (m_socket->bytesAvailable() > 0) {
            const QByteArray data = m_socket->read(Block);
            total += data.size();
            // Checked before writing, so the sink gets no byte of the block that goes over the
            // limit.
            if (total > maxBytes)
                return drop(QStringLiteral("Server reply too long"));
            if (sink && sink->write(data) != data.size())
                return drop(QStringLiteral("Could not write mail file"));
            noteRead(data.size());
            // The time-out measures silence, so each block starts it anew; the length of the whole
            // transfer is bounded by replyTooSlow().
            deadline.setRemainingTime(m_settings.timeoutMs);
            continue;
        }
        // Here the end of the connection is the expected end of the data, not a failure as in
        // waitForData().
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            return true;
        if (aborted())
            return drop(QStringLiteral("Aborted"));
        if (deadline.hasExpired() || replyTooSlow())
            return drop(QStringLiteral("Connection timed out"));
        // The result is not needed: the next round finds new data, a close or an expired deadline
        // by itself.
        m_socket->waitForReadyRead(WaitSliceMs);
    }
}
