#pragma once

#include "compose/DataModuleOutbox.h"
#include "rules/RuleActions.h"

#include <QObject>
#include <QStringList>

#include <memory>

struct Settings;
class TDM1;
class TRulesExec;
class TransferSpamHooks;
class TransferHooks;

// The rule engine and the spam defences put into the running program: for every
// send/receive run the hooks its worker asks. Lives
// on the main thread, after the data module started and no longer than it.
class ServiceWiring : public QObject
{
public:
    ServiceWiring(TDM1 &dm, const Settings &settings);
    ~ServiceWiring() override;

    // Loads the rules and reads the spam filter settings.
    // Returns the errors to show; what failed stays empty and the program goes on.
    QStringList Start();
    // Reads the rules again, for when the rules window closes. Throws KorvoError.
    void reloadRules();

    // The hooks of one run, made on the main thread as the run starts: a fresh "After
    // send" engine, one Junksift batch and one blacklist check for the run, with the
    // settings and accounts as they are now, so the rules of this run see the current
    // accounts and Work offline.
    std::shared_ptr<TransferHooks> transferHooksForRun();

    const std::shared_ptr<TRulesExec> &rules() const { return m_rules; }
    // What a rule's Reply, Forward and Run application need, with the accounts as they are now.
    RuleSendContext sendContext();
    // How Run application's %%CLIPBOARD%% reaches the desktop's clipboard; without one such
    // a rule starts nothing.
    void setClipboardWriter(ClipboardWriter writer) { m_clipboard = std::move(writer); }

private:
    void logRunActions();

    TDM1 &m_dm;
    const Settings &m_settings;
    DataModuleOutbox m_outbox;
    std::shared_ptr<TRulesExec> m_rules;
    std::shared_ptr<TransferSpamHooks> m_runHooks;
    ClipboardWriter m_clipboard;
};
