#include "transport/HttpUrl.h"

namespace {

void splitPath(const QString &rest, HttpUrl &url)
{
    const qsizetype slash = rest.lastIndexOf(QLatin1Char('/'));
    url.path = rest.left(slash + 1);
    url.document = rest.mid(slash + 1);
}

} // namespace

QString HttpUrl::absoluteUrl() const
{
    const QString port = this->port > 0 ? QLatin1Char(':') + QString::number(this->port) : QString();
    return protocol + QLatin1String("://") + host + port + path + document;
}

bool HttpUrl::sameServer(const HttpUrl &other) const
{
    return host.compare(other.host, Qt::CaseInsensitive) == 0 && effectivePort() == other.effectivePort()
        && isHttps() == other.isHttps();
}

HttpUrl parseHttpUrl(const QString &input)
{
    HttpUrl url;
    QString text = input;
    text.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const qsizetype schemeEnd = text.indexOf(QLatin1String("://"));
    if (schemeEnd < 0) {
        splitPath(text, url);
    } else {
        url.protocol = text.left(schemeEnd);
        QString rest = text.mid(schemeEnd + 3);
        const qsizetype slash = rest.indexOf(QLatin1Char('/'));
        const QString hostPort = slash < 0 ? rest : rest.left(slash);
        rest = slash < 0 ? QString() : rest.mid(slash + 1);
        const qsizetype colon = hostPort.indexOf(QLatin1Char(':'));
        url.host = colon < 0 ? hostPort : hostPort.left(colon);
        if (colon >= 0) {
            bool ok = false;
            const int port = hostPort.mid(colon + 1).toInt(&ok);
            url.port = ok && port > 0 && port < 65536 ? port : 0;
        }
        splitPath(rest, url);
    }
    if (!url.path.startsWith(QLatin1Char('/')))
        url.path.prepend(QLatin1Char('/'));
    const qsizetype hash = url.document.indexOf(QLatin1Char('#'));
    if (hash >= 0)
        url.document.truncate(hash);
    return url;
}

HttpUrl resolveHttpUrl(const HttpUrl &base, const QString &reference)
{
    if (reference.contains(QLatin1String("://")))
        return parseHttpUrl(reference);
    HttpUrl url = parseHttpUrl(reference.startsWith(QLatin1Char('/')) ? reference : base.path + reference);
    url.protocol = base.protocol;
    url.host = base.host;
    url.port = base.port;
    return url;
}
