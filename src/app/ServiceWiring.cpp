#include "app/ServiceWiring.h"

#include "compose/OutgoingQueue.h"
#include "mailflow/TransferSpamHooks.h"
#include "rules/Rules.h"
#include "shell/KorvoError.h"
#include "shell/SysVar.h"
#include "spam/Blackhole.h"
#include "spam/BlacklistDns.h"
#include "spam/Junksift.h"
#include "store/DM.h"
#include "store/StoreAccounts.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcRuleActions, "korvo.rules", QtWarningMsg)

ServiceWiring::ServiceWiring(TDM1 &dm, const Settings &settings)
    : m_dm(dm), m_settings(settings), m_outbox(dm), m_rules(std::make_shared<TRulesExec>())
{
    // What the actions of a run left undone is only read once its worker has ended.
    connect(&m_dm, &TDM1::transferFinished, this, &ServiceWiring::logRunActions);
}

ServiceWiring::~ServiceWiring()
{
    // A run's hooks use the Outbox object of this wiring.
    m_dm.stopTransferAndWait();
}

QStringList ServiceWiring::Start()
{
    QStringList errors;
    try {
        reloadRules();
    } catch (const KorvoError &e) {
        errors << e.message();
    }
    const QString spamError = LoadSpamFilterSettings(m_settings.profileFolder);
    if (!spamError.isEmpty())
        errors << spamError;
    return errors;
}

void ServiceWiring::reloadRules()
{
    m_rules->LoadRules(m_dm.settingsConnection());
}

std::shared_ptr<TransferHooks> ServiceWiring::transferHooksForRun()
{
    TransferSpamHooks::Setup setup;
    setup.receiveRules = m_rules;
    auto sendRules = std::make_shared<TRulesExec>();
    try {
        sendRules->LoadRules(m_dm.settingsConnection());
        setup.sendRules = std::move(sendRules);
    } catch (const KorvoError &e) {
        // The run goes on without "After send" rules; sent mail is filed as usual.
        qCWarning(lcRuleActions).noquote() << "After send rules not loaded:" << e.message();
    }
    setup.acceptedAddresses = m_settings.acceptedAddresses;
    TDM1 *dm = &m_dm;
    setup.blacklists = std::make_shared<SqlBlacklistHostTable>([dm] { return dm->settingsConnection(); });
    setup.dnsServer = blacklistDnsServer(blacklistDnsOverride(m_settings));
    setup.sendContext = sendContext();
    m_runHooks = std::make_shared<TransferSpamHooks>(std::move(setup));
    return m_runHooks;
}

RuleSendContext ServiceWiring::sendContext()
{
    RuleSendContext context;
    context.store = &m_outbox;
    try {
        for (const QString &address : accountMailAddresses(m_dm.settingsConnection()))
            if (!address.isEmpty())
                context.ownAddresses << address;
    } catch (const KorvoError &e) {
        // Without them an automatic reply could answer the user's own mail: none is sent
        // until the accounts can be read.
        qCWarning(lcRuleActions).noquote() << "accounts not read:" << e.message();
        context.store = nullptr;
    }
    context.workOffLine = m_settings.General.WorkOffLine;
    context.forwardSubjectPrefix = m_settings.ComposeMail.ForwardSubjectPrefix;
    context.putOnClipboard = m_clipboard;
    return context;
}

void ServiceWiring::logRunActions()
{
    const QStringList log = m_runHooks ? m_runHooks->takeLog() : QStringList();
    for (const QString &line : std::as_const(log))
        qCWarning(lcRuleActions).noquote() << line;
}
