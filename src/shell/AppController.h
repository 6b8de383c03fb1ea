#pragma once

#include "shell/CommandLine.h"
#include "shell/SysVar.h"
#include "shell/WindowFactory.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

class IDataModule;

// Start-up after the main window exists, the main timer, the hand-over of command lines,
// the new-mail lamp and the exit clean-up: everything of the main window that runs
// without a screen. Windows are opened through the window factory, the store is reached
// through the data module.
class AppController : public QObject
{
    Q_OBJECT
public:
    static constexpr int FirstTickDone = 100;
    static constexpr int TransferFinishedCode = 203;

    AppController(IWindowFactory &windows, Settings &settings, QObject *parent = nullptr);

    void setDataModule(IDataModule *dataModule) { m_dataModule = dataModule; }
    IDataModule *dataModule() const { return m_dataModule; }
    // This process's own command line, acted on at the first visible tick.
    void setOwnCommandLine(const QStringList &lines) { m_ownCommandLine = lines; }

    // Enables the main timer; its ticks do nothing until the main window is visible.
    void Start();
    // Creation is complete: hand-overs are acted on from now on, the kept ones at once.
    void setReady();
    bool isReady() const { return m_ready; }

    // A command line handed over by a later instance.
    void receiveHandOver(const QStringList &lines);
    void HandleCommandLine(const QStringList &lines);

    void mainTimerTick();
    void lampTimerTick();
    // A transfer status message forwarded by the transfer status window.
    void transferMessage(int code, int value);
    void FlashOff();

    // Only the value in memory changes.
    void setWorkOffline(bool offline) { m_settings.General.WorkOffLine = offline; }
    // Starts a run as the menu actions do (preview and status as the settings say).
    void SendReceive(bool send, bool receive);
    void PreviewMail();

    // Exit clean-up: stops a running send/receive run and waits for it, then empties
    // Deleted Items when the settings ask for it.
    void Exit();

    // Offers the crash report saved by an earlier run (and deletes it).
    void offerSavedBugReport();
    // Offers a report of a failure in this run; the report is saved first.
    void reportCrash(const QString &report);

    bool forceWizard() const { return m_forceWizard; }
    bool automaticRunPending() const { return m_automaticRunPending; }
    QTimer &mainTimer() { return m_mainTimer; }
    QTimer &lampTimer() { return m_lampTimer; }
    int mainTimerTag() const { return m_mainTimerTag; }

    // The address crash reports are mailed to.
    static QString errorReportAddress();

private:
    void firstVisibleTick();
    void actOn(const CommandLineAction &action);
    void openBugReportMail(const QString &report);
    static int clampedIntervalMinutes(int minutes);

    IWindowFactory &m_windows;
    IDataModule *m_dataModule = nullptr;
    Settings &m_settings;
    QStringList m_ownCommandLine;
    QList<QStringList> m_keptHandOvers;
    QTimer m_mainTimer;
    QTimer m_lampTimer;
    int m_mainTimerTag = 0;
    int m_lampTag = 0;
    bool m_ready = false;
    bool m_forceWizard = false;
    bool m_automaticRunPending = false;
};
