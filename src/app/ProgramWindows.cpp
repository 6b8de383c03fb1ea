/*
 * Wires the main window, the data module and the services into one running program. The
 * constructor does the work in a fixed order: data module connections first, then the windows,
 * with the services started between them and their errors kept for later display. Many of the
 * installed callbacks capture this object, so they rely on it living as long as the windows can
 * call them. When a run ends, the main window refreshes its tray icon and gets the transfer code,
 * and a sound may be played.
 */
#include "app/ProgramWindows.h"

#include "addressbook/ui/AddressBookActions.h"
#include "backup/ui/BackupActions.h"
#include "compose/ui/ComposerActions.h"
#include "compose/ui/SelectSigTextWindow.h"
#include "import/ui/ImportActions.h"
#include "mailflow/RunEndSound.h"
#include "mailflow/SendReceiveMail.h"
#include "options/ui/OptionsDialog.h"
#include "reading/ui/ReadingWindows.h"
#include "rules/ui/RulesWindow.h"
#include "search/ui/SearchActions.h"
#include "shell/AppController.h"
#include "shell/ProfileFolder.h"
#include "shell/SysVar.h"
#include "shell/ui/MainWindow.h"
#include "shell/ui/TrayIcon.h"
#include "spam/ui/BlacklistCheckWindow.h"
#include "store/DM.h"
#include "store/ui/StoreActions.h"
#include "transport/TransferHandOff.h"
#include "transport/ui/CertificatePrompt.h"
#include "transport/ui/PasswordDialog.h"
#include "transport/ui/TransportWindows.h"

#include <QUrl>

ProgramWindows::ProgramWindows(TfrmMain &frmMain, TDM1 &dm, Settings &settings)
    : m_frmMain(frmMain), m_dm(dm), m_settings(settings), m_services(dm, settings),
      m_handOff(std::make_shared<TransferHandOff>())
{
    connectDataModule();
    applyStoreSettings(dm, settings);
    installStoreActions(frmMain, dm);
    m_contactStore = &installAddressBook(frmMain, dm);
    m_readingWindows = installReadingWindows(frmMain, dm, settings);
    m_readingWindows->setRules(m_services.rules(), [this] { return m_services.sendContext(); });
    installComposer(frmMain, dm);
    // Built on the rules owned by m_services, and declared after it in the class, so it is
    // destroyed before them.
    m_signatureTexts = std::make_unique<SignatureTextWindows>(dm, settings, m_services.rules());
    m_signatureTexts->setOptionsPageOpener([&frmMain, &dm, &settings](QWidget *, bool texts) {
        ShowOptionsPage(frmMain, dm, settings, texts ? TfrmOptions::Texts : TfrmOptions::Signatures);
    });
    setComposerSignatureTexts(m_signatureTexts.get());
    installSpamWindows(frmMain, dm);
    m_serviceErrors = m_services.Start();
    // The hooks are passed as a callback, not as a value, so they are made when asked for and
    // reflect the services at that moment.
    TSendReceiveMail::Install(dm, settings, m_handOff, [this] { return m_services.transferHooksForRun(); });
    connectPasswordPrompt(*m_handOff, &frmMain);
    connectCertificatePrompt(*m_handOff, &frmMain);
    installTransportWindows(frmMain, dm, settings, *m_handOff, [this] { return m_services.transferHooksForRun(); });
    installFind(frmMain, dm, settings, [this](int folderId) { m_readingWindows->OpenFolderWindow(folderId); });
    installRules(frmMain, dm, settings, [this] { m_services.reloadRules(); });
    installOptions(frmMain, dm, settings);
    installBackup(frmMain, dm, settings);
    installImport(frmMain, dm, settings);
    connect(&dm, &TDM1::transferFinished, this, [this](int newMessages) {
        const QString file = runEndSoundFile(m_settings.Receive.PlaySound, m_settings.Receive.SoundFile, newMessages,
                                             ProgramFolder());
        if (file.isEmpty())
            return;
        // The effect is a member because play returns at once; a local one would be destroyed
        // before it could be heard.
        m_runEndSound.setSource(QUrl::fromLocalFile(file));
        m_runEndSound.play();
    });
}

ProgramWindows::~ProgramWindows()
{
    // The composer holds a plain pointer to m_signatureTexts, which is destroyed right after this
    // body, so the pointer is cleared first.
    setComposerSignatureTexts(nullptr);
    // A run still waiting for an answer of a window ends its wait before the windows go.
    m_handOff->cancel();
}

// The tray icon follows the Inbox's unread count; the end of a run reaches the main
// window as transfer code 203.
void ProgramWindows::connectDataModule()
{
    TfrmMain &frmMain = m_frmMain;
    TDM1 &dataModule = m_dm;
    frmMain.controller().setDataModule(&dataModule);
    // Looked up once here; the handler below compares each changed folder with this Id and ignores
    // the others.
    const int inbox = dataModule.requiredFolderId(RequiredFolderKind::Inbox);
    QObject::connect(&dataModule, &TDM1::folderUnreadChanged, &frmMain, [&frmMain, inbox](int folder, int unread) {
        if (folder == inbox)
            frmMain.trayIcon().Update(unread, false);
    });
    QObject::connect(&dataModule, &TDM1::transferFinished, &frmMain,
                     [&frmMain, &dataModule](int newMessages, bool silent) {
                         // The second argument is true only for a silent run that brought mail: 3
                         // new mails give true when silent and false otherwise, and a silent run
                         // with none gives false.
                         frmMain.trayIcon().Update(dataModule.inboxUnreadCount(), newMessages > 0 && silent);
                         frmMain.transferMessage(AppController::TransferFinishedCode, 0);
                     });
    // Sets the count at startup, since the signals above report only later changes.
    frmMain.trayIcon().Update(dataModule.inboxUnreadCount(), false);
}
