#pragma once

// What the tests that send through the test SMTP server share: the account they send from
// and a run of the sending pass alone.

#include "common/TestEnv.h"
#include "common/TransferRun.h"
#include "compose/OutgoingQueue.h"
#include "mailflow/SendReceiveMail.h"
#include "store/DM.h"
#include "transport/AccountData.h"
#include "transport/PasswordProtector.h"
#include "transport/TransferHandOff.h"

#include <memory>
#include <optional>

namespace korvo::test {

// An account that receives nothing and sends as `userName` <carol@example.org> through the
// test SMTP server, with STARTTLS and the user's login; its password is kept with the key in
// `keyFile`. The account as the composers find it, or nothing when it cannot be read back.
inline std::optional<AccountRecord> saveSendingAccount(TDM1 &dm, const TestEnv &env, const TestUser &user,
                                                     const QString &keyFile, const QString &userName,
                                                     bool isDefault = false)
{
    AccountRecord a;
    a.name = QStringLiteral("Out");
    a.serverType = QStringLiteral("POP3");
    a.active = false;
    a.isDefault = isDefault;
    a.smtp = env.host();
    a.outgoingSecurity = SecurityMode::StartTls;
    a.outgoingPort = env.port(QStringLiteral("smtp"));
    a.smtpAuthentication = true;
    a.smtpUsername = user.name;
    a.smtpPassword = user.password;
    a.userName = userName;
    a.userMailAddress = QStringLiteral("carol@example.org");
    PasswordProtector protector(keyFile);
    saveAccount(dm.settingsConnection(), a, protector);
    dm.LoadAccountNames();
    return FindMailAccount(dm.settingsConnection(), a.id, -1);
}

// One run that only sends what the Outbox holds; the errors it reported.
inline QStringList runSendingPass(TDM1 &dm, const TestEnv &env, const QString &keyFile)
{
    TSendReceiveMail::Options options;
    options.DoSend = true;
    options.DoReceive = false;
    options.keyFilePath = keyFile;
    options.extraCaCertificates = env.caCertificates();
    options.timeoutMs = 10000;
    TSendReceiveMail worker(dm, options, std::make_shared<TransferHandOff>(), nullptr);
    return errorTexts(runTransfer(worker));
}

} // namespace korvo::test
