#include "app/ConsoleCommands.h"
#include "app/ProgramWindows.h"
#include "import/ui/ImportWindow.h"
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
#include "shell/ui/WindowCapture.h"
#include "store/DM.h"
#include "options/ui/OptionsDialog.h"
#include "reading/ui/ReadingWindows.h"
#include "rules/ActiveLanguages.h"
#include "rules/ui/RuleConditionDialog.h"
#include "rules/ui/RulePropsDialog.h"
#include "rules/ui/RulesWindow.h"
#include "transport/TransferHandOff.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QStackedWidget>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QProcessEnvironment>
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

// Drives a window of the kind `windowName` once it is on screen: `step` is called every
// tenth of a second with it until it returns true.
void DriveWindowWhenShown(const QString &windowName, std::function<bool(QWidget &)> step)
{
    auto *timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, timer, [timer, windowName, step] {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (window->objectName() == windowName && window->isVisible() && step(*window)) {
                timer->deleteLater();
                return;
            }
        }
    });
    timer->start(100);
}

// An import wizard page for scripts/screenshot ("frmImport/tsOE2"): its source is chosen on
// the start page and Next pressed until the page shows. The lists fill from the places the
// wizard offers in $HOME; the raw files are $HOME's *.eml files, the Outlook Express
// folder files are looked for in $HOME/OE.
void ShowImportPage(const QString &page)
{
    static const std::map<QString, int> sourceOfPage{
        {QStringLiteral("tsStart"), 0}, {QStringLiteral("tsEML1"), 0}, {QStringLiteral("tsEML2"), 0},
        {QStringLiteral("ts822Mailbox1"), 2}, {QStringLiteral("ts822Mailbox2"), 2}, {QStringLiteral("tsOE1"), 3},
        {QStringLiteral("tsOE2"), 3}, {QStringLiteral("tsOE3"), 3}, {QStringLiteral("tsMaildir1"), 4},
        {QStringLiteral("tsMaildir2"), 4}, {QStringLiteral("tsContacts"), 5}};
    const auto source = sourceOfPage.find(page);
    if (source == sourceOfPage.end())
        return;
    DriveWindowWhenShown(QStringLiteral("frmImport"), [page, row = source->second, steps = 0](QWidget &window) mutable {
        auto *pages = window.findChild<QStackedWidget *>(QStringLiteral("pcImport"));
        auto *next = window.findChild<QAbstractButton *>(QStringLiteral("btnNext"));
        if (!pages || !next || pages->currentWidget()->objectName() == page || ++steps > 5)
            return true;
        if (steps == 1) {
            window.findChild<QListWidget *>(QStringLiteral("lbImportSources"))->setCurrentRow(row);
            const QDir home = QDir::home();
            QStringList files;
            for (const QString &name : home.entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name))
                files << home.filePath(name);
            if (auto *list = window.findChild<ImportFileList *>(QStringLiteral("vstImportEML")))
                list->AddPaths(files);
            if (auto *edit = window.findChild<QLineEdit *>(QStringLiteral("edOEPath")))
                edit->setText(home.filePath(QStringLiteral("OE")));
            if (auto *edit = window.findChild<QLineEdit *>(QStringLiteral("edEMLDestFolder")))
                edit->setText(QStringLiteral("Inbox"));
        }
        next->click();
        return false;
    });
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
    // The question a restore asks before it replaces files: a backup of $HOME/backup.zip
    // restored into $HOME/restored, which already holds it.
    if (name == QLatin1String("msgReplaceFiles")) {
        DriveWindowWhenShown(QStringLiteral("frmRestore"), [](QWidget &window) {
            window.findChild<QLineEdit *>(QStringLiteral("edArchive"))->setText(QDir::home().filePath(QStringLiteral("backup.zip")));
            window.findChild<QLineEdit *>(QStringLiteral("edFolder"))->setText(QDir::home().filePath(QStringLiteral("restored")));
            QTimer::singleShot(0, window.findChild<QAbstractButton *>(QStringLiteral("btnOK")), &QAbstractButton::click);
            return true;
        });
        QTimer::singleShot(0, &frmMain, hooks.restore);
        return;
    }
    if (name.startsWith(QLatin1String("frmImport/"))) {
        ShowImportPage(name.section(QLatin1Char('/'), 1));
        QTimer::singleShot(0, &frmMain, hooks.import);
        return;
    }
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
    ProgramWindows windows(frmMain, dataModule, settings);
    windows.setClipboardWriter(PutOnClipboardFromMainThread);
    // Exit ends every wait of a run before the run is stopped and waited for.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &windows.handOff(), [&windows] { windows.handOff().cancel(); });
    if (settings.Receive.DownloadOnStartup)
        dataModule.StartTransfer(true, true, false, settings.Receive.PreviewMail, true);

    frmMain.UpdateActions();
    frmMain.show();
    // Over the main window, without holding up the start.
    for (const QString &error : windows.serviceErrors()) {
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
