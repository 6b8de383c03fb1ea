#include "transport/HttpCookieJar.h"

#include <QHostAddress>

namespace {

// RFC 6265, 5.1.4: the directory of the request path.
QString defaultPath(const HttpUrl &url)
{
    const QString path = url.path;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

bool pathMatches(const QString &requestPath, const QString &cookiePath)
{
    if (requestPath == cookiePath)
        return true;
    return requestPath.startsWith(cookiePath)
        && (cookiePath.endsWith(QLatin1Char('/')) || requestPath.at(cookiePath.size()) == QLatin1Char('/'));
}

} // namespace

bool cookieDomainMatches(const QString &host, const QString &domain)
{
    if (host.compare(domain, Qt::CaseInsensitive) == 0)
        return true;
    if (domain.isEmpty() || !host.endsWith(QLatin1Char('.') + domain, Qt::CaseInsensitive))
        return false;
    return QHostAddress(host).isNull();
}

void HttpCookieJar::store(const HttpUrl &url, const QByteArray &setCookie, const QDateTime &now)
{
    const QList<QByteArray> pieces = setCookie.split(';');
    const qsizetype equals = pieces.first().indexOf('=');
    if (equals < 0)
        return;
    Cookie cookie;
    cookie.name = pieces.first().left(equals).trimmed();
    cookie.value = pieces.first().mid(equals + 1).trimmed();
    if (cookie.name.isEmpty())
        return;
    cookie.domain = url.host.toLower();
    cookie.path = defaultPath(url);
    bool expired = false;
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        const QByteArray piece = pieces.at(i).trimmed();
        const qsizetype eq = piece.indexOf('=');
        const QByteArray name = (eq < 0 ? piece : piece.left(eq)).trimmed().toLower();
        const QByteArray value = eq < 0 ? QByteArray() : piece.mid(eq + 1).trimmed();
        if (name == "domain" && !value.isEmpty()) {
            QString domain = QString::fromLatin1(value).toLower();
            if (domain.startsWith(QLatin1Char('.')))
                domain.remove(0, 1);
            // A cookie for a domain the host is not within, or for a whole top-level domain,
            // is refused rather than narrowed: it was not meant for this host alone.
            if (!cookieDomainMatches(url.host, domain)
                || (!domain.contains(QLatin1Char('.')) && domain.compare(url.host, Qt::CaseInsensitive) != 0))
                return;
            cookie.domain = domain;
            cookie.hostOnly = false;
        } else if (name == "path" && value.startsWith('/')) {
            cookie.path = QString::fromLatin1(value);
        } else if (name == "secure") {
            cookie.secure = true;
        } else if (name == "max-age") {
            bool ok = false;
            expired = value.toLongLong(&ok) <= 0 && ok;
        } else if (name == "expires") {
            const QDateTime when = QDateTime::fromString(QString::fromLatin1(value), Qt::RFC2822Date);
            expired = when.isValid() && when < now;
        }
    }
    if (cookie.secure && !url.isHttps())
        return;
    m_cookies.removeIf([&](const Cookie &old) {
        return old.name == cookie.name && old.domain == cookie.domain && old.path == cookie.path;
    });
    if (!expired)
        m_cookies.append(cookie);
}

QByteArray HttpCookieJar::headerFor(const HttpUrl &url) const
{
    QByteArray header;
    for (const Cookie &cookie : m_cookies) {
        const bool domainOk = cookie.hostOnly ? url.host.compare(cookie.domain, Qt::CaseInsensitive) == 0
                                              : cookieDomainMatches(url.host, cookie.domain);
        if (!domainOk || !pathMatches(url.target().section(QLatin1Char('?'), 0, 0), cookie.path) || (cookie.secure && !url.isHttps()))
            continue;
        if (!header.isEmpty())
            header += "; ";
        header += cookie.name + '=' + cookie.value;
    }
    return header;
}
