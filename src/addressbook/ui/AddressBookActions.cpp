#include "addressbook/ui/AddressBookActions.h"

#include "addressbook/ContactStore.h"
#include "addressbook/ui/AddressBookWindow.h"
#include "addressbook/ui/ContactsPanel.h"
#include "addressbook/ui/SelectContactGroup.h"
#include "shell/KorvoError.h"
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

void RouteComposeRequest(TfrmMain &frmMain, const ComposeRequest &r)
{
    const MainWindowHooks &hooks = frmMain.hooks();
    if (!r.mailtoText.isEmpty()) {
        if (hooks.openComposer)
            hooks.openComposer(composerOf(r.editor), IWindowFactory::MailtoText, r.mailtoText);
    } else if (!r.recipients.isEmpty() && hooks.composeToList) {
        hooks.composeToList(r.recipients, r.subject, int(r.field));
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
        QObject::connect(book, &TfrmAddressBook::composeRequested, &frmMain,
                         [&frmMain](const ComposeRequest &r) { RouteComposeRequest(frmMain, r); });
        book->show();
    };
    MainWindowHooks &hooks = frmMain.hooks();
    hooks.contactsPanel = [&frmMain, store](QWidget *parent) -> QWidget * {
        auto *panel = new TContactsPanel(*store, parent);
        QObject::connect(panel, &TContactsPanel::composeRequested, &frmMain,
                         [&frmMain](const ComposeRequest &r) { RouteComposeRequest(frmMain, r); });
        QObject::connect(panel, &TContactsPanel::openAddressBookRequested, &frmMain, [&frmMain] {
            if (frmMain.hooks().addressBook)
                frmMain.hooks().addressBook();
        });
        return panel;
    };
    hooks.pickRecipient = [store](QWidget *parent) { return PickRecipientFromAddressBook(*store, parent); };
    hooks.newContactFromSender = [store](const QString &sender, QWidget *parent) {
        NewContactFromSender(*store, sender, parent);
    };
    hooks.isContactAddress = [store](const QString &address) {
        try {
            return !address.isEmpty() && store->LocateContactByAddress(address).has_value();
        } catch (const KorvoError &) {
            return false;
        }
    };
    hooks.editContactOfAddress = [store](const QString &address, QWidget *parent) {
        EditContactOfAddress(*store, address, parent);
    };
    frmMain.UpdateActions();
}
