#pragma once

#include "shell/ComposerOpening.h"

#include <QString>

// The windows the application controller opens. The main window implements it; each
// window that belongs to another subsystem is reached through a hook that subsystem
// registers (see TfrmMain), so the controller itself never includes a widget header.
class IWindowFactory
{
public:
    enum class Composer { Plain, Html, Default };

    virtual ~IWindowFactory() = default;

    virtual bool isMainWindowVisible() const = 0;
    virtual void applyMenuTheme(int index) = 0;
    virtual void ShowFoldersWindow() = 0;
    // A new message, a mailto text or a message file.
    virtual void OpenComposer(Composer kind, ComposeMode mode, const QString &text) = 0;
    // Brings the application to the front, restoring it from the minimised state.
    virtual void restoreApplication() = 0;
    // Returns true when the wizard need not be shown again.
    virtual bool showWelcomeWizard() = 0;
    virtual void ShowTipOfDay() = 0;
    // `lastRun`: the report is from an earlier run, offered at start-up.
    virtual bool askSendBugReport(bool lastRun) = 0;
    // One phase of the new-mail lamp (toolbar item and keyboard lamp); hidden = off.
    virtual void showLampPhase(bool on, bool running) = 0;
};
