/*
 * Runs the main window's timed work and passes its effects to the window factory and the data
 * module. The main timer polls every 100 ms until the main window is visible, does the start-up
 * steps once, and then paces the automatic send/receive runs. The finish message of such a run
 * starts or stops the lamp timer. The process's own command line and handed-over ones both end in
 * actOn(), but hand-overs wait in a list until setReady().
 */
#include "shell/AppController.h"

#include "shell/CrashReport.h"
#include "shell/DataModuleInterface.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace {

constexpr int StartupTickMs = 100;
constexpr int LampTickMs = 100;
constexpr int MinuteMs = 60000;

const QString FirstRunMarker = QStringLiteral("Firstrun.a");

} // namespace

AppController::AppController(IWindowFactory &windows, Settings &settings, QObject *parent)
    : QObject(parent), m_windows(windows), m_settings(settings)
{
    m_mainTimer.setInterval(StartupTickMs);
    m_lampTimer.setInterval(LampTickMs);
    connect(&m_mainTimer, &QTimer::timeout, this, &AppController::mainTimerTick);
    connect(&m_lampTimer, &QTimer::timeout, this, &AppController::lampTimerTick);
}

QString AppController::errorReportAddress()
{
    return QStringLiteral("bugs@korvomail.invalid");
}

// Bounds the timer period: a setting of 0 or less gives 1 minute (60000 ms), and the upper bound
// gives 999 * 60000 = 59940000 ms, which still fits an int.
int AppController::clampedIntervalMinutes(int minutes)
{
    return std::clamp(minutes, 1, 999);
}

void AppController::Start()
{
    m_mainTimerTag = 0;
    m_mainTimer.setInterval(StartupTickMs);
    m_mainTimer.start();
}

void AppController::setReady()
{
    // Set before the replay, or receiveHandOver() would put each kept hand-over back into the
    // list.
    m_ready = true;
    const QList<QStringList> kept = std::exchange(m_keptHandOvers, {});
    for (const QStringList &lines : kept)
        receiveHandOver(lines);
}

void AppController::receiveHandOver(const QStringList &lines)
{
    // A hand-over that arrives while the program is still coming up is kept rather than
    // acted on against half-made state.
    if (!m_ready) {
        m_keptHandOvers << lines;
        return;
    }
    m_windows.restoreApplication();
    HandleCommandLine(lines);
}

void AppController::HandleCommandLine(const QStringList &lines)
{
    actOn(parseCommandLine(lines));
}

void AppController::actOn(const CommandLineAction &action)
{
    switch (action.kind) {
    case CommandLineAction::Kind::ComposeTo:
        m_windows.OpenComposer(m_settings.htmlEditorIsDefault ? IWindowFactory::Composer::Html
                                                            : IWindowFactory::Composer::Plain,
                               ComposeMode::MailtoText, action.value);
        break;
    case CommandLineAction::Kind::OpenFile:
        m_windows.OpenComposer(IWindowFactory::Composer::Default, ComposeMode::MessageFile,
                               action.value);
        break;
    case CommandLineAction::Kind::Restore:
        m_windows.restoreApplication();
        break;
    case CommandLineAction::Kind::ForceWizard:
        m_forceWizard = true;
        break;
    case CommandLineAction::Kind::None:
        break;
    }
}

void AppController::mainTimerTick()
{
    if (!m_windows.isMainWindowVisible())
        return;
    if (m_mainTimerTag != FirstTickDone) {
        firstVisibleTick();
        return;
    }
    // Set again at each tick, so a changed setting takes effect once the current period is over.
    m_mainTimer.setInterval(clampedIntervalMinutes(m_settings.Receive.DownloadInterval) * MinuteMs);
    if (!m_dataModule)
        return;
    // Set before the call, so that a finish message sent from within StartTransfer() still finds
    // the flag.
    m_automaticRunPending = true;
    m_dataModule->StartTransfer(true, true, false, false, false);
}

void AppController::firstVisibleTick()
{
    m_windows.applyMenuTheme(m_settings.General.MenuTheme);
    // The tag is not set yet, so a tick let in while the folders window opens would run the whole
    // start-up again.
    m_mainTimer.stop();
    m_windows.ShowFoldersWindow();
    m_mainTimerTag = FirstTickDone;
    m_mainTimer.setInterval(clampedIntervalMinutes(m_settings.Receive.DownloadInterval) * MinuteMs);
    if (m_settings.Receive.DownloadOnInterval)
        m_mainTimer.start();

    // Must precede the wizard check below, since a `\D` line sets m_forceWizard.
    HandleCommandLine(m_ownCommandLine);

    const QString marker = QDir(m_settings.profileFolder).filePath(FirstRunMarker);
    if (QFile::exists(marker)) {
        const int accounts = m_dataModule ? m_dataModule->accountCount() : 0;
        // The marker is removed only when the wizard returns true; otherwise the next start checks
        // again. A missing data module counts as no accounts.
        if ((accounts == 0 || m_forceWizard) && m_windows.showWelcomeWizard())
            QFile::remove(marker);
    }
    if (m_settings.General.ShowTipOfDay)
        m_windows.ShowTipOfDay();
    offerSavedBugReport();
}

void AppController::offerSavedBugReport()
{
    const QString report = takeBugReport(m_settings.profileFolder);
    if (!report.isNull() && m_windows.askSendBugReport(true))
        openBugReportMail(report);
}

void AppController::reportCrash(const QString &report)
{
    // A failure while reporting a failure must not start another report.
    try {
        const QString prepared = prepareBugReport(report);
        // Saved before the question, so the report is already on disk if the program dies while
        // asking.
        saveBugReport(m_settings.profileFolder, prepared);
        if (m_windows.askSendBugReport(false))
            openBugReportMail(prepared);
    } catch (...) {
    }
}

void AppController::openBugReportMail(const QString &report)
{
    m_windows.OpenComposer(IWindowFactory::Composer::Plain, ComposeMode::MailtoText,
                           bugReportMailtoText(errorReportAddress(), report));
}

// Shows the phase held before the flip: from tag 0 the ticks show false, true, false, each for 100
// ms.
void AppController::lampTimerTick()
{
    const bool on = m_lampTag == 1;
    m_lampTag = on ? 0 : 1;
    m_windows.showLampPhase(on, true);
}

// SendReceive() and PreviewMail() do not set the pending flag, so with no timer run pending their
// finish leaves the lamp as it is.
void AppController::transferMessage(int code, int /*value*/)
{
    if (code != TransferFinishedCode || !m_automaticRunPending)
        return;
    m_automaticRunPending = false;
    const int unread = m_dataModule ? m_dataModule->inboxUnreadCount() : 0;
    if (m_settings.Receive.FlashLed && unread > 0) {
        m_lampTimer.start();
        m_windows.showLampPhase(false, true);
    } else {
        m_lampTimer.stop();
        m_windows.showLampPhase(false, false);
    }
}

void AppController::FlashOff()
{
    m_lampTimer.stop();
    m_lampTag = 0;
    m_windows.showLampPhase(false, false);
}

void AppController::SendReceive(bool send, bool receive)
{
    if (m_dataModule)
        m_dataModule->StartTransfer(send, receive, false, m_settings.Receive.PreviewMail,
                                    m_settings.General.ShowDownloadStatus);
}

void AppController::PreviewMail()
{
    if (m_dataModule)
        m_dataModule->StartTransfer(false, true, true, false, true);
}

void AppController::Exit()
{
    // Stopped first, so that no tick can start a new run while the old one is waited for.
    m_mainTimer.stop();
    m_lampTimer.stop();
    if (!m_dataModule)
        return;
    // The run reads the mail store; it must be gone before the store is changed or freed.
    m_dataModule->stopTransferAndWait();
    if (m_settings.General.EmptyDeletedOnExit)
        m_dataModule->emptyDeletedItems();
}
