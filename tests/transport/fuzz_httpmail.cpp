// Feeds the readers of what an HTTP or HTTPMail server sends: the multistatus answers, the
// Digest challenge, Set-Cookie values, Location URLs and listing dates. The first byte picks
// the reader; the rest is the server's text.
#include "transport/HttpCookieJar.h"
#include "transport/HttpDigest.h"
#include "transport/HttpMailListing.h"
#include "transport/HttpUrl.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray text(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    const QDateTime now(QDate(2026, 1, 1), QTime(12, 0));
    QString error;
    switch (data[0] % 7) {
    case 0: {
        HttpMailLoginInfo info;
        parseHttpMailLogin(text, info, error);
        break;
    }
    case 1: {
        QList<HttpMailFolder> folders;
        parseHttpMailFolders(text, folders, error);
        break;
    }
    case 2: {
        QList<HttpMailMessage> messages;
        parseHttpMailMessages(text, now, messages, error);
        break;
    }
    case 3: {
        DigestChallenge challenge;
        if (challenge.parse(text))
            digestAuthorization(challenge, {"u", "p", "GET", "/", "0a4f113b", 1});
        break;
    }
    case 4: {
        HttpCookieJar jar;
        const HttpUrl url = parseHttpUrl(QStringLiteral("https://mail.example.com/a/b"));
        jar.store(url, text, now);
        jar.headerFor(url);
        break;
    }
    case 5: {
        const HttpUrl base = parseHttpUrl(QStringLiteral("http://h:8080/a/b"));
        const HttpUrl url = resolveHttpUrl(base, QString::fromUtf8(text));
        url.absoluteUrl();
        url.sameServer(base);
        break;
    }
    default:
        parseHttpMailDate(QString::fromUtf8(text), now);
        break;
    }
    return 0;
}
