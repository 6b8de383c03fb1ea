#pragma once

#include "reading/RemoteContentPolicy.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QUrl>

class QHostInfo;
class QNetworkReply;

// Fetches the remote pictures of the shown message, one at a time in the order asked for.
//
// Each host name is resolved here and the connection goes to the resolved address itself,
// so the address that was checked is the one connected to (a second lookup by the network
// stack could answer differently); redirects are followed by hand and each new address is
// checked again. No cookies, stored credentials, referrer or cache are used.
//
// A picture that failed for a reason that may pass (no answer, a dropped connection, a busy
// server) is tried again at most kMaxRetries times, each time after the pictures queued
// behind it and no sooner than the retry delay, so it never holds the others back. A
// refusal (a private address, a picture too large, a missing one) is final at once.
//
// Switching to another message calls `restart`: what is in flight is aborted, and nothing
// of the earlier message is reported after that.
class RemoteImageFetcher : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 kMaxImageBytes = qint64(5) * 1024 * 1024;
    static constexpr int kMaxImagesPerMessage = 50;
    static constexpr int kMaxRedirects = 3;
    static constexpr int kTransferTimeoutMs = 20000;
    static constexpr int kMaxRetries = 2;
    static constexpr int kRetryDelayMs = 2000;

    explicit RemoteImageFetcher(QObject *parent = nullptr);
    ~RemoteImageFetcher() override;

    // Replaces RemoteContentPolicy::isPublicAddress as the check of each destination.
    void setDestinationCheck(DestinationCheck check);
    // How long a picture may go without receiving anything (kTransferTimeoutMs by default).
    void setTransferTimeout(int milliseconds) { m_transferTimeoutMs = milliseconds; }
    // How long a failed picture waits before it is tried again (kRetryDelayMs by default).
    void setRetryDelay(int milliseconds) { m_retryDelayMs = milliseconds; }
    // The proxy of NetworkProxie; none by default.
    void setProxy(const QNetworkProxy &proxy);
    // The HTTP proxy that NetworkProxie/On, Server and Port describe; no proxy when it is
    // off or names no server.
    static QNetworkProxy proxyFromSettings(bool on, const QString &server, int port);

    // Drops the queue, aborts what is in flight and starts a new generation.
    void restart();
    // Queues pictures of the current message; addresses already asked for in this generation,
    // and any beyond kMaxImagesPerMessage, are ignored.
    void fetch(const QStringList &urls);

    bool isBusy() const { return !m_currentUrl.isEmpty(); }
    quint64 generation() const { return m_generation; }

signals:
    void imageFetched(const QString &url, const QByteArray &data);
    // The picture failed for good (after its last try).
    void imageFailed(const QString &url, const QString &reason);
    // The queue of the current generation is empty.
    void idle();

private:
    struct Pending
    {
        QString url;
        int tries = 0;
        qint64 notBefore = 0; // on m_clock
    };

    void startNext();
    void resolve(const QUrl &url);
    void onResolved(const QHostInfo &info);
    void onMetaData();
    void onReadyRead();
    // Reads what arrived; false (and the picture failed) beyond kMaxImageBytes.
    bool takeData();
    void onFinished();
    // `final` when trying again cannot help.
    void fail(const QString &reason, bool final = true);
    void succeed();
    void dropReply();

    QNetworkAccessManager m_manager;
    DestinationCheck m_check;
    quint64 m_generation = 0;
    QList<Pending> m_queue;
    QStringList m_asked;
    // The picture in hand: its address as the mail gave it, where it now points (after
    // redirects) and what arrived of it.
    QString m_currentUrl;
    int m_currentTries = 0;
    QUrl m_location;
    int m_redirects = 0;
    QByteArray m_data;
    int m_lookupId = -1;
    int m_transferTimeoutMs = kTransferTimeoutMs;
    int m_retryDelayMs = kRetryDelayMs;
    QElapsedTimer m_clock;
    QTimer m_retryTimer;
    QPointer<QNetworkReply> m_reply;
};
