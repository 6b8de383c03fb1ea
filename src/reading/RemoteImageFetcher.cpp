#include "reading/RemoteImageFetcher.h"

#include <QHostInfo>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace {

// A failure that may pass when the picture is asked for again: no answer in time, a
// connection that broke, or a server that says it is busy.
bool isPassingFailure(QNetworkReply::NetworkError error, int status)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError: // the transfer time-out ends a reply this way
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::UnknownNetworkError:
        return true;
    default:
        break;
    }
    return status == 408 || status == 429 || (status >= 500 && status <= 599);
}

} // namespace

RemoteImageFetcher::RemoteImageFetcher(QObject *parent)
    : QObject(parent), m_check(&RemoteContentPolicy::isPublicAddress)
{
    m_manager.setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    m_clock.start();
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, [this] {
        if (!isBusy())
            startNext();
    });
}

RemoteImageFetcher::~RemoteImageFetcher()
{
    restart();
}

void RemoteImageFetcher::setDestinationCheck(DestinationCheck check)
{
    m_check = std::move(check);
}

void RemoteImageFetcher::setProxy(const QNetworkProxy &proxy)
{
    m_manager.setProxy(proxy);
}

QNetworkProxy RemoteImageFetcher::proxyFromSettings(bool on, const QString &server, int port)
{
    if (!on || server.trimmed().isEmpty() || port <= 0 || port > 65535)
        return QNetworkProxy(QNetworkProxy::NoProxy);
    return QNetworkProxy(QNetworkProxy::HttpProxy, server.trimmed(), quint16(port));
}

void RemoteImageFetcher::restart()
{
    ++m_generation;
    m_queue.clear();
    m_retryTimer.stop();
    m_asked.clear();
    if (m_lookupId >= 0)
        QHostInfo::abortHostLookup(m_lookupId);
    m_lookupId = -1;
    dropReply();
    m_currentUrl.clear();
    m_data.clear();
}

void RemoteImageFetcher::fetch(const QStringList &urls)
{
    for (const QString &url : urls) {
        if (m_asked.contains(url) || m_asked.size() >= kMaxImagesPerMessage)
            continue;
        m_asked += url;
        m_queue += Pending{url, 0, 0};
    }
    if (!isBusy())
        startNext();
}

void RemoteImageFetcher::startNext()
{
    m_currentUrl.clear();
    if (m_queue.isEmpty()) {
        emit idle();
        return;
    }
    // The first picture whose time has come; a retry waits for its delay, the rest do not.
    const qint64 now = m_clock.elapsed();
    qsizetype next = -1;
    qint64 soonest = std::numeric_limits<qint64>::max();
    for (qsizetype i = 0; i < m_queue.size() && next < 0; ++i) {
        if (m_queue.at(i).notBefore <= now)
            next = i;
        soonest = std::min(soonest, m_queue.at(i).notBefore);
    }
    if (next < 0) {
        m_retryTimer.start(int(std::min<qint64>(soonest - now, std::numeric_limits<int>::max())));
        return;
    }
    const Pending pending = m_queue.takeAt(next);
    m_currentUrl = pending.url;
    m_currentTries = pending.tries + 1;
    m_redirects = 0;
    m_data.clear();
    resolve(QUrl(m_currentUrl, QUrl::StrictMode));
}

void RemoteImageFetcher::resolve(const QUrl &url)
{
    if (!RemoteContentPolicy::isFetchableUrl(url)) {
        fail(tr("Not an http or https address."));
        return;
    }
    m_location = url;
    const quint64 generation = m_generation;
    // The answer may come at once (an address literal): it is handled from the event loop so
    // that fail() and succeed() never run inside fetch().
    m_lookupId = QHostInfo::lookupHost(url.host(), this, [this, generation](const QHostInfo &info) {
        if (generation != m_generation)
            return;
        m_lookupId = -1;
        QTimer::singleShot(0, this, [this, generation, info] {
            if (generation == m_generation)
                onResolved(info);
        });
    });
}

void RemoteImageFetcher::onResolved(const QHostInfo &info)
{
    if (info.error() != QHostInfo::NoError) {
        fail(tr("Host not found."), info.error() == QHostInfo::HostNotFound);
        return;
    }
    QHostAddress target;
    for (const QHostAddress &address : info.addresses()) {
        if (m_check(address)) {
            target = address;
            break;
        }
    }
    if (target.isNull()) {
        fail(tr("The address of this server is not on the internet."));
        return;
    }
    QUrl direct = m_location;
    direct.setHost(target.toString());
    QNetworkRequest request(direct);
    request.setRawHeader("Host", m_location.authority(QUrl::FullyEncoded).toLatin1());
    request.setPeerVerifyName(m_location.host());
    // One connection per picture: a kept-alive connection to the same address could carry the
    // next picture of another host name under the first one's TLS session.
    request.setRawHeader("Connection", "close");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setTransferTimeout(m_transferTimeoutMs);
    m_data.clear();
    m_reply = m_manager.get(request);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &RemoteImageFetcher::onMetaData);
    connect(m_reply, &QIODevice::readyRead, this, &RemoteImageFetcher::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &RemoteImageFetcher::onFinished);
}

void RemoteImageFetcher::onMetaData()
{
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > kMaxImageBytes)
        fail(tr("The picture is too large."));
}

void RemoteImageFetcher::onReadyRead()
{
    takeData();
}

bool RemoteImageFetcher::takeData()
{
    m_data += m_reply->read(kMaxImageBytes + 1 - m_data.size());
    if (m_data.size() <= kMaxImageBytes)
        return true;
    fail(tr("The picture is too large."));
    return false;
}

void RemoteImageFetcher::onFinished()
{
    QNetworkReply *reply = m_reply;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError && (status < 300 || status >= 400)) {
        fail(reply->errorString(), !isPassingFailure(reply->error(), status));
        return;
    }
    if (status >= 300 && status < 400) {
        const QByteArray location = reply->rawHeader("Location");
        if (location.isEmpty()) {
            fail(tr("The server answered %1.").arg(status));
            return;
        }
        const QUrl next = m_location.resolved(QUrl::fromEncoded(location, QUrl::StrictMode));
        dropReply();
        if (++m_redirects > kMaxRedirects) {
            fail(tr("Too many redirections."));
            return;
        }
        resolve(next);
        return;
    }
    if (status < 200 || status >= 300) {
        fail(tr("The server answered %1.").arg(status), !isPassingFailure(QNetworkReply::NoError, status));
        return;
    }
    if (takeData())
        succeed();
}

void RemoteImageFetcher::fail(const QString &reason, bool final)
{
    const QString url = m_currentUrl;
    dropReply();
    if (!final && m_currentTries <= kMaxRetries) {
        m_queue += Pending{url, m_currentTries, m_clock.elapsed() + m_retryDelayMs};
        startNext();
        return;
    }
    const quint64 generation = m_generation;
    emit imageFailed(url, reason);
    if (generation == m_generation)
        startNext();
}

void RemoteImageFetcher::succeed()
{
    const QString url = m_currentUrl;
    const QByteArray data = m_data;
    dropReply();
    m_data.clear();
    const quint64 generation = m_generation;
    emit imageFetched(url, data);
    if (generation == m_generation)
        startNext();
}

void RemoteImageFetcher::dropReply()
{
    if (!m_reply)
        return;
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
}
