#include "addressbook/ui/AddressBookActions.h"
#include "app/ConsoleCommands.h"
#include "app/ServiceWiring.h"
#include "backup/ui/BackupActions.h"
#include "compose/ui/ComposerActions.h"
#include "import/ui/ImportActions.h"
#include "shell/AppController.h"
#include "shell/CommandLine.h"
#include "shell/CrashReport.h"
#include "shell/KorvoError.h"
#include "shell/MailClientRegistration.h"
#include "shell/ProfileFolder.h"
#include "shell/SingleInstance.h"
#include "shell/SysVar.h"
#include "shell/ui/KorvoApplication.h"
#include "shell/ui/MainThreadClipboard.h"
#include "shell/ui/MainWindow.h"
#include "shell/ui/TrayIcon.h"
#include "shell/ui/WindowCapture.h"
#include "spam/ui/BlacklistCheckWindow.h"
#include "store/DM.h"
#include "store/ui/StoreActions.h"
#include "mailflow/RunEndSound.h"
#include "mailflow/SendReceiveMail.h"
#include "options/ui/OptionsDialog.h"
#include "reading/ui/ReadingWindows.h"
#include "rules/ActiveLanguages.h"
#include "rules/ui/RuleConditionDialog.h"
#include "rules/ui/RulePropsDialog.h"
#include "rules/ui/RulesWindow.h"
#include "search/ui/SearchActions.h"
#include "transport/TransferHandOff.h"
#include "transport/ui/PasswordDialog.h"
#include "transport/ui/TransportWindows.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QProcessEnvironment>
#include <QSoundEffect>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>

Q_LOGGING_CATEGORY(lcStartup, "korvo.startup", QtWarningMsg)

namespace {

constexpr int HandOverTimeoutMs = 10000;

QStringList Arguments(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

// Becomes the first instance, or hands the command line to the one running and says so.
// When the running one ends while we try, the lock is free and this process takes over.
bool BecomeFirstInstance(SingleInstance &instance, const QStringList &handOver, bool *handedOver)
{
    const QDeadlineTimer deadline(HandOverTimeoutMs);
    while (!deadline.hasExpired()) {
        if (instance.Acquire() == SingleInstance::Role::First)
            return true;
        if (instance.SendToFirst(HandOverLines(handOver), 2000)) {
            *handedOver = true;
            return false;
        }
    }
    *handedOver = false;
    return false;
}

// A new profile starts with the first-run marker, so the welcome wizard comes up.
void MarkFirstRun(const QString &profileFolder)
{
    if (QFile::exists(QDir(profileFolder).filePath(QLatin1String(SettingsFileName))))
        return;
    QFile marker(QDir(profileFolder).filePath(QStringLiteral("Firstrun.a")));
    if (marker.open(QIODevice::WriteOnly))
        marker.close();
}

// The tray icon follows the Inbox's unread count; the end of a run reaches the main
// window as transfer code 203.
void ConnectDataModule(TDM1 &dataModule, TfrmMain &frmMain)
{
    frmMain.controller().setDataModule(&dataModule);
    const int inbox = dataModule.requiredFolderId(RequiredFolderKind::Inbox);
    QObject::connect(&dataModule, &TDM1::folderUnreadChanged, &frmMain, [&frmMain, inbox](int folder, int unread) {
        if (folder == inbox)
            frmMain.trayIcon().Update(unread, false);
    });
    QObject::connect(&dataModule, &TDM1::transferFinished, &frmMain,
                     [&frmMain, &dataModule](int newMessages, bool silent) {
                         frmMain.trayIcon().Update(dataModule.InboxUnreadCount(), newMessages > 0 && silent);
                         frmMain.TransferMessage(AppController::TransferFinishedCode, 0);
                     });
    frmMain.trayIcon().Update(dataModule.InboxUnreadCount(), false);
}

// scripts/screenshot names the window to show; the ones a person opens from the main window's
// menu are opened here the same way, once the event loop runs.
void OpenWindowForScreenshot(TfrmMain &frmMain, TDM1 &dm, Settings &settings, const QString &name)
{
    const MainWindowHooks &hooks = frmMain.hooks();
    std::map<QString, std::function<void()>> openers{
        {QStringLiteral("frmFolders"), hooks.showFolders},
        {QStringLiteral("frmAccounts"), hooks.accounts},
        {QStringLiteral("frmAddressBook"), hooks.addressBook},
        {QStringLiteral("frmBackup"), hooks.backup},
        {QStringLiteral("frmRestore"), hooks.restore},
        {QStringLiteral("frmImport"), hooks.import},
        {QStringLiteral("frmWizAccount"), [&hooks] { hooks.accountWizard(); }},
        {QStringLiteral("frmFind"), hooks.find},
        {QStringLiteral("frmBlacklistCheck"), hooks.blacklistCheck},
        {QStringLiteral("frmComposeMail"),
         [&hooks] { hooks.openComposer(IWindowFactory::Composer::Plain, IWindowFactory::NewMessage, QString()); }},
        {QStringLiteral("frmRules"), hooks.rules},
        {QStringLiteral("frmOptions"), [&hooks] { hooks.options(); }},
        {QStringLiteral("frmRuleProps"),
         [&frmMain, &dm, &settings] {
             RuleRepository repository(dm.settingsConnection());
             TfrmRuleProps(dm, repository, -1, LoadActiveLanguages(settings.profileFolder), &frmMain).exec();
         }},
        {QStringLiteral("frmRuleCondition"),
         [&frmMain, &settings] { TfrmRuleCondition(LoadActiveLanguages(settings.profileFolder), &frmMain).exec(); }},
    };
    // Each options page by its own name, shown in the dialog as the Signatures and Texts
    // choosers open it.
    const QStringList pages{QStringLiteral("tsGeneral"), QStringLiteral("tsReceive"), QStringLiteral("tsMailView"),
                            QStringLiteral("tsCompose"), QStringLiteral("tsSignatures"), QStringLiteral("tsTexts"),
                            QStringLiteral("tsSpelling"), QStringLiteral("tsSpam"), QStringLiteral("tsBlacklists"),
                            QStringLiteral("tsNetwork"), QStringLiteral("tsDatabase")};
    for (int page = 0; page < pages.size(); ++page)
        openers[pages.at(page)] = [&frmMain, &dm, &settings, page] {
            ShowOptionsPage(frmMain, dm, settings, TfrmOptions::Page(page));
        };
    const auto opener = openers.find(name);
    if (opener != openers.end() && opener->second)
        QTimer::singleShot(0, &frmMain, opener->second);
}

} // namespace

int main(int argc, char *argv[])
{
    const QStringList arguments = Arguments(argc, argv);
    const StartupArguments startup = ParseStartupArguments(arguments.mid(1));
    if (!startup.error.isEmpty()) {
        std::fprintf(stderr, "korvomail: %s\n", qPrintable(startup.error));
        return 2;
    }
    if (startup.command.kind != ConsoleCommand::None)
        return RunConsoleCommand(startup.command, arguments, argc, argv);

    // Decided before anything is loaded: a later start only hands its command line over.
    SingleInstance instance;
    bool handedOver = false;
    if (!BecomeFirstInstance(instance, startup.handOver, &handedOver)) {
        if (handedOver) {
            qCInfo(lcStartup) << "handed over to the running instance";
            return 0;
        }
        std::fprintf(stderr, "korvomail: the running instance does not answer: %s\n",
                     qPrintable(instance.errorString()));
        return 1;
    }

    KorvoApplication app(argc, argv);
    if (!instance.Listen())
        qCWarning(lcStartup).noquote() << "no hand-over channel:" << instance.errorString();
    qCInfo(lcStartup) << "first instance" << QCoreApplication::applicationPid();

    Settings settings;
    settings.profileFolder =
        ProfileFolder(arguments, QProcessEnvironment::systemEnvironment(), ProgramFolder());
    CreateProfileFolder(settings.profileFolder);
    InstallTerminateHandler(settings.profileFolder);

    QString error;
    if (!RegisterMailClient(QCoreApplication::applicationFilePath(), &error))
        qCWarning(lcStartup).noquote() << "desktop entry not written:" << error;

    MarkFirstRun(settings.profileFolder);
    try {
        LoadSettings(settings);
    } catch (const KorvoError &e) {
        QMessageBox::critical(nullptr, QStringLiteral("Korvo Mail"), e.message());
        return 1;
    }
    AppSettingsScope settingsScope(settings);

    TfrmMain frmMain(settings);
    AppController &controller = frmMain.controller();
    QObject::connect(&instance, &SingleInstance::commandLineReceived, &controller,
                     [&controller](const QStringList &lines) {
                         qCInfo(lcStartup).noquote() << "hand-over received:" << lines.join(QLatin1Char(' '));
                         controller.ReceiveHandOver(lines);
                     });
    app.setCrashHandler([&controller](const QString &report) { controller.ReportCrash(report); });
    controller.setOwnCommandLine(startup.handOver);
    controller.Start();
    if (frmMain.hooks().loadActiveLanguages)
        frmMain.hooks().loadActiveLanguages();
    controller.SetReady();

    TDM1 dataModule;
    try {
        dataModule.setSettingsPath(settings.Database.SettingsPath);
        dataModule.setMailPath(settings.Database.MailPath);
        dataModule.Start();
    } catch (const KorvoError &e) {
        QMessageBox::critical(nullptr, QStringLiteral("Korvo Mail"), e.message());
        return 1;
    }
    ConnectDataModule(dataModule, frmMain);
    ApplyStoreSettings(dataModule, settings);
    InstallStoreActions(frmMain, dataModule);
    InstallAddressBook(frmMain, dataModule);
    ReadingWindows *readingWindows = InstallReadingWindows(frmMain, dataModule, settings);
    InstallComposer(frmMain, dataModule);
    InstallSpamWindows(frmMain, dataModule);
    ServiceWiring services(dataModule, settings);
    services.setClipboardWriter(PutOnClipboardFromMainThread);
    const QStringList serviceErrors = services.Start();
    auto handOff = std::make_shared<TransferHandOff>();
    TSendReceiveMail::Install(dataModule, settings, handOff, [&services] { return services.TransferHooksForRun(); });
    ConnectPasswordPrompt(*handOff, &frmMain);
    InstallTransportWindows(frmMain, dataModule, settings, *handOff);
    InstallFind(frmMain, dataModule, settings, [readingWindows](int folderId) { readingWindows->OpenFolderWindow(folderId); });
    InstallRules(frmMain, dataModule, settings, [&services] { services.ReloadRules(); });
    InstallOptions(frmMain, dataModule, settings);
    InstallBackup(frmMain, dataModule, settings);
    InstallImport(frmMain, dataModule, settings);
    // Exit ends every wait of a run before the run is stopped and waited for.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, handOff.get(), [handOff] { handOff->cancel(); });
    QSoundEffect runEndSound;
    QObject::connect(&dataModule, &TDM1::transferFinished, &runEndSound, [&runEndSound, &settings](int newMessages) {
        const QString file = RunEndSoundFile(settings.Receive.PlaySound, settings.Receive.SoundFile, newMessages,
                                             ProgramFolder());
        if (file.isEmpty())
            return;
        runEndSound.setSource(QUrl::fromLocalFile(file));
        runEndSound.play();
    });
    if (settings.Receive.DownloadOnStartup)
        dataModule.StartTransfer(true, true, false, settings.Receive.PreviewMail, true);

    frmMain.UpdateActions();
    frmMain.show();
    // Over the main window, without holding up the start.
    for (const QString &error : serviceErrors) {
        auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Korvo Mail"), error, QMessageBox::Ok, &frmMain);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }

    std::unique_ptr<WindowCapture> capture;
    const QString captureWindow = qEnvironmentVariable("KORVOMAIL_SCREENSHOT_WINDOW");
    if (!captureWindow.isEmpty()) {
        capture = std::make_unique<WindowCapture>(captureWindow,
                                                  qEnvironmentVariable("KORVOMAIL_SCREENSHOT_FILE"));
        OpenWindowForScreenshot(frmMain, dataModule, settings, captureWindow);
    }

    return app.exec();
}
