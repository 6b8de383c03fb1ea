#include "transport/AccountServerCheck.h"

#include "shell/SysVar.h"
#include "transport/ImapClient.h"
#include "transport/Pop3Client.h"
#include "transport/SmtpClient.h"

#include <QRegularExpression>

namespace {

// A test must not hold the user for the run's long reply wait.
constexpr int CheckTimeoutMs = 15000;

bool serverRefused(const QString &text)
{
    static const QRegularExpression refusal(QStringLiteral("^(-ERR|NO\\b|BAD\\b|\\S+ (NO|BAD)\\b|5\\d\\d\\b)"));
    return refusal.match(text).hasMatch();
}

ServerCheckResult serverCheckFailed(const QString &what, const QString &errorText, const ConnectionSettings &c,
                                    const MailConnection &connection)
{
    ServerCheckResult result{true, false, what + QLatin1String(": ") + describeServerFailure(errorText, c.host, c.port), {}};
    if (const UntrustedCertificate *certificate = connection.untrustedCertificate()) {
        result.untrusted = *certificate;
        result.text += QStringLiteral("; SHA-256 fingerprint %1").arg(fingerprintText(certificate->fingerprint()));
    }
    return result;
}

ServerCheckResult checkIncoming(const AccountRecord &account, ConnectionSettings c, const QString &password,
                                const std::atomic<bool> *abort)
{
    const QString what = QStringLiteral("Incoming mail server");
    if (c.host.isEmpty())
        return {true, false, what + QLatin1String(": the server name is missing")};
    if (account.serverType == QLatin1String("IMAP")) {
        ImapClient client(c);
        client.connection().setAbortFlag(abort);
        if (!client.login(account.pop3Account, password))
            return serverCheckFailed(what, client.errorText(), c, client.connection());
        client.logout();
    } else {
        Pop3Client client(c);
        client.connection().setAbortFlag(abort);
        if (!client.open(account.pop3Account, password))
            return serverCheckFailed(what, client.errorText(), c, client.connection());
        client.quit();
    }
    return {true, true, what + QLatin1String(": connected and logged in")};
}

ServerCheckResult checkOutgoing(const AccountRecord &account, const ConnectionSettings &c,
                                const std::atomic<bool> *abort)
{
    const QString what = QStringLiteral("Outgoing mail server");
    if (c.host.isEmpty())
        return {true, false, what + QLatin1String(": the server name is missing")};
    SmtpClient client(c);
    client.connection().setAbortFlag(abort);
    const QString user = account.smtpAuthentication ? account.smtpUsername : QString();
    if (!client.login(user, account.smtpAuthentication ? account.smtpPassword : QString()))
        return serverCheckFailed(what, client.lastReply(), c, client.connection());
    const bool authOffered = !client.authMechanisms().isEmpty();
    client.quit();
    if (account.smtpAuthentication && !authOffered)
        return {true, false, what + QLatin1String(": the server offers no login, though the account asks for one")};
    return {true, true, what + (account.smtpAuthentication ? QLatin1String(": connected and logged in")
                                                           : QLatin1String(": connected"))};
}

} // namespace

QString describeServerFailure(const QString &errorText, const QString &host, quint16 port)
{
    const QString text = errorText.trimmed();
    if (text == QLatin1String("Aborted"))
        return QStringLiteral("aborted");
    if (text.contains(QLatin1String("Host not found"), Qt::CaseInsensitive))
        return QStringLiteral("the server name \"%1\" was not found").arg(host);
    if (text.contains(QLatin1String("refused"), Qt::CaseInsensitive)
        && text.contains(QLatin1String("Connection"), Qt::CaseInsensitive))
        return QStringLiteral("the server \"%1\" refused the connection on port %2").arg(host).arg(port);
    if (text.contains(QLatin1String("timed out"), Qt::CaseInsensitive))
        return QStringLiteral("the server \"%1\" did not answer in time (port %2)").arg(host).arg(port);
    if (text.startsWith(QLatin1String("TLS handshake failed"))) {
        const QString detail = text.mid(text.indexOf(QLatin1Char(':')) + 1).trimmed();
        if (detail.contains(QLatin1String("certificate"), Qt::CaseInsensitive))
            return QStringLiteral("the certificate of \"%1\" is not trusted (%2)").arg(host, detail);
        return QStringLiteral("the secure connection to \"%1\" failed (%2)").arg(host, detail);
    }
    if (text.contains(QLatin1String("STARTTLS")))
        return QStringLiteral("the server \"%1\" offers no STARTTLS, so the password would go unprotected").arg(host);
    if (serverRefused(text))
        return QStringLiteral("the server refused the login (%1)").arg(text);
    if (text.isEmpty())
        return QStringLiteral("the server \"%1\" closed the connection").arg(host);
    return text;
}

AccountServerCheck checkAccountServers(const AccountRecord &account, const Settings &settings,
                                       const QList<QSslCertificate> &extraCa, const std::atomic<bool> *abort,
                                       const QList<CertificatePin> &pins)
{
    AccountServerCheck check;
    // The HTTPMail service has its own login and no outgoing server of the account's.
    if (account.serverType == QLatin1String("Hotmail"))
        return check;
    ConnectionSettings incoming = incomingConnection(account, settings);
    incoming.extraCaCertificates = extraCa;
    incoming.pinnedCertificates = pins;
    incoming.timeoutMs = CheckTimeoutMs;
    check.incoming = checkIncoming(account, incoming, account.pop3Password, abort);
    if (abort && *abort)
        return check;
    ConnectionSettings outgoing = outgoingConnection(account, settings);
    outgoing.extraCaCertificates = extraCa;
    outgoing.pinnedCertificates = pins;
    outgoing.timeoutMs = CheckTimeoutMs;
    check.outgoing = checkOutgoing(account, outgoing, abort);
    return check;
}
