#pragma once

#include "store/StoreAccounts.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

class QIODevice;
class QSslError;
class QSslSocket;

// A server certificate the user trusted though no CA vouches for it, for one server.
struct CertificatePin
{
    QString host;
    quint16 port = 0;
    QByteArray fingerprint; // certificateFingerprint() of the leaf certificate
};

// The SHA-256 of the certificate's DER form, as lower-case hex.
QByteArray certificateFingerprint(const QSslCertificate &certificate);
// The fingerprint as people compare it: upper-case byte pairs separated by colons.
QString fingerprintText(const QByteArray &fingerprint);

// The certificate a handshake was refused for, when nothing but the trust in the certificate
// failed: trusting its leaf (a pin) lets the next connection to the same server through.
struct UntrustedCertificate
{
    QString host;
    quint16 port = 0;
    QList<QSslCertificate> chain; // the leaf first
    QStringList problems;         // why the certificate is not trusted, as the TLS library says

    QByteArray fingerprint() const;
};

struct ConnectionSettings
{
    QString host;
    quint16 port = 0;
    SecurityMode security = SecurityMode::Tls;
    // Trusted in addition to the system's CAs (a private CA of a test or a company).
    QList<QSslCertificate> extraCaCertificates;
    // Leaf certificates trusted for their server whatever their issuer, name or dates.
    QList<CertificatePin> pinnedCertificates;
    // Longest wait for the next bytes of a reply.
    int timeoutMs = 50000;
    // Slowest average rate a reply may arrive at: each reply must be whole within timeoutMs plus
    // its size at this rate, so that a server sending a byte now and then cannot hold a transfer
    // open for ever. 1 KB/s is far below any working link (a 10 MB message gets almost 3 hours).
    qint64 minimumBytesPerSecond = 1024;
};

// A plain decimal number of a reply ("0", "4000"), no sign, no spaces, at most max; nothing when
// the text is anything else. Sizes a server announces go through this so that sums cannot overflow.
std::optional<qint64> parseReplyNumber(const QByteArray &text, qint64 max = std::numeric_limits<qint64>::max());

// The byte stream under every protocol client: a blocking line and literal reader over a
// QSslSocket, used on the worker thread only. Every wait is cut into short slices so that an
// abort from another thread is seen within a fraction of a second. Lines and literals are never
// held longer than needed: long data goes straight to a sink.
class MailConnection
{
public:
    MailConnection();
    ~MailConnection();
    MailConnection(const MailConnection &) = delete;
    MailConnection &operator=(const MailConnection &) = delete;

    // Longest reply line the clients accept; message data is streamed and has no such limit.
    static constexpr qsizetype MaxReplyLine = 64 * 1024;

    // Connects, and for SecurityMode::Tls completes the handshake with the host name checked.
    bool open(const ConnectionSettings &settings);
    // Upgrades an open plain connection after the server agreed to STARTTLS/STLS.
    bool startTls();
    void close();
    // Closes the connection for good, with text as the error; returns false. The clients drop a
    // connection after any reply that breaks the protocol, since what the server sends next can no
    // longer be matched to a command. Every later read or write fails without touching the socket.
    bool drop(const QString &text);
    bool isOpen() const;
    bool isEncrypted() const;
    // The local address as an address literal for EHLO ("[192.0.2.1]", "[IPv6:...]").
    QByteArray localAddressLiteral() const;

    // Another thread may set this flag; every wait then ends with "Aborted".
    void setAbortFlag(const std::atomic<bool> *abort) { m_abort = abort; }
    // Called with the number of bytes each time data arrives.
    void setReadHook(std::function<void(qint64)> hook) { m_readHook = std::move(hook); }

    // Sends a command (or part of one); the reply to it is timed from here.
    bool writeAll(const QByteArray &data);
    // A reply line without its line end; fails when it is longer than MaxReplyLine.
    bool readLine(QByteArray &line);
    // Up to maxBytes of one line. lineEnded tells whether the line end was reached (it is not
    // part of chunk). Lets a caller stream lines of any length.
    bool readLineChunk(QByteArray &chunk, qsizetype maxBytes, bool &lineEnded);
    // What has arrived and is not read yet, at most maxBytes of it, after waiting until more
    // than moreThan bytes are there; nothing is taken: consume() takes what was used.
    bool peekBuffered(QByteArray &data, qint64 moreThan, qint64 maxBytes);
    void consume(qint64 count);
    // Exactly count bytes into sink (which may be null to drop them).
    bool readExactly(qint64 count, QIODevice *sink);
    // True when bytes have arrived that no reply read so far asked for. Without pipelining that
    // is the server talking out of turn.
    bool hasUnreadData();
    // Everything up to the server's close into sink; fails when more than maxBytes arrive.
    bool readToClose(QIODevice *sink, qint64 maxBytes);

    QString errorText() const { return m_errorText; }
    void setError(const QString &text) { m_errorText = text; }
    // After open() or startTls() failed only because the server's certificate is not trusted:
    // that certificate. Null otherwise; every open() starts without one.
    const UntrustedCertificate *untrustedCertificate() const
    {
        return m_untrusted ? &*m_untrusted : nullptr;
    }

    // Starts timing a reply against the time-out and the rate floor; every write does. A reply
    // asked for earlier and read only now is timed from when its reading starts.
    void startReply();

private:
    // Waits, in abortable slices, for the TLS handshake under way to finish.
    bool waitForEncryption(QDeadlineTimer deadline);
    // Waits until more than moreThan bytes are buffered.
    bool waitForData(qint64 moreThan = 0);
    // The reply under way has taken longer than its size allows at the settings' minimum rate.
    bool replyTooSlow() const;
    void noteRead(qint64 bytes);
    // The abort flag, or the data module stopping the worker's thread at exit.
    bool aborted() const;
    void configureTls();
    // During the handshake: lets it go on when every error is one a pin may overlook and the
    // leaf is pinned for this server; otherwise notes the certificate for untrustedCertificate().
    void checkSslErrors(const QList<QSslError> &errors);

    std::unique_ptr<QSslSocket> m_socket;
    ConnectionSettings m_settings;
    const std::atomic<bool> *m_abort = nullptr;
    std::function<void(qint64)> m_readHook;
    QString m_errorText;
    std::optional<UntrustedCertificate> m_untrusted;
    // The handshake's errors were overlooked for a pinned certificate.
    bool m_pinAccepted = false;
    QElapsedTimer m_replyClock;
    qint64 m_replyBytes = 0;
};
