/*
 * Carries out one command line request from start to exit status. runConsoleCommand answers help
 * at once; for the rest it takes the instance lock, installs the signal handlers, loads the
 * profile where one is needed and hands over to the function for that command. Those functions
 * share consoleAbort, which the signal handler sets and the long operations watch. Results and
 * progress go to standard output through consoleSay, while errors and questions go to standard
 * error, so a redirected log holds only the former. KorvoError exceptions from the backup, restore
 * and store-opening steps are caught here and become status 1.
 */
#include "app/ConsoleCommands.h"

#include "app/ServiceWiring.h"
#include "backup/BackupReader.h"
#include "backup/BackupSelection.h"
#include "backup/BackupWriter.h"
#include "import/ImportMail.h"
#include "mailflow/SendReceiveMail.h"
#include "mailflow/TransferStatus.h"
#include "mailflow/TransferStatusBoard.h"
#include "shell/Diverse.h"
#include "shell/IniFile.h"
#include "shell/KorvoError.h"
#include "shell/ProfileFolder.h"
#include "shell/SingleInstance.h"
#include "shell/SysVar.h"
#include "store/DM.h"
#include "transport/TransferHandOff.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>
#include <QProcessEnvironment>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>

#include <termios.h>
#include <unistd.h>

namespace {

// Set by Ctrl+C or a termination signal while a command runs, so that it stops cleanly
// (an interrupted backup leaves no file) instead of dying half-way.
std::atomic<bool> consoleAbort{false};

// Does no more than set the flag, since hardly anything else is allowed inside a signal handler.
// The work notices it later: backup, restore and import are handed the flag itself, and a
// send/receive run polls it with a timer.
void abortOnSignal(int)
{
    consoleAbort = true;
}

void catchInterrupts()
{
    struct sigaction action = {};
    // The flags stay zero, so SA_RESTART is off and a signal breaks a blocked terminal read
    // instead of resuming it. Ctrl+C at a question thus makes askOnTerminal return nothing.
    action.sa_handler = abortOnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void consoleSay(const QString &text)
{
    std::fprintf(stdout, "%s\n", qPrintable(text));
    std::fflush(stdout);
}

// Returns the status it was given, so a caller can print and leave in one statement; callers that
// carry on ignore the result.
int consoleFail(const QString &text, int status = 1)
{
    std::fprintf(stderr, "korvomail: %s\n", qPrintable(text));
    return status;
}

// "Backup: 40% (4 MB of 10 MB)" lines, one for each tenth done, so a log stays short. The
// figures are bytes, or a count of `unit` ("files") when one is given.
class PercentLines
{
public:
    explicit PercentLines(QString what, QString unit = {}) : m_what(std::move(what)), m_unit(std::move(unit)) {}
    void operator()(qint64 done, qint64 total)
    {
        // An empty job counts as complete, which also avoids dividing by zero. Otherwise the
        // division rounds down: 38 of 90 gives 42, tenth 4, and prints; 44 of 90 gives 48, still
        // tenth 4, and stays silent; 45 of 90 gives 50 and prints again. A jump over several
        // tenths prints one line.
        const int percent = total > 0 ? int(done * 100 / total) : 100;
        if (percent / 10 == m_lastTenth)
            return;
        m_lastTenth = percent / 10;
        const QString figures = m_unit.isEmpty() ? QStringLiteral("%1 of %2").arg(FormatSize(done), FormatSize(total))
                                                 : QStringLiteral("%1 of %2 %3").arg(done).arg(total).arg(m_unit);
        consoleSay(QStringLiteral("%1: %2% (%3)").arg(m_what).arg(percent).arg(figures));
    }

private:
    QString m_what;
    QString m_unit;
    // Matches no real tenth, so the first call prints even at 0%.
    int m_lastTenth = -1;
};

// Loads the profile's settings; `newSettingsFile` tells whether loading them wrote the
// settings file, so that it was not there before.
bool loadProfile(const QStringList &arguments, Settings &settings, bool *newSettingsFile)
{
    settings.profileFolder = ProfileFolder(arguments, QProcessEnvironment::systemEnvironment(), ProgramFolder());
    createProfileFolder(settings.profileFolder);
    *newSettingsFile = !QFileInfo::exists(settings.settingsFilePath());
    try {
        LoadSettings(settings);
    } catch (const KorvoError &e) {
        consoleFail(e.message());
        return false;
    }
    return true;
}

// A line typed on the terminal, without echo for a password. Nothing when no terminal
// is there to ask on.
std::optional<QString> askOnTerminal(const QString &question, bool secret)
{
    if (!isatty(STDIN_FILENO))
        return std::nullopt;
    // Asked on standard error, so the question is still seen when standard output is redirected to
    // a file.
    std::fprintf(stderr, "%s", qPrintable(question));
    std::fflush(stderr);
    termios saved = {};
    // Echo is only switched off if the current terminal state could be read, because that state is
    // what gets restored afterwards.
    const bool hide = secret && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (hide) {
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    char buffer[1024];
    const bool read = std::fgets(buffer, sizeof buffer, stdin) != nullptr;
    if (hide) {
        // Restored before the result is looked at, so a failed or interrupted read does not leave
        // the shell without echo. The line break replaces the one the user typed unseen.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fprintf(stderr, "\n");
    }
    if (!read)
        return std::nullopt;
    QString answer = QString::fromLocal8Bit(buffer);
    while (answer.endsWith(QLatin1Char('\n')) || answer.endsWith(QLatin1Char('\r')))
        answer.chop(1);
    return answer;
}

// A backup's SysVar.ini holds no database folders; restored into a profile it keeps the
// folders the profile had, where the restore has just put the databases.
void keepDatabaseFolders(const Settings &settings)
{
    // The settings in memory were loaded before the restore, so they still hold the profile's own
    // folders, while the file on disk is now the one from the backup. It is loaded first so that
    // its other values survive the save.
    IniFile ini(settings.settingsFilePath());
    if (!ini.load())
        return;
    ini.writeString(QStringLiteral("Database"), QStringLiteral("MailPath"), settings.Database.MailPath);
    ini.writeString(QStringLiteral("Database"), QStringLiteral("SettingsPath"), settings.Database.SettingsPath);
    if (!ini.save())
        consoleFail(ini.errorString());
}

int runBackup(const ConsoleCommand &command, const Settings &settings)
{
    BackupRequest request;
    request.bits = command.what;
    // Made absolute, so the closing message names the full path even when a relative one was
    // typed.
    request.targetFile = QFileInfo(command.file).absoluteFilePath();
    request.profileFolder = settings.profileFolder;
    request.mailPath = settings.Database.MailPath;
    request.settingsPath = settings.Database.SettingsPath;
    request.programFolder = ProgramFolder();
    try {
        BackupWriter writer(request);
        if (writer.write(consoleAbort, PercentLines(QStringLiteral("Backup"))) == BackupWriter::Result::Aborted)
            return consoleFail(QStringLiteral("Backup was aborted"));
        consoleSay(QStringLiteral("DONE: %1 written.").arg(request.targetFile));
        if (!writer.manifest().passwordNote.isEmpty())
            consoleSay(writer.manifest().passwordNote);
    } catch (const KorvoError &e) {
        return consoleFail(e.message());
    }
    return 0;
}

int runRestore(const ConsoleCommand &command, const Settings &settings, bool newSettingsFile)
{
    RestoreTarget target;
    // An empty target.folder marks a restore into the profile; the steps after extraction test it
    // again.
    if (!command.toFolder.isEmpty()) {
        target.folder = QFileInfo(command.toFolder).absoluteFilePath();
    } else {
        target.profileFolder = settings.profileFolder;
        target.mailPath = settings.Database.MailPath;
        target.settingsPath = settings.Database.SettingsPath;
    }
    BackupReader reader;
    try {
        reader.open(command.file);
        // The whole backup is checked before anything is written, so a stop at this stage leaves
        // the target as it was.
        if (!reader.verify(consoleAbort, PercentLines(QStringLiteral("Checking"))))
            return consoleFail(QStringLiteral("Restore was aborted; nothing was written."));
        QStringList existing = reader.existingFiles(target);
        // A settings file written just now holds nothing the user would lose.
        if (newSettingsFile)
            existing.removeAll(settings.settingsFilePath());
        const SetAside setAside = reader.setAside(target);
        // With nothing to replace or set aside there is no question, so such a restore also runs
        // without a terminal.
        if (!existing.isEmpty() || !setAside.isEmpty()) {
            QString question = QStringLiteral("%1 files would be replaced").arg(existing.size());
            if (!existing.isEmpty())
                question += QStringLiteral(", among them %1").arg(existing.first());
            question += QStringLiteral(".\n");
            if (!setAside.isEmpty())
                question += setAside.sentence(false) + QStringLiteral(".\n");
            const std::optional<QString> answer = askOnTerminal(question + QStringLiteral("Replace them? [y/N] "), false);
            // Only an answer starting with y or Y goes on. Plain Enter, end of input, Ctrl+C and a
            // missing terminal all count as no.
            if (!answer || !answer->trimmed().startsWith(QLatin1Char('y'), Qt::CaseInsensitive))
                return consoleFail(QStringLiteral("Nothing was restored: %1 files would have been replaced.").arg(existing.size()));
        }
        const bool extracted = reader.extract(target, consoleAbort, PercentLines(QStringLiteral("Restore")));
        // Reported before the abort check, so the user learns what was set aside even if
        // extraction stopped part-way; the exception path below does the same.
        if (!reader.setAsideDone().isEmpty())
            consoleSay(reader.setAsideDone().sentence(true) + QLatin1Char('.'));
        if (!extracted)
            return consoleFail(QStringLiteral("Restore was aborted; part of the files are written."));
        if (target.folder.isEmpty())
            keepDatabaseFolders(settings);
        consoleSay(QStringLiteral("DONE: restored %1 from %2.")
                .arg(target.folder.isEmpty() ? settings.profileFolder : target.folder, command.file));
        if (!reader.manifest().passwordNote.isEmpty())
            consoleSay(reader.manifest().passwordNote);
    } catch (const KorvoError &e) {
        if (!reader.setAsideDone().isEmpty())
            consoleSay(reader.setAsideDone().sentence(true) + QLatin1Char('.'));
        return consoleFail(e.message());
    }
    return 0;
}

// Prints what the transfer status window would show: each new task, each change of its
// status and each error.
class TransferLines
{
public:
    void apply(int code, qint64 value, const QString &text)
    {
        // The board turns the raw codes into rows and an error log, and this prints what changed
        // in them. Only the last row is compared with the line before it, so repeated events for
        // an unchanged task print nothing.
        m_board.apply(code, value, text);
        const TransferStatusView &view = m_board.view();
        if (!view.rows.isEmpty()) {
            const TransferTaskRow &row = view.rows.last();
            const QString line = row.task + QStringLiteral(": ") + row.status
                + (row.count.isEmpty() ? QString() : QStringLiteral(" (") + row.count + QLatin1Char(')'));
            if (line != m_lastLine && !row.status.isEmpty())
                consoleSay(line);
            m_lastLine = line;
        }
        for (qsizetype i = m_errorsShown; i < view.errorLog.size(); ++i)
            std::fprintf(stderr, "%s\n", qPrintable(view.errorLog.at(i)));
        m_errorsShown = view.errorLog.size();
        // Counted from the code rather than from the log, because this number decides the exit
        // status.
        if (TransferStatus(code) == TransferStatus::Error)
            ++m_errors;
    }
    int errors() const { return m_errors; }

private:
    TransferStatusBoard m_board;
    QString m_lastLine;
    qsizetype m_errorsShown = 0;
    int m_errors = 0;
};

int runSendReceive(Settings &settings)
{
    TDM1 dm;
    try {
        dm.setSettingsPath(settings.Database.SettingsPath);
        dm.setMailPath(settings.Database.MailPath);
        dm.Start();
    } catch (const KorvoError &e) {
        return consoleFail(e.message());
    }
    ServiceWiring services(dm, settings);
    for (const QString &error : services.Start())
        consoleFail(error);
    auto handOff = std::make_shared<TransferHandOff>();
    TSendReceiveMail::Install(dm, settings, handOff, [&services] { return services.transferHooksForRun(); });

    TransferLines lines;
    // Queued, so that the lambda runs from the event loop of the thread that owns the hand-off,
    // not inside the code that emits the signal. The password and preview connections below do the
    // same.
    QObject::connect(handOff.get(), &TransferHandOff::transferStatus, handOff.get(),
                     [&lines](int code, qint64 value, const QString &text) { lines.apply(code, value, text); },
                     Qt::QueuedConnection);
    TransferHandOff *hand = handOff.get();
    int accountsLeftOut = 0;
    QObject::connect(hand, &TransferHandOff::passwordRequested, hand, [hand, &accountsLeftOut](const QString &account) {
        const std::optional<QString> typed = askOnTerminal(QStringLiteral("Password for %1: ").arg(account), true);
        if (!typed) {
            ++accountsLeftOut;
            consoleFail(QStringLiteral("The password of %1 is not stored and there is no terminal to ask for it: "
                                       "the account is left out.").arg(account));
        }
        // Answered even when nothing was typed: the run waits for a reply, and an empty optional
        // is what leaves the account out.
        hand->answerPassword(typed);
    }, Qt::QueuedConnection);
    // Nothing on the terminal chooses what to download: the automatic decisions stand.
    QObject::connect(hand, &TransferHandOff::previewRequested, hand, [hand](bool) { hand->finishPreview(); },
                     Qt::QueuedConnection);

    QEventLoop loop;
    int newMessages = 0;
    // Connected before the transfer starts, so the end of the run cannot go unheard.
    QObject::connect(&dm, &TDM1::transferFinished, &loop, [&](int count, bool) {
        newMessages = count;
        loop.quit();
    });
    TransferRequest request;
    request.send = request.receive = true;
    request.previewOnly = request.previewFirst = request.showStatus = false;
    if (!dm.StartTransfer(request))
        return consoleFail(QStringLiteral("A send/receive run is already in progress."));
    QTimer abortWatch;
    QObject::connect(&abortWatch, &QTimer::timeout, &loop, [&] {
        if (consoleAbort) {
            // Cancelling first releases a run that is waiting for an answer; only then is it
            // sensible to wait for the transfer to stop. The loop itself ends through
            // transferFinished.
            handOff->cancel();
            dm.stopTransferAndWait();
        }
    });
    abortWatch.start(200);
    loop.exec();
    // The queued status lines of the run's end.
    QCoreApplication::sendPostedEvents();
    consoleSay(QStringLiteral("%1 new mails.").arg(newMessages));
    // Status 0 needs a run without errors, without accounts left out and without an interrupt. One
    // account skipped for lack of a password gives 1, even if the others delivered mail.
    return lines.errors() == 0 && accountsLeftOut == 0 && !consoleAbort ? 0 : 1;
}

} // namespace

int runImportCommand(const ConsoleCommand &command, Settings &settings)
{
    // Checked before the store is opened, so a mistyped kind is refused with status 2 and touches
    // nothing.
    const std::optional<ImportKind> kind = importKindFromName(command.importKind);
    if (!kind)
        return consoleFail(QStringLiteral("Unknown import kind \"%1\".").arg(command.importKind), 2);
    TDM1 dm;
    try {
        dm.setSettingsPath(settings.Database.SettingsPath);
        dm.setMailPath(settings.Database.MailPath);
        dm.Start();
    } catch (const KorvoError &e) {
        return consoleFail(e.message());
    }
    // A mailbox is read by the byte, a folder by the file.
    const bool mailbox = *kind == ImportKind::Mbox || *kind == ImportKind::Mboxo || *kind == ImportKind::Mboxrd
        || *kind == ImportKind::Mboxcl2;
    PercentLines lines(QStringLiteral("Import"), mailbox ? QString() : QStringLiteral("files"));
    const ImportResult result = importMail(dm, *kind, command.file, command.folder, [&lines](const ImportProgress &p) {
        // Reports without a known total are dropped; PercentLines would take a total of zero for
        // 100%.
        if (p.total > 0)
            lines(p.done, p.total);
    }, &consoleAbort);
    // Problems with single mails are printed but do not end the command; the count of imported
    // mails still follows.
    for (const QString &problem : result.problems)
        consoleFail(problem, 0);
    consoleSay(QStringLiteral("Imported %1 mails.").arg(result.imported));
    if (!result.error.isEmpty())
        return consoleFail(result.error);
    if (result.cancelled)
        return consoleFail(QStringLiteral("Import stopped."));
    // Skipped mails alone give status 1: 98 imported and 2 skipped is reported as a failure to a
    // calling script, though the 98 are in the store.
    return result.skipped > 0 ? 1 : 0;
}

int runConsoleCommand(const ConsoleCommand &command, const QStringList &arguments, int argc, char *argv[])
{
    // Handled before the lock, so help also works while the program is running.
    if (command.kind == ConsoleCommand::Kind::Help) {
        std::fprintf(stdout, "%s", qPrintable(commandLineHelp()));
        return 0;
    }
    QCoreApplication app(argc, argv);
    // Lives until this function returns, which keeps the lock for the whole command.
    SingleInstance instance;
    if (instance.Acquire() != SingleInstance::Role::First)
        return consoleFail(QStringLiteral("Korvo Mail is running. Close it first: it keeps the mail store open."), 2);
    catchInterrupts();
    Settings settings;
    // A restore into a folder of its own needs nothing of the profile.
    const bool needsProfile = command.kind != ConsoleCommand::Kind::Restore || command.toFolder.isEmpty();
    bool newSettingsFile = false;
    if (needsProfile && !loadProfile(arguments, settings, &newSettingsFile))
        return 1;
    switch (command.kind) {
    case ConsoleCommand::Kind::Backup:
        return runBackup(command, settings);
    case ConsoleCommand::Kind::Restore:
        return runRestore(command, settings, newSettingsFile);
    case ConsoleCommand::Kind::SendReceive:
        return runSendReceive(settings);
    case ConsoleCommand::Kind::Import:
        return runImportCommand(command, settings);
    default:
        return consoleFail(QStringLiteral("Nothing to do."), 2);
    }
}
