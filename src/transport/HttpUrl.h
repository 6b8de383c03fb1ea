#pragma once

#include <QString>

// A URL split the way the HTTP client addresses a server: the request target is path plus
// document; the port is 0 when the URL names none (the scheme's default is used then).
struct HttpUrl
{
    QString protocol;
    QString host;
    int port = 0;
    // Begins and ends with "/".
    QString path;
    // After the last "/", without any "#" fragment.
    QString document;

    QString target() const { return path + document; }
    QString fullUrl() const { return protocol + QLatin1String("://") + host + path + document; }
    // The full URL with the port when one is named, for addresses sent back to the server.
    QString absoluteUrl() const;
    bool isHttps() const { return protocol.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0; }
    // The port a connection goes to: the named one, else 443 for https and 80 otherwise.
    int effectivePort() const { return port > 0 ? port : (isHttps() ? 443 : 80); }
    bool sameServer(const HttpUrl &other) const;
};

HttpUrl parseHttpUrl(const QString &text);

// A Location value read against the URL it answered: absolute, absolute path or relative.
HttpUrl resolveHttpUrl(const HttpUrl &base, const QString &reference);
