#pragma once

#include "transport/HttpClient.h"
#include "transport/HttpCookieJar.h"
#include "transport/HttpDigest.h"
#include "transport/HttpMailListing.h"

#include <functional>

class QIODevice;

// Where an HTTPMail account logs in and how far it trusts plain http.
struct HttpMailSettings
{
    // The URL of the first PROPFIND of every login.
    QString endpoint;
    // The namespace the login request binds to the prefix h.
    QString serviceNamespace = QStringLiteral("http://korvomail.invalid/httpmail/");
    // Digest answers and cookies go over plain http only when the account opted into that.
    bool allowPlainText = false;
    // Trusted CAs and the time-out of each wait.
    ConnectionSettings connection;
};

// The HTTPMail protocol (THTTPMail): WebDAV requests to one service, logged in with Digest
// authentication and then carried by the service's cookies. Used by one thread at a time.
class HttpMailClient
{
public:
    enum class LoginResult { LoggedIn = 0, NoUserName = 1, NoPassword = 2, LoginFailed = 3 };
    enum class Step { Login = 0, Folders = 1, MailList = 2 };

    static constexpr int MaxRedirects = 5;
    static constexpr char UserAgent[] = "Outlook-Express/5.5 (MSIE 5.0; Windows 98; TmstmpExt)";

    explicit HttpMailClient(HttpMailSettings settings);

    MailConnection &connection() { return m_http.connection(); }
    void setStepHook(std::function<void(Step)> hook) { m_stepHook = std::move(hook); }

    // Every login starts from an empty cookie jar.
    LoginResult login(const QString &user, const QString &password);
    const QList<HttpMailFolder> &folders() const { return m_folders; }
    // The folder of exactly that name (case counts), or null.
    HttpMailFolder *findFolder(const QString &name);
    const HttpMailFolder *inbox() const;
    bool getMailList(const QString &folderName);
    // The raw message into sink; true only for a complete 200 answer.
    bool getMessage(const HttpMailMessage &message, QIODevice *sink);
    bool setReadFlag(const HttpMailMessage &message, bool read);
    bool moveMessage(const HttpMailMessage &message, const QString &folderName);
    bool moveToDeleted(const HttpMailMessage &message);
    // Sends text (a whole RFC 822 message) to every recipient in one envelope.
    bool sendMessage(const QByteArray &text, const QByteArray &sender, const QList<QByteArray> &recipients);

    QString errorText() const { return m_error; }
    // The status of the last answer; 0 when the last request got none.
    int lastStatus() const { return m_http.statusCode(); }
    const HttpCookieJar &cookies() const { return m_cookies; }

    // The request bodies, exactly as the service expects them.
    static QByteArray loginBody(const QString &serviceNamespace);
    static QByteArray folderListBody();
    static QByteArray messageListBody();
    static QByteArray readFlagBody(bool read);

private:
    // 207 (or another final status) once redirects and challenges are done; 0 on failure.
    int propfind(HttpUrl url, const QByteArray &depth, const QByteArray &body);
    bool begin(const HttpUrl &url, HttpMethod method);
    bool run(QIODevice *sink = nullptr);
    void keepCookies(const HttpUrl &url);
    bool fail(const QString &text);

    HttpMailSettings m_settings;
    HttpClient m_http;
    HttpCookieJar m_cookies;
    QByteArray m_user;
    QByteArray m_password;
    QList<HttpMailFolder> m_folders;
    HttpUrl m_sendUrl;
    // The folder root: folder addresses are read against it.
    HttpUrl m_folderBase;
    QString m_error;
    std::function<void(Step)> m_stepHook;
};
