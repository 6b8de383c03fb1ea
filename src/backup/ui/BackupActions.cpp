/*
 * Fills the main window's backup and restore hooks with lambdas that open modal windows; they
 * capture references, so the settings must outlive the hooks.
 */
#include "backup/ui/BackupActions.h"

#include "backup/ui/BackupWindow.h"
#include "backup/ui/RestoreWindow.h"
#include "shell/ui/MainWindow.h"

void installBackup(TfrmMain &frmMain, TDM1 &, Settings &settings)
{
    MainWindowHooks &hooks = frmMain.hooks();
    hooks.backup = [&frmMain, &settings] {
        TfrmBackup window(settings, &frmMain);
        window.exec();
    };
    hooks.restore = [&frmMain, &settings] {
        TfrmRestore window(settings, &frmMain);
        window.exec();
    };
    frmMain.updateActions();
}
