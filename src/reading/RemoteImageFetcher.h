#pragma once

#include "reading/RemoteContentPolicy.h"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

class QHostInfo;
class QNetworkReply;

// Fetches the remote pictures of the shown message, one at a time in the order asked for.
//
// Each host name is resolved here and the connection goes to the resolved address itself,
// so the address that was checked is the one connected to (a second lookup by the network
// stack could answer differently); redirects are followed by hand and each new address is
// checked again. No cookies, stored credentials, referrer or cache are used. A failed
// picture is not tried again.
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

    explicit RemoteImageFetcher(QObject *parent = nullptr);
    ~RemoteImageFetcher() override;

    // Replaces RemoteContentPolicy::isPublicAddress as the check of each destination.
    void setDestinationCheck(DestinationCheck check);
    // How long a picture may go without receiving anything (kTransferTimeoutMs by default).
    void setTransferTimeout(int milliseconds) { m_transferTimeoutMs = milliseconds; }
    // The proxy of NetworkProxie; none by default.
    void setProxy(const QNetworkProxy &proxy);

    // Drops the queue, aborts what is in flight and starts a new generation.
    void restart();
    // Queues pictures of the current message; addresses already asked for in this generation,
    // and any beyond kMaxImagesPerMessage, are ignored.
    void fetch(const QStringList &urls);

    bool isBusy() const { return !m_currentUrl.isEmpty(); }
    quint64 generation() const { return m_generation; }

signals:
    void imageFetched(const QString &url, const QByteArray &data);
    void imageFailed(const QString &url, const QString &reason);
    // The queue of the current generation is empty.
    void idle();

private:
    void startNext();
    void resolve(const QUrl &url);
    void onResolved(const QHostInfo &info);
    void onMetaData();
    void onReadyRead();
    // Reads what arrived; false (and the picture failed) beyond kMaxImageBytes.
    bool takeData();
    void onFinished();
    void fail(const QString &reason);
    void succeed();
    void dropReply();

    QNetworkAccessManager m_manager;
    DestinationCheck m_check;
    quint64 m_generation = 0;
    QStringList m_queue;
    QStringList m_asked;
    // The picture in hand: its address as the mail gave it, where it now points (after
    // redirects) and what arrived of it.
    QString m_currentUrl;
    QUrl m_location;
    int m_redirects = 0;
    QByteArray m_data;
    int m_lookupId = -1;
    int m_transferTimeoutMs = kTransferTimeoutMs;
    QPointer<QNetworkReply> m_reply;
};
