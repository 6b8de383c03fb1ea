#pragma once

#include "shell/WindowFactory.h"

#include <QMainWindow>

#include <functional>
#include <memory>

struct Settings;
class AppController;
class KorvoTrayIcon;
class QLabel;

// The windows of other subsystems that the main window opens. Each subsystem sets its
// entry where the program is put together (main()); an action whose entry is unset
// stays disabled.
struct MainWindowHooks
{
    std::function<void()> showFolders;                // TfrmFolders, brought to the front or made
    std::function<void(IWindowFactory::Composer, ComposeMode, const QString &)>
        openComposer;                                 // TfrmComposeMail / TfrmComposeMailHTML
    std::function<void(qint64 mailId, bool replyAll)> reply; // a composer with the reply to a stored message
    std::function<void(qint64 mailId)> forward;       // a composer forwarding a stored message
    std::function<void(qint64 mailId)> sendTo;        // the stored message sent again to others, modal
    // A new message to a list of recipients in To (0), Cc (1) or Bcc (2), with a subject.
    std::function<void(const QStringList &recipients, const QString &subject, RecipientField field)> composeToList;
    std::function<void()> find;                       // a new find window, not modal
    std::function<void()> import;                     // modal
    std::function<void()> backup;
    std::function<void()> restore;                    // a backup restored into a folder of its own
    std::function<void()> accounts;                   // modal
    std::function<bool()> options;                    // modal; true on OK
    std::function<void()> addressBook;
    // The address book's pieces other windows show: the folder tree's contacts panel, the
    // recipient picker of the composers (the chosen recipient, or empty), a new contact from
    // a message's sender, and the editor on the contact holding an address.
    std::function<QWidget *(QWidget *parent)> contactsPanel;
    std::function<QString(QWidget *parent)> pickRecipient;
    std::function<void(const QString &sender, QWidget *parent)> newContactFromSender;
    std::function<bool(const QString &address)> isContactAddress;
    std::function<void(const QString &address, QWidget *parent)> editContactOfAddress;
    std::function<void()> rules;                      // the rules window, then the rules reloaded
    std::function<void()> optimizeDatabase;           // closes, compacts and reopens the tables
    std::function<void()> rebuildDatabase;            // the Rebuild Database window
    std::function<void()> blacklistCheck;
    std::function<bool()> accountWizard;              // true when an account was created
    std::function<void()> loadActiveLanguages;        // "ActiveLang.txt" into the spell-check list
};

// TfrmMain: the strip at the top of the screen with the menu, the toolbar and the status
// bar. It is the controller's window factory; what happens when is the controller's.
class TfrmMain : public QMainWindow, public IWindowFactory
{
    Q_OBJECT
public:
    static constexpr int FixedHeight = 110;

    explicit TfrmMain(Settings &settings, QWidget *parent = nullptr);
    ~TfrmMain() override;

    AppController &controller() { return *m_controller; }
    Settings &settings() { return m_settings; }
    KorvoTrayIcon &trayIcon() { return *m_trayIcon; }
    MainWindowHooks &hooks() { return m_hooks; }
    // Enables the actions whose hooks are set; call after changing the hooks.
    void updateActions();

    // The transfer status window forwards every progress message here.
    void transferMessage(int code, int value);

    // IWindowFactory
    bool isMainWindowVisible() const override;
    void applyMenuTheme(int index) override;
    void ShowFoldersWindow() override;
    void OpenComposer(Composer kind, ComposeMode mode, const QString &text) override;
    void restoreApplication() override;
    bool showWelcomeWizard() override;
    void ShowTipOfDay() override;
    bool askSendBugReport(bool lastRun) override;
    void showLampPhase(bool on, bool running) override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QAction *NewAction(const char *name, const QString &caption, void (TfrmMain::*handler)());
    void createActions();
    void createMenusAndToolbar();
    void createStatusBar();

    void acNewMailExecute();
    void actNewMailHTMLExecute();
    void tbxItem2Click();
    void acFindExecute();
    void acImportExecute();
    void acBackupExecute();
    void acRestoreExecute();
    void acShowFoldersExecute();
    void acPreviewMailExecute();
    void acWorkOfflineExecute();
    void acExitExecute();
    void acSendReceiveExecute();
    void acSendExecute();
    void acReceiveExecute();
    void acAccountsExecute();
    void acOptionsExecute();
    void acAddressBookExecute();
    void acRulesExecute();
    void acOptDbExecute();
    void actRebuildDbExecute();
    void acBlacklistCheckExecute();
    void acHelpExecute();
    void acAboutExecute();
    void acFlashOffExecute();


    Settings &m_settings;
    MainWindowHooks m_hooks;
    std::unique_ptr<AppController> m_controller;
    KorvoTrayIcon *m_trayIcon;
    QLabel *m_statusPanel1;
    QLabel *m_statusPanel2;
    QString m_defaultStyle;
    bool m_closing = false;
};
