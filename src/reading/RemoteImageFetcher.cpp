#include "reading/RemoteImageFetcher.h"

#include <QHostInfo>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

RemoteImageFetcher::RemoteImageFetcher(QObject *parent)
    : QObject(parent), m_check(&RemoteContentPolicy::isPublicAddress)
{
    m_manager.setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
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

void RemoteImageFetcher::restart()
{
    ++m_generation;
    m_queue.clear();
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
        m_queue += url;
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
    m_currentUrl = m_queue.takeFirst();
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
        fail(tr("Host not found."));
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
        fail(reply->errorString());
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
        fail(tr("The server answered %1.").arg(status));
        return;
    }
    if (takeData())
        succeed();
}

void RemoteImageFetcher::fail(const QString &reason)
{
    const QString url = m_currentUrl;
    dropReply();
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
