#include "transport/ui/TransportWindows.h"

#include "shell/SysVar.h"
#include "shell/ui/MainWindow.h"
#include "store/DM.h"
#include "transport/PasswordProtector.h"
#include "transport/TransferHandOff.h"
#include "transport/ui/AccountWizard.h"
#include "transport/ui/AccountsListWindow.h"
#include "transport/ui/PreviewMailDialog.h"
#include "transport/ui/TransferStatusWindow.h"

namespace {

AccountWindowContext accountContextOf(TDM1 &dm, const Settings &settings)
{
    AccountWindowContext context;
    context.database = [&dm] { return dm.settingsConnection(); };
    context.keyFilePath = settings.profileFolder + PasswordProtector::defaultKeyFileName();
    context.settings = &settings;
    return context;
}

} // namespace

void InstallTransportWindows(TfrmMain &frmMain, TDM1 &dm, const Settings &settings, TransferHandOff &handOff)
{
    MainWindowHooks &hooks = frmMain.hooks();
    hooks.accounts = [&frmMain, &dm, &settings] {
        TfrmAccounts accounts(accountContextOf(dm, settings), [&dm] { dm.LoadAccountNames(); }, &frmMain);
        accounts.exec();
    };
    hooks.accountWizard = [&frmMain, &dm, &settings] {
        TfrmWizAccount wizard(accountContextOf(dm, settings), &frmMain);
        if (wizard.exec() != QDialog::Accepted)
            return false;
        // Mail of the new account must find it at once.
        dm.LoadAccountNames();
        return true;
    };

    auto *status = new TfrmRxTxStatus(&frmMain);
    QObject::connect(status, &TfrmRxTxStatus::abortRequested, &handOff, &TransferHandOff::abortTransfer);
    QObject::connect(&dm, &TDM1::transferStarted, status, [status](const TransferRequest &request) {
        status->Reset();
        if (request.showStatus)
            status->show();
    });
    QObject::connect(&dm, &TDM1::transferFinished, status, [status] {
        // With errors it stays open: its Error page lists them.
        if (!status->hasErrors())
            status->hide();
    });
    QObject::connect(
        &handOff, &TransferHandOff::transferStatus, status,
        [status, &frmMain](int code, qint64 value, const QString &text) {
            frmMain.TransferMessage(code, int(value));
            status->TransferStatus(code, value, text);
        },
        Qt::QueuedConnection);
    QObject::connect(
        &handOff, &TransferHandOff::previewRequested, &frmMain,
        [&handOff, &frmMain] {
            TfrmSelectMail dialog(handOff.headerList(), &frmMain);
            dialog.exec();
            handOff.finishPreview();
        },
        Qt::QueuedConnection);
    frmMain.UpdateActions();
}
