/*
 * Turns program arguments into work in two stages. parseStartupArguments() sorts them into a
 * console command, a list of backslash switches to hand over, or an error. HandOverLines() trims
 * such a list and makes sure it is not empty, and parseCommandLine() reduces the lines to the
 * single action that AppController carries out. The switches are thus the common form between the
 * stages, whichever spelling the user or the desktop chose.
 */
#include "shell/CommandLine.h"

#include <QUrl>

namespace {

const QString MailtoPrefix = QStringLiteral("mailto:");

// Case is ignored, so "MAILTO:x" counts too. Text shorter than the prefix gives a shorter left
// part and does not match.
bool startsWithMailto(const QString &text)
{
    return text.left(MailtoPrefix.size()).toLower() == MailtoPrefix;
}

// Options of Qt's own that QApplication takes from the command line; they are left to it.
bool isQtOption(const QString &arg, bool *takesValue)
{
    // For these the caller must skip the next argument as well; otherwise the "offscreen" of
    // `-platform offscreen` would be handed over as a line of its own.
    static const QStringList withValue{"-platform", "-platformpluginpath", "-platformtheme", "-plugin",
                                       "-style", "-stylesheet", "-session", "-display", "-geometry",
                                       "-qwindowgeometry", "-qwindowicon", "-qwindowtitle"};
    static const QStringList alone{"-reverse", "-widgetcount", "-nograb", "-dograb", "-sync"};
    *takesValue = withValue.contains(arg);
    return *takesValue || alone.contains(arg);
}

bool isConsoleOption(const QString &arg)
{
    // takeConsoleOption() takes whatever is listed here and has no branch there for `--what`, so a
    // new option needs its branch before that last part.
    static const QStringList options{"--help", "-h", "--import", "--folder", "--backup", "--what",
                                     "--restore", "--to", "--send-receive"};
    return options.contains(arg);
}

// Reads one option of a command; false with the error set when it does not fit.
bool takeConsoleOption(const QStringList &arguments, qsizetype &i, ConsoleCommand &command, QString &error)
{
    // Keeps naming the option for the error texts while i moves on over its values.
    const QString &arg = arguments.at(i);
    // Takes the next argument whatever it looks like, but counts an empty one as missing. Moving
    // the caller's i makes the loop in parseStartupArguments() step over the value.
    const auto value = [&](QString &into) {
        if (i + 1 >= arguments.size() || arguments.at(i + 1).isEmpty()) {
            error = QStringLiteral("Option %1 needs a value.").arg(arg);
            return false;
        }
        into = arguments.at(++i);
        return true;
    };
    // Allows one kind of command per start. The same command given twice passes, and its later
    // values replace the earlier ones.
    const auto start = [&](ConsoleCommand::Kind kind) {
        if (command.kind != ConsoleCommand::Kind::None && command.kind != kind) {
            error = QStringLiteral("Only one of --help, --import, --backup, --restore and --send-receive can be given.");
            return false;
        }
        command.kind = kind;
        return true;
    };
    if (arg == QLatin1String("--help") || arg == QLatin1String("-h"))
        return start(ConsoleCommand::Kind::Help);
    if (arg == QLatin1String("--send-receive"))
        return start(ConsoleCommand::Kind::SendReceive);
    if (arg == QLatin1String("--import")) {
        // The order of the calls is the order on the command line: `--import mbox PATH` reads the
        // kind first, then the path, and stops at the first that is missing.
        if (!start(ConsoleCommand::Kind::Import) || !value(command.importKind) || !value(command.file))
            return false;
        if (!importKinds().contains(command.importKind)) {
            error = QStringLiteral("Unknown import kind %1; the kinds are %2.")
                        .arg(command.importKind, importKinds().join(QStringLiteral(", ")));
            return false;
        }
        return true;
    }
    if (arg == QLatin1String("--backup"))
        return start(ConsoleCommand::Kind::Backup) && value(command.file);
    if (arg == QLatin1String("--restore"))
        return start(ConsoleCommand::Kind::Restore) && value(command.file);
    // Not tied to a command here, because `--folder` may come before `--import`;
    // checkConsoleCommand() tests the pairing at the end.
    if (arg == QLatin1String("--folder"))
        return value(command.folder);
    if (arg == QLatin1String("--to"))
        return value(command.toFolder);
    // --what
    QString bits;
    if (!value(bits))
        return false;
    bool ok = false;
    command.what = bits.toInt(&ok);
    // The range holds the sums of 1, 2 and 4: 5 means e-mails and the program, while 0, 8 and text
    // that is no number are refused.
    if (!ok || command.what < 1 || command.what > 7) {
        error = QStringLiteral("--what takes 1 (e-mails), 2 (settings), 4 (the program) or their sum, not %1.").arg(bits);
        return false;
    }
    return true;
}

// The options that belong to one command only, checked once all are read.
QString checkConsoleCommand(const ConsoleCommand &command, const QStringList &arguments)
{
    // Looks at the arguments themselves, since the command cannot tell: `what` is 3 both by
    // default and when `--what 3` was given.
    const auto given = [&](const char *option) { return arguments.contains(QLatin1String(option)); };
    if (given("--folder") && command.kind != ConsoleCommand::Kind::Import)
        return QStringLiteral("--folder goes with --import.");
    if (given("--what") && command.kind != ConsoleCommand::Kind::Backup)
        return QStringLiteral("--what goes with --backup.");
    if (given("--to") && command.kind != ConsoleCommand::Kind::Restore)
        return QStringLiteral("--to goes with --restore.");
    if (command.kind == ConsoleCommand::Kind::Import && command.folder.isEmpty())
        return QStringLiteral("--import needs --folder NAME, the folder the mail goes into.");
    return QString();
}

} // namespace

// The one list behind the check of `--import`, its error text and the help. Kinds are compared
// exactly, so "MBOX" is not accepted.
QStringList importKinds()
{
    return {QStringLiteral("raw"), QStringLiteral("mbox"), QStringLiteral("mboxo"), QStringLiteral("mboxrd"),
            QStringLiteral("mboxcl2"), QStringLiteral("maildir"), QStringLiteral("dbx")};
}

// The kinds are filled in from importKinds(), but the rest is fixed text: the "3 when not given"
// has to follow the default of ConsoleCommand::what.
QString commandLineHelp()
{
    return QStringLiteral(
        "Usage: korvomail [OPTION...] [mailto:ADDRESS | file://MESSAGE]\n"
        "\n"
        "Korvo Mail, an e-mail client. Without a command it opens its windows, or hands the\n"
        "command line to the Korvo Mail already running.\n"
        "\n"
        "Options for the windows:\n"
        "  --profile DIR            use the profile in DIR (settings, databases, mail)\n"
        "  --mailto ADDRESS         write a new message to ADDRESS (a mailto: link)\n"
        "  --open FILE              open a message file in the composer\n"
        "  --raise                  bring the running Korvo Mail to the front\n"
        "  --wizard                 show the welcome wizard\n"
        "\n"
        "Commands that need no display; each ends with status 0 when it worked:\n"
        "  --import KIND PATH --folder NAME\n"
        "                           import mail from PATH into the folder NAME;\n"
        "                           KIND is one of %1\n"
        "  --backup FILE [--what BITS]\n"
        "                           write a backup, a ZIP archive, to FILE; BITS adds\n"
        "                           up 1 (e-mails), 2 (settings) and 4 (the program);\n"
        "                           3 when not given\n"
        "  --restore FILE [--to DIR]\n"
        "                           check and restore a backup into DIR, or where the\n"
        "                           profile keeps each part\n"
        "  --send-receive           send the Outbox and fetch the mail of every active\n"
        "                           account once\n"
        "  -h, --help               show this text\n")
        .arg(importKinds().join(QStringLiteral(", ")));
}

// Expects the arguments without the program name, which would otherwise be handed over as a plain
// line and make every console command fail. The first bad option ends the scan with the error set,
// leaving the result only partly filled, so callers look at the error first. The order of the
// branches matters: the test for a leading dash has to come after all known options.
StartupArguments parseStartupArguments(const QStringList &arguments)
{
    StartupArguments result;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        const bool hasValue = i + 1 < arguments.size();
        bool qtValue = false;
        if (isConsoleOption(arg)) {
            if (!takeConsoleOption(arguments, i, result.command, result.error))
                return result;
        } else if (isQtOption(arg, &qtValue)) {
            // When the value is missing, i moves past the end and the loop simply stops; the
            // complaint is left to Qt.
            if (qtValue)
                ++i;
        } else if (arg == QLatin1String("--profile") || arg == QLatin1String("--mailto")
            || arg == QLatin1String("--open")) {
            if (!hasValue) {
                result.error = QStringLiteral("Option %1 needs a value.").arg(arg);
                return result;
            }
            // Read for `--profile` too, although nothing is handed over for it; otherwise its
            // folder would be taken for a plain argument.
            const QString value = arguments.at(++i);
            if (arg == QLatin1String("--mailto")) {
                // Desktop launchers pass the whole URL; a bare address is accepted too.
                result.handOver << QStringLiteral("\\m")
                                << (startsWithMailto(value) ? value : MailtoPrefix + value);
            } else if (arg == QLatin1String("--open")) {
                result.handOver << QStringLiteral("\\o") << value;
            }
        } else if (arg.startsWith(QLatin1String("--profile="))) {
            // Read by ProfileFolder; nothing to hand over.
        } else if ((arg == QLatin1String("\\m") || arg == QLatin1String("\\o")) && hasValue) {
            // The switch's value goes over as it is, whatever it looks like.
            result.handOver << arg << arguments.at(++i);
        } else if (startsWithMailto(arg)) {
            // What a desktop launcher passes for a mailto: link.
            result.handOver << QStringLiteral("\\m") << arg;
        } else if (arg.startsWith(QLatin1String("file://"), Qt::CaseInsensitive)) {
            result.handOver << QStringLiteral("\\o") << QUrl(arg).toLocalFile();
        } else if (arg == QLatin1String("--raise")) {
            result.handOver << QStringLiteral("\\r");
        } else if (arg == QLatin1String("--wizard")) {
            result.handOver << QStringLiteral("\\D");
        } else if (arg.startsWith(QLatin1Char('-'))) {
            result.error = QStringLiteral("Unknown option %1. Run korvomail --help for the options.").arg(arg);
            return result;
        } else {
            // Plain words, and a `\m` or `\o` at the very end without a value, go over unchanged;
            // parseCommandLine() passes over them.
            result.handOver << arg;
        }
    }
    if (result.error.isEmpty())
        result.error = checkConsoleCommand(result.command, arguments);
    // A command opens no windows, so nothing could act on the switches. Qt's options and
    // `--profile` add nothing to handOver and may accompany a command.
    if (result.error.isEmpty() && result.command.kind != ConsoleCommand::Kind::None && !result.handOver.isEmpty())
        result.error = QStringLiteral("%1 cannot be given with a command.").arg(result.handOver.first());
    return result;
}

// Blank entries between others stay, since one may be the value of the switch before it. For
// example, {"", "\o", "a.eml", " "} becomes {"\o", "a.eml"}, and {" "} becomes {"\r"}, so the
// result holds at least one line.
QStringList HandOverLines(const QStringList &arguments)
{
    QStringList lines = arguments;
    while (!lines.isEmpty() && lines.first().trimmed().isEmpty())
        lines.removeFirst();
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    if (lines.isEmpty())
        lines << QStringLiteral("\\r");
    return lines;
}

// Each match replaces the whole action, so `\o a.eml \r` ends as Restore with an empty value.
// Lines that fit no switch are skipped, and when none fits the kind stays None, on which actOn()
// does nothing.
CommandLineAction parseCommandLine(const QStringList &lines)
{
    CommandLineAction action;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        const bool hasNext = i + 1 < lines.size();
        // A `\m` whose next line lacks the prefix is skipped alone; that next line is then
        // examined as a possible switch itself.
        if (line == QLatin1String("\\m") && hasNext && startsWithMailto(lines.at(i + 1))) {
            // Cuts the 7 characters of the prefix in whatever case they came: "mailto:x" gives
            // "x", and a bare "mailto:" gives an empty value.
            action = {CommandLineAction::Kind::ComposeTo, lines.at(++i).mid(MailtoPrefix.size())};
        } else if (line == QLatin1String("\\o") && hasNext) {
            // The path is taken as it is, even when it looks like a switch.
            action = {CommandLineAction::Kind::OpenFile, lines.at(++i)};
        } else if (line == QLatin1String("\\r")) {
            action = {CommandLineAction::Kind::Restore, {}};
        } else if (line == QLatin1String("\\D")) {
            action = {CommandLineAction::Kind::ForceWizard, {}};
        }
    }
    return action;
}
