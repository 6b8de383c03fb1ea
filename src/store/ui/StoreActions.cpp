#include "store/ui/StoreActions.h"

#include "shell/KorvoError.h"
#include "shell/SysVar.h"
#include "shell/ui/MainWindow.h"
#include "shell/ui/TrayIcon.h"
#include "store/DM.h"
#include "store/ui/RebuildDbWindow.h"
#include "store/ui/WaitSendRecWindow.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QProgressDialog>
#include <QTimer>

void optimizeDatabaseWithProgress(TDM1 &dm, QWidget *parent)
{
    TfrmWaitSendRec::waitForRun(dm, parent);
    QProgressDialog progress(parent);
    progress.setObjectName("frmOptimizeProgress");
    progress.setWindowTitle(QStringLiteral("Korvo Mail"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setRange(0, 100);
    progress.setMinimumDuration(0);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    try {
        dm.OptimizeDatabase([&progress](const QString &file, int percent) {
            progress.setLabelText(QStringLiteral("Optimizing table ") + file);
            progress.setValue(percent);
            // Until its own estimate says so, the progress window neither shows itself nor
            // lets events through, which would hide the first database and its Cancel.
            progress.show();
            QCoreApplication::processEvents();
            return !progress.wasCanceled();
        });
    } catch (const KorvoError &e) {
        progress.hide();
        QMessageBox::critical(parent, QStringLiteral("Korvo Mail"), e.message());
    }
}

void applyStoreSettings(TDM1 &dm, const Settings &settings)
{
    dm.setDoNotSaveDuplicates(settings.Receive.DoNotSaveDublicates);
}

void installStoreActions(TfrmMain &frmMain, TDM1 &dm)
{
    MainWindowHooks &hooks = frmMain.hooks();
    hooks.optimizeDatabase = [&frmMain, &dm] { optimizeDatabaseWithProgress(dm, &frmMain); };
    hooks.rebuildDatabase = [&frmMain, &dm] {
        TfrmWaitSendRec::waitForRun(dm, &frmMain);
        TfrmRebuildDb::Execute(dm, &frmMain);
        // The rebuild recounts every folder without announcing each one.
        frmMain.trayIcon().Update(dm.inboxUnreadCount(), false);
    };
    frmMain.updateActions();
}
