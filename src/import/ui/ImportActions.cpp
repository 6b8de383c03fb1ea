/*
 * Sets the main window's import hook to open a modal TfrmImport, then refreshes the actions.
 */
#include "import/ui/ImportActions.h"

#include "import/ui/ImportWindow.h"
#include "shell/ui/MainWindow.h"
#include "store/DM.h"

void installImport(TfrmMain &frmMain, TDM1 &dm, Settings &)
{
    frmMain.hooks().import = [&frmMain, &dm] {
        TfrmImport window(dm, &frmMain);
        window.exec();
    };
    frmMain.updateActions();
}
