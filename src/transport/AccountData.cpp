#include "transport/AccountData.h"

#include "shell/SysVar.h"

namespace {

quint16 portFor(int accountPort, SecurityMode mode, int plainPort, int tlsPort)
{
    if (accountPort > 0 && accountPort < 65536)
        return quint16(accountPort);
    return quint16(mode == SecurityMode::Tls ? tlsPort : plainPort);
}

} // namespace

ConnectionSettings incomingConnection(const AccountRecord &account, const Settings &settings)
{
    ConnectionSettings c;
    c.host = account.pop3.trimmed();
    c.security = account.incomingSecurity;
    if (account.serverType.compare(QLatin1String("IMAP"), Qt::CaseInsensitive) == 0)
        c.port = portFor(account.incomingPort, c.security, settings.Network_IMAP.Port, 993);
    else
        c.port = portFor(account.incomingPort, c.security, settings.Network_POP3.Port, 995);
    return c;
}

ConnectionSettings outgoingConnection(const AccountRecord &account, const Settings &settings)
{
    ConnectionSettings c;
    QString host = account.smtp.trimmed();
    int port = account.outgoingPort;
    // "host:port" in the SMTP field names the port, as it always did.
    const qsizetype colon = host.indexOf(QLatin1Char(':'));
    if (colon >= 0) {
        const int named = host.mid(colon + 1).trimmed().toInt();
        if (named > 0 && port == 0)
            port = named;
        host = host.left(colon).trimmed();
    }
    c.host = host;
    c.security = account.outgoingSecurity;
    c.port = portFor(port, c.security, settings.Network_SMTP.Port, 465);
    return c;
}
