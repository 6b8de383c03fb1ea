#include "app/ConsoleCommands.h"
#include "app/ProgramWindows.h"
#include "app/ScreenshotWindows.h"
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

#include <cstdio>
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
bool becomeFirstInstance(SingleInstance &instance, const QStringList &handOver, bool *handedOver)
{
    const QDeadlineTimer deadline(HandOverTimeoutMs);
    while (!deadline.hasExpired()) {
        if (instance.Acquire() == SingleInstance::Role::First)
            return true;
        if (instance.sendToFirst(HandOverLines(handOver), 2000)) {
            *handedOver = true;
            return false;
        }
    }
    *handedOver = false;
    return false;
}

// A new profile starts with the first-run marker, so the welcome wizard comes up.
void markFirstRun(const QString &profileFolder)
{
    if (QFile::exists(QDir(profileFolder).filePath(QLatin1String(SettingsFileName))))
        return;
    QFile marker(QDir(profileFolder).filePath(QStringLiteral("Firstrun.a")));
    if (marker.open(QIODevice::WriteOnly))
        marker.close();
}

} // namespace

int main(int argc, char *argv[])
{
    const QStringList arguments = Arguments(argc, argv);
    // scripts/screenshot --all asks which windows there are.
    if (qEnvironmentVariable("KORVOMAIL_SCREENSHOT_WINDOW") == QLatin1String("--list")) {
        for (const QString &name : screenshotWindowNames())
            std::printf("%s\n", qPrintable(name));
        return 0;
    }
    const StartupArguments startup = parseStartupArguments(arguments.mid(1));
    if (!startup.error.isEmpty()) {
        std::fprintf(stderr, "korvomail: %s\n", qPrintable(startup.error));
        return 2;
    }
    if (startup.command.kind != ConsoleCommand::Kind::None)
        return runConsoleCommand(startup.command, arguments, argc, argv);

    // Decided before anything is loaded: a later start only hands its command line over.
    SingleInstance instance;
    bool handedOver = false;
    if (!becomeFirstInstance(instance, startup.handOver, &handedOver)) {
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
    createProfileFolder(settings.profileFolder);
    installTerminateHandler(settings.profileFolder);

    QString error;
    if (!registerMailClient(QCoreApplication::applicationFilePath(), &error))
        qCWarning(lcStartup).noquote() << "desktop entry not written:" << error;

    markFirstRun(settings.profileFolder);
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
                         controller.receiveHandOver(lines);
                     });
    app.setCrashHandler([&controller](const QString &report) { controller.reportCrash(report); });
    controller.setOwnCommandLine(startup.handOver);
    controller.Start();
    if (frmMain.hooks().loadActiveLanguages)
        frmMain.hooks().loadActiveLanguages();
    controller.setReady();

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
    windows.setClipboardWriter(putOnClipboardFromMainThread);
    // Exit ends every wait of a run before the run is stopped and waited for.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &windows.handOff(), [&windows] { windows.handOff().cancel(); });
    if (settings.Receive.DownloadOnStartup)
        dataModule.StartTransfer(true, true, false, settings.Receive.PreviewMail, true);

    frmMain.updateActions();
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
        openWindowForScreenshot({frmMain, dataModule, settings, windows.readingWindows(), windows.contactStore()},
                                captureWindow);
    }

    return app.exec();
}
