#include "transport/HttpMailClient.h"

#include <QSet>

namespace {

bool isWebUrl(const HttpUrl &url)
{
    return !url.host.isEmpty()
        && (url.isHttps() || url.protocol.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0);
}

QString urlKey(const HttpUrl &url)
{
    return url.protocol.toLower() + QLatin1String("://") + url.host.toLower() + QLatin1Char(':')
        + QString::number(url.effectivePort()) + url.target();
}

// An address goes between angle brackets on an envelope line of its own.
bool safeEnvelopeAddress(const QByteArray &address)
{
    if (address.isEmpty())
        return false;
    for (const char c : address)
        if (c == '\r' || c == '\n' || c == '<' || c == '>' || c == '\0')
            return false;
    return true;
}

} // namespace

HttpMailClient::HttpMailClient(HttpMailSettings settings)
    : m_settings(std::move(settings))
    , m_http(m_settings.connection)
{
}

QByteArray HttpMailClient::loginBody(const QString &serviceNamespace)
{
    return "<?xml version=\"1.0\"?>\r\n<D:propfind xmlns:D=\"DAV:\" xmlns:h=\"" + serviceNamespace.toUtf8()
        + "\" xmlns:hm=\"urn:schemas:httpmail:\">\r\n\t<D:prop>\r\n\t\t<h:adbar/>\r\n\t\t<hm:contacts/>\r\n"
          "\t\t<hm:inbox/>\r\n\t\t<hm:outbox/>\r\n\t\t<hm:sendmsg/>\r\n\t\t<hm:sentitems/>\r\n"
          "\t\t<hm:deleteditems/>\r\n\t\t<hm:drafts/>\r\n\t\t<hm:msgfolderroot/>\r\n\t\t<h:sig/>\r\n"
          "\t</D:prop>\r\n</D:propfind>";
}

QByteArray HttpMailClient::folderListBody()
{
    return "<?xml version=\"1.0\"?>\r\n<D:propfind xmlns:D=\"DAV:\" xmlns:hm=\"urn:schemas:httpmail:\">\r\n"
           "\t<D:prop>\r\n\t\t<D:isfolder/>\r\n\t\t<D:displayname/>\r\n\t\t<hm:special/>\r\n\t\t<D:hassubs/>\r\n"
           "\t\t<D:nosubs/>\r\n\t\t<hm:unreadcount/>\r\n\t\t<D:visiblecount/>\r\n\t</D:prop>\r\n</D:propfind>";
}

QByteArray HttpMailClient::messageListBody()
{
    return "<?xml version=\"1.0\"?>\r\n<D:propfind xmlns:D=\"DAV:\" xmlns:hm=\"urn:schemas:httpmail:\" "
           "xmlns:m=\"urn:schemas:mailheader:\">\r\n    <D:prop>\r\n        <D:isfolder/>\r\n"
           "        <hm:read/>\r\n        <m:hasattachment/>\r\n        <m:to/>\r\n        <m:from/>\r\n"
           "        <h:fromaddr/>\r\n        <m:subject/>\r\n        <m:date/>\r\n"
           "        <D:getcontentlength/>\r\n    </D:prop>\r\n</D:propfind>";
}

QByteArray HttpMailClient::readFlagBody(bool read)
{
    return QByteArray("<?xml version=\"1.0\"?>\r\n<D:propertyupdate xmlns:D=\"DAV:\" "
                      "xmlns:hm=\"urn:schemas:httpmail:\">\r\n<D:set>\r\n  <D:prop>\r\n    <hm:read>")
        + (read ? "1" : "0") + "</hm:read>\r\n  </D:prop>\r\n</D:set>\r\n</D:propertyupdate>";
}

bool HttpMailClient::fail(const QString &text)
{
    m_error = text;
    return false;
}

bool HttpMailClient::begin(const HttpUrl &url, HttpMethod method)
{
    if (!isWebUrl(url))
        return fail(QStringLiteral("Bad URL from the HTTPMail server"));
    m_http.setUrl(url);
    m_http.setMethod(method);
    return true;
}

bool HttpMailClient::run(QIODevice *sink)
{
    const QByteArray cookie = m_cookies.headerFor(m_http.url());
    if (!cookie.isEmpty())
        m_http.addHeader("Cookie", cookie);
    const HttpUrl url = m_http.url();
    if (!m_http.execute(sink))
        return fail(m_http.errorText());
    keepCookies(url);
    return true;
}

void HttpMailClient::keepCookies(const HttpUrl &url)
{
    for (const QByteArray &value : m_http.response().headers.values("Set-Cookie"))
        m_cookies.store(url, value);
}

int HttpMailClient::propfind(HttpUrl url, const QByteArray &depth, const QByteArray &body)
{
    std::optional<DigestChallenge> challenge;
    int unauthorized = 0;
    int redirects = 0;
    QSet<QString> visited{urlKey(url)};
    for (;;) {
        if (!begin(url, HttpMethod::Propfind))
            return 0;
        m_http.setBody(body);
        m_http.addHeader("Depth", depth);
        m_http.addHeader("Content-Type", "text/xml");
        m_http.addHeader("Brief", "t");
        m_http.addHeader("User-Agent", UserAgent);
        m_http.addHeader("Host", "");
        m_http.addHeader("Content-Length", QByteArray::number(body.size()));
        m_http.addHeader("Connection", "Keep-Alive");
        if (challenge) {
            const DigestCredentials credentials{m_user, m_password, "PROPFIND", url.target().toUtf8(),
                                                newClientNonce(), 1};
            m_http.setAuthorization(digestAuthorization(*challenge, credentials));
        }
        if (!run())
            return 0;
        const int status = m_http.statusCode();
        if (status == 401) {
            if (++unauthorized >= 3)
                return fail(QStringLiteral("The HTTPMail server refused the user name or password")), 401;
            challenge.reset();
            for (const QByteArray &value : m_http.response().headers.values("WWW-Authenticate")) {
                DigestChallenge offered;
                if (offered.parse(value)) {
                    challenge = offered;
                    break;
                }
            }
            if (!challenge)
                return fail(QStringLiteral("The HTTPMail server offers no Digest authentication")), 401;
            if (!url.isHttps() && !m_settings.allowPlainText)
                return fail(QStringLiteral("The HTTPMail server asks for the password over plain http; "
                                           "the account does not allow plain text")),
                       401;
            continue;
        }
        unauthorized = 0;
        if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) {
            const HttpUrl next = resolveHttpUrl(url, QString::fromUtf8(m_http.response().headers.value("Location")));
            if (!isWebUrl(next))
                return fail(QStringLiteral("Bad redirect from the HTTPMail server")), 0;
            if (++redirects > MaxRedirects)
                return fail(QStringLiteral("Too many redirects from the HTTPMail server")), 0;
            if (visited.contains(urlKey(next)))
                return fail(QStringLiteral("The HTTPMail server redirects in a loop")), 0;
            if (url.isHttps() && !next.isHttps() && !m_settings.allowPlainText)
                return fail(QStringLiteral("The HTTPMail server redirects to plain http")), 0;
            // A digest answer is made for one server; another one starts without it.
            if (!next.sameServer(url))
                challenge.reset();
            visited.insert(urlKey(next));
            url = next;
            continue;
        }
        if (status != 207)
            fail(QStringLiteral("HTTPMail server answered %1 %2")
                     .arg(status)
                     .arg(QString::fromUtf8(m_http.response().reason)));
        return status;
    }
}

HttpMailClient::LoginResult HttpMailClient::login(const QString &user, const QString &password)
{
    if (user.isEmpty())
        return fail(QStringLiteral("No user name")), LoginResult::NoUserName;
    if (password.isEmpty())
        return fail(QStringLiteral("No password")), LoginResult::NoPassword;
    m_user = user.toUtf8();
    m_password = password.toUtf8();
    m_cookies.clear();
    m_folders.clear();
    m_sendUrl = {};
    m_error.clear();

    if (m_stepHook)
        m_stepHook(Step::Login);
    const HttpUrl endpoint = parseHttpUrl(m_settings.endpoint);
    if (propfind(endpoint, "0", loginBody(m_settings.serviceNamespace)) != 207)
        return LoginResult::LoginFailed;
    HttpMailLoginInfo info;
    if (!parseHttpMailLogin(m_http.response().body, info, m_error))
        return LoginResult::LoginFailed;
    if (info.folderRoot.isEmpty())
        return fail(QStringLiteral("The HTTPMail server named no folder root")), LoginResult::LoginFailed;
    m_sendUrl = resolveHttpUrl(m_http.url(), info.sendUrl);
    const HttpUrl root = resolveHttpUrl(m_http.url(), info.folderRoot);

    if (m_stepHook)
        m_stepHook(Step::Folders);
    if (propfind(root, "1, noroot", folderListBody()) != 207)
        return LoginResult::LoginFailed;
    QList<HttpMailFolder> folders;
    if (!parseHttpMailFolders(m_http.response().body, folders, m_error))
        return LoginResult::LoginFailed;
    m_folders = folders;
    m_folderBase = root;
    return LoginResult::LoggedIn;
}

HttpMailFolder *HttpMailClient::findFolder(const QString &name)
{
    for (HttpMailFolder &folder : m_folders)
        if (folder.name == name)
            return &folder;
    return nullptr;
}

const HttpMailFolder *HttpMailClient::inbox() const
{
    for (const HttpMailFolder &folder : m_folders)
        if (folder.special == QLatin1String("inbox"))
            return &folder;
    return nullptr;
}

bool HttpMailClient::getMailList(const QString &folderName)
{
    HttpMailFolder *folder = findFolder(folderName);
    if (!folder)
        return fail(QStringLiteral("No folder %1 on the HTTPMail server").arg(folderName));
    if (m_stepHook)
        m_stepHook(Step::MailList);
    const HttpUrl url = resolveHttpUrl(m_folderBase, folder->href);
    if (propfind(url, "1, noroot", messageListBody()) != 207)
        return false;
    QList<HttpMailMessage> messages;
    if (!parseHttpMailMessages(m_http.response().body, QDateTime::currentDateTime(), messages, m_error))
        return false;
    for (HttpMailMessage &message : messages)
        message.href = resolveHttpUrl(url, message.href).absoluteUrl();
    folder->messages = messages;
    return true;
}

bool HttpMailClient::getMessage(const HttpMailMessage &message, QIODevice *sink)
{
    if (!begin(parseHttpUrl(message.href), HttpMethod::Get))
        return false;
    m_http.addHeader("Accept", "message/rfc822, */*");
    m_http.addHeader("Translate", "f");
    m_http.addHeader("User-Agent", UserAgent);
    m_http.addHeader("Host", "");
    m_http.addHeader("Connection", "Keep-Alive");
    if (!run(sink))
        return false;
    if (m_http.statusCode() != 200)
        return fail(QStringLiteral("HTTPMail server answered %1 to the message download").arg(m_http.statusCode()));
    return true;
}

bool HttpMailClient::setReadFlag(const HttpMailMessage &message, bool read)
{
    if (!begin(parseHttpUrl(message.href), HttpMethod::Proppatch))
        return false;
    const QByteArray body = readFlagBody(read);
    m_http.setBody(body);
    m_http.addHeader("Depth", "1, noroot");
    m_http.addHeader("Content-Type", "text/xml");
    m_http.addHeader("User-Agent", UserAgent);
    m_http.addHeader("Host", "");
    m_http.addHeader("Content-Length", QByteArray::number(body.size()));
    m_http.addHeader("Connection", "Keep-Alive");
    if (!run())
        return false;
    const int status = m_http.statusCode();
    if (status < 200 || status >= 300)
        return fail(QStringLiteral("HTTPMail server answered %1 to the read mark").arg(status));
    return true;
}

bool HttpMailClient::moveMessage(const HttpMailMessage &message, const QString &folderName)
{
    const HttpMailFolder *folder = findFolder(folderName);
    if (!folder)
        return fail(QStringLiteral("No folder %1 on the HTTPMail server").arg(folderName));
    const HttpUrl source = parseHttpUrl(message.href);
    if (source.document.isEmpty())
        return fail(QStringLiteral("Bad message address from the HTTPMail server"));
    HttpUrl target = resolveHttpUrl(m_folderBase, folder->href);
    if (!target.document.isEmpty())
        target = parseHttpUrl(target.absoluteUrl() + QLatin1Char('/'));
    target.document = source.document;
    if (!begin(source, HttpMethod::Move))
        return false;
    m_http.addHeader("Destination", target.absoluteUrl().toUtf8());
    m_http.addHeader("Allow-Rename", "t");
    m_http.addHeader("User-Agent", UserAgent);
    m_http.addHeader("Host", "");
    m_http.addHeader("Content-Length", "0");
    m_http.addHeader("Connection", "Keep-Alive");
    if (!run())
        return false;
    const int status = m_http.statusCode();
    if (status < 200 || status >= 300)
        return fail(QStringLiteral("HTTPMail server answered %1 to the move").arg(status));
    return true;
}

bool HttpMailClient::moveToDeleted(const HttpMailMessage &message)
{
    for (const HttpMailFolder &folder : std::as_const(m_folders))
        if (folder.special == QLatin1String("deleteditems"))
            return moveMessage(message, folder.name);
    return fail(QStringLiteral("No deleted items folder on the HTTPMail server"));
}

bool HttpMailClient::sendMessage(const QByteArray &text, const QByteArray &sender, const QList<QByteArray> &recipients)
{
    if (m_sendUrl.host.isEmpty())
        return fail(QStringLiteral("The HTTPMail server named no address for sending"));
    if (recipients.isEmpty())
        return fail(QStringLiteral("No recipient"));
    QByteArray envelope = "MAIL FROM:<" + sender + ">\r\n";
    for (const QByteArray &recipient : recipients) {
        if (!safeEnvelopeAddress(recipient))
            return fail(QStringLiteral("Bad recipient address"));
        envelope += "RCPT TO:<" + recipient + ">\r\n";
    }
    if (!safeEnvelopeAddress(sender))
        return fail(QStringLiteral("Bad sender address"));
    if (!begin(m_sendUrl, HttpMethod::Post))
        return false;
    m_http.setBody(envelope + "\r\n" + text);
    m_http.addHeader("Depth", "1, noroot");
    m_http.addHeader("Content-Type", "message/rfc821");
    m_http.addHeader("Brief", "t");
    m_http.addHeader("User-Agent", UserAgent);
    m_http.addHeader("Host", "");
    m_http.addHeader("Connection", "Keep-Alive");
    // No "Expect: 100-continue": the body goes with the request, and the final answer decides.
    if (!run())
        return false;
    const int status = m_http.statusCode();
    if (status < 200 || status >= 300)
        return fail(QStringLiteral("HTTPMail server answered %1 %2 to the message")
                        .arg(status)
                        .arg(QString::fromUtf8(m_http.response().reason)));
    return true;
}
