#include "addressbook/ui/AddressBookActions.h"

#include "addressbook/ContactStore.h"
#include "addressbook/ui/AddressBookWindow.h"
#include "shell/SysVar.h"
#include "shell/ui/MainWindow.h"
#include "shell/ui/WindowState.h"
#include "store/DM.h"

#include <QPointer>

namespace {

IWindowFactory::Composer composerOf(int defaultEditor)
{
    switch (defaultEditor) {
    case 1: return IWindowFactory::Composer::Plain;
    case 2: return IWindowFactory::Composer::Html;
    default: return IWindowFactory::Composer::Default;
    }
}

} // namespace

void InstallAddressBook(TfrmMain &frmMain, TDM1 &dm)
{
    auto *store = new ContactStore(dm, &frmMain);
    auto window = std::make_shared<QPointer<TfrmAddressBook>>();
    frmMain.hooks().addressBook = [&frmMain, &dm, store, window] {
        if (*window) {
            (*window)->raise();
            (*window)->activateWindow();
            return;
        }
        auto *book = new TfrmAddressBook(*store, false, &frmMain);
        book->setAttribute(Qt::WA_DeleteOnClose);
        book->setWindowFlag(Qt::Window);
        KeepWindowState(book, frmMain.settings().profileFolder);
        *window = book;
        QObject::connect(book, &QDialog::finished, &dm, [&dm] { dm.LoadAddressCompletionList(); });
        QObject::connect(book, &TfrmAddressBook::composeRequested, &frmMain, [&frmMain](const ComposeRequest &r) {
            const MainWindowHooks &hooks = frmMain.hooks();
            if (!r.mailtoText.isEmpty()) {
                if (hooks.openComposer)
                    hooks.openComposer(composerOf(r.editor), IWindowFactory::MailtoText, r.mailtoText);
            } else if (!r.recipients.isEmpty() && hooks.composeToList) {
                hooks.composeToList(r.recipients, r.subject, int(r.field));
            }
        });
        book->show();
    };
    frmMain.UpdateActions();
}
