#include "addressbook/ui/AddressBookActions.h"

#include "addressbook/ContactStore.h"
#include "addressbook/ui/AddressBookWindow.h"
#include "addressbook/ui/ContactPropsDialog.h"
#include "addressbook/ui/ContactsPanel.h"
#include "addressbook/ui/ImportContactsWizard.h"
#include "addressbook/ui/SelectContactGroup.h"
#include "shell/KorvoError.h"
#include "shell/SysVar.h"
#include "shell/ui/MainWindow.h"
#include "shell/ui/WindowState.h"
#include "store/DM.h"

#include <QDir>
#include <QPointer>
#include <QTimer>

namespace {

IWindowFactory::Composer composerOf(int defaultEditor)
{
    switch (defaultEditor) {
    case 1: return IWindowFactory::Composer::Plain;
    case 2: return IWindowFactory::Composer::Html;
    default: return IWindowFactory::Composer::Default;
    }
}

void routeComposeRequest(TfrmMain &frmMain, const ComposeRequest &r)
{
    const MainWindowHooks &hooks = frmMain.hooks();
    if (!r.mailtoText.isEmpty()) {
        if (hooks.openComposer)
            hooks.openComposer(composerOf(r.editor), ComposeMode::MailtoText, r.mailtoText);
    } else if (!r.recipients.isEmpty() && hooks.composeToList) {
        hooks.composeToList(r.recipients, r.subject, r.field);
    }
}

// The import wizards' pages, with the file a page past the file page reads.
struct WizardPage
{
    const char *name;
    ContactFileFormats::Format format;
    const char *pattern;
};
constexpr WizardPage WizardPages[] = {
    {"tsLDIF1", ContactFileFormats::Format::Ldif, nullptr},
    {"tsLDIF2", ContactFileFormats::Format::Ldif, "*.ldif"},
    {"tsEudoraAddr1", ContactFileFormats::Format::Eudora, nullptr},
    {"tsEudoraAddr2", ContactFileFormats::Format::Eudora, "*.txt"},
    {"tsVCard1", ContactFileFormats::Format::VCard, nullptr},
    {"tsVCard2", ContactFileFormats::Format::VCard, "*.vcf"},
    {"tsDelimitedAddr1", ContactFileFormats::Format::Delimited, nullptr},
    {"tsDelimitedAddr2", ContactFileFormats::Format::Delimited, "*.csv"},
    {"tsDelimitedAddr3", ContactFileFormats::Format::Delimited, "*.csv"},
};

} // namespace

ContactStore &installAddressBook(TfrmMain &frmMain, TDM1 &dm)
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
        keepWindowState(book, frmMain.settings().profileFolder);
        *window = book;
        QObject::connect(book, &QDialog::finished, &dm, [&dm] { dm.LoadAddressCompletionList(); });
        QObject::connect(book, &TfrmAddressBook::composeRequested, &frmMain,
                         [&frmMain](const ComposeRequest &r) { routeComposeRequest(frmMain, r); });
        book->show();
    };
    MainWindowHooks &hooks = frmMain.hooks();
    hooks.contactsPanel = [&frmMain, store](QWidget *parent) -> QWidget * {
        auto *panel = new ContactsPanel(*store, parent);
        QObject::connect(panel, &ContactsPanel::composeRequested, &frmMain,
                         [&frmMain](const ComposeRequest &r) { routeComposeRequest(frmMain, r); });
        QObject::connect(panel, &ContactsPanel::openAddressBookRequested, &frmMain, [&frmMain] {
            if (frmMain.hooks().addressBook)
                frmMain.hooks().addressBook();
        });
        return panel;
    };
    hooks.pickRecipient = [store](QWidget *parent) { return pickRecipientFromAddressBook(*store, parent); };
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
    frmMain.updateActions();
    return *store;
}

const QStringList &addressBookScreenshotWindows()
{
    static const QStringList names = [] {
        QStringList all{QStringLiteral("frmContactProps"), QStringLiteral("frmSelContactGroup")};
        for (const WizardPage &page : WizardPages)
            all << QLatin1String(page.name);
        return all;
    }();
    return names;
}

void openAddressBookWindowForScreenshot(TfrmMain &frmMain, ContactStore &store, const QString &name)
{
    const QString profile = frmMain.settings().profileFolder;
    for (const WizardPage &page : WizardPages) {
        if (name != QLatin1String(page.name))
            continue;
        QTimer::singleShot(0, &frmMain, [&frmMain, &store, page, profile] {
            TfrmImportContacts wizard(store, page.format, &frmMain);
            QString file;
            if (page.pattern) {
                const QStringList files = QDir(profile).entryList({QLatin1String(page.pattern)}, QDir::Files, QDir::Name);
                file = files.isEmpty() ? QString() : QDir(profile).filePath(files.first());
            }
            if (wizard.GoToPage(file, QLatin1String(page.name)))
                wizard.exec();
        });
        return;
    }
    if (name == QLatin1String("frmSelContactGroup")) {
        QTimer::singleShot(0, &frmMain, [&frmMain, &store] { TfrmSelContactGroup::Choose(store, &frmMain); });
    } else if (name == QLatin1String("frmContactProps")) {
        QTimer::singleShot(0, &frmMain, [&frmMain, &store] {
            const ContactGroupTree tree = store.openAddressBook();
            int group = tree.groups().isEmpty() ? 0 : tree.groups().first().id;
            qint64 contact = -1;
            for (const ContactGroupTree::Row &row : tree.rows()) {
                if (row.isGroup)
                    continue;
                const std::optional<ContactRecord> record = store.loadContact(row.contactId);
                if (record && !record->picture.isEmpty()) {
                    group = row.groupId;
                    contact = row.contactId;
                    break;
                }
            }
            TfrmContactProps(store, group, contact, {}, &frmMain).exec();
        });
    }
}

