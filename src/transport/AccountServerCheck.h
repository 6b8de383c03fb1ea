#pragma once

#include "transport/AccountData.h"

#include <QList>
#include <QSslCertificate>
#include <QString>

#include <atomic>
#include <optional>

struct Settings;

// The "Test settings" of the account windows: connect and log in to the incoming and the
// outgoing server as a run would, and say in plain words what failed. Blocking; run it on a
// thread of its own, never on the window's.

struct ServerCheckResult
{
    bool tested = false;  // false: nothing to test (no server of that kind)
    bool ok = false;
    QString text;         // what happened, for the user
    // The server's certificate, when the check failed only because it is not trusted.
    std::optional<UntrustedCertificate> untrusted;
};

struct AccountServerCheck
{
    ServerCheckResult incoming;
    ServerCheckResult outgoing;
};

// What a client's error text means for the user: a refusal of the server's own (an -ERR,
// NO or 5xx reply) during the check is the server refusing the login.
QString describeServerFailure(const QString &errorText, const QString &host, quint16 port);

// Checks both servers of the account. `extraCa` is trusted beside the system's CAs, `pins` are
// the certificates the user trusted for the account; `abort` (set from another thread) ends
// every wait within a fraction of a second.
AccountServerCheck checkAccountServers(const AccountRecord &account, const Settings &settings,
                                       const QList<QSslCertificate> &extraCa, const std::atomic<bool> *abort,
                                       const QList<CertificatePin> &pins = {});
