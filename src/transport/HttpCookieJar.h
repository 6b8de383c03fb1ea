#pragma once

#include "transport/HttpUrl.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>

// The cookies of one HTTPMail login, kept and sent back under RFC 6265: a cookie goes only to
// the host that set it or, with a Domain attribute, to hosts within that domain; only to paths
// under its path; and a Secure cookie only over https.
class HttpCookieJar
{
public:
    struct Cookie
    {
        QByteArray name;
        QByteArray value;
        QString domain;
        // Set without a Domain attribute: sent back to that exact host only.
        bool hostOnly = true;
        QString path;
        bool secure = false;
    };

    void clear() { m_cookies.clear(); }
    // One Set-Cookie value from a reply to url; a cookie for a domain that url's host is not
    // within, or a Secure cookie over plain http, is not taken.
    void store(const HttpUrl &url, const QByteArray &setCookie, const QDateTime &now = QDateTime::currentDateTimeUtc());
    // The Cookie header value for a request to url; empty when no cookie is due there.
    QByteArray headerFor(const HttpUrl &url) const;
    const QList<Cookie> &cookies() const { return m_cookies; }

private:
    QList<Cookie> m_cookies;
};

// RFC 6265, 5.1.3: host is domain, or ends with "." + domain and is a name, not an address.
bool cookieDomainMatches(const QString &host, const QString &domain);
