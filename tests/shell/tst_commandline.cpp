/*
 * Checks the steps that turn program arguments into one action. parseStartupArguments rewrites
 * long options and launcher URLs as backslash switches, or finds a console command or an error;
 * HandOverLines tidies the ends of a switch list; parseCommandLine reads such a list and settles
 * on a single action. Each step is tested alone with its own rows, but the output of one has the
 * form the next one reads: "--mailto a@b" becomes \m and "mailto:a@b", which is then a message to
 * a@b.
 */
#include "shell/CommandLine.h"

#include <QTest>

// Lets a whole expected action be a column in commandLine_data and be fetched again by QFETCH.
Q_DECLARE_METATYPE(CommandLineAction)

class TestCommandLine : public QObject
{
    Q_OBJECT
private slots:
    void startupArguments_data();
    void startupArguments();
    void optionWithoutValue();
    void consoleCommands_data();
    void consoleCommands();
    void refusedArguments_data();
    void refusedArguments();
    void handOverLines_data();
    void handOverLines();
    void commandLine_data();
    void commandLine();
};

void TestCommandLine::startupArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("handOver");

    QTest::newRow("none") << QStringList{} << QStringList{};
    QTest::newRow("backslash switches kept")
        << QStringList{"\\m", "mailto:a@b", "\\r"} << QStringList{"\\m", "mailto:a@b", "\\r"};
    QTest::newRow("--mailto with URL") << QStringList{"--mailto", "mailto:a@b?subject=x"}
                                       << QStringList{"\\m", "mailto:a@b?subject=x"};
    // The prefix is put in front because parseCommandLine ignores a \m whose value does not begin
    // with "mailto:".
    QTest::newRow("--mailto with bare address") << QStringList{"--mailto", "a@b"}
                                                << QStringList{"\\m", "mailto:a@b"};
    QTest::newRow("--open") << QStringList{"--open", "/tmp/x.eml"} << QStringList{"\\o", "/tmp/x.eml"};
    QTest::newRow("--raise and --wizard") << QStringList{"--raise", "--wizard"}
                                          << QStringList{"\\r", "\\D"};
    // Both spellings, with a blank and with "=", are dropped together with their value, so neither
    // /p nor /q reaches the hand-over.
    QTest::newRow("--profile is not handed over")
        << QStringList{"--profile", "/p", "\\D", "--profile=/q"} << QStringList{"\\D"};
    // The scheme is recognised in any case but passed on as written; parseCommandLine ignores its
    // case as well.
    QTest::newRow("launcher passes a mailto URL") << QStringList{"MAILTO:a@b"}
                                                  << QStringList{"\\m", "MAILTO:a@b"};
    // A file URL becomes a local path with its escapes undone, here %20 to a blank, since \o is
    // followed by a path.
    QTest::newRow("launcher passes a file URL") << QStringList{"file:///tmp/a%20b.eml"}
                                                << QStringList{"\\o", "/tmp/a b.eml"};
    // Whatever follows \o is its value. Read as an option, a file named --raise would turn into \r
    // and the file name would be lost.
    QTest::newRow("value of \\o is not read as an option")
        << QStringList{"\\o", "--raise"} << QStringList{"\\o", "--raise"};
    QTest::newRow("value of \\m that is a file URL stays")
        << QStringList{"\\m", "file:///x"} << QStringList{"\\m", "file:///x"};
}

void TestCommandLine::startupArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, handOver);
    const StartupArguments parsed = parseStartupArguments(arguments);
    QVERIFY(parsed.error.isEmpty());
    QCOMPARE(parsed.handOver, handOver);
}

// Each option stands last on its line, so there is no value to take. Only the presence of an error
// is checked here, not its wording.
void TestCommandLine::optionWithoutValue()
{
    for (const char *option : {"--profile", "--mailto", "--open"})
        QVERIFY(!parseStartupArguments({QString::fromLatin1(option)}).error.isEmpty());
}

void TestCommandLine::consoleCommands_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<ConsoleCommand::Kind>("kind");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("extra"); // import kind and folder, the restore folder, or the bits
    using C = ConsoleCommand::Kind;
    QTest::newRow("no command") << QStringList{"--profile", "/p"} << C::None << "" << "";
    QTest::newRow("help") << QStringList{"--help"} << C::Help << "" << "";
    QTest::newRow("short help") << QStringList{"-h"} << C::Help << "" << "";
    QTest::newRow("import") << QStringList{"--import", "mbox", "/m/in box", "--folder", "Old\\Mail"}
                            << C::Import << "/m/in box" << "mbox Old\\Mail";
    // The options are collected first and judged together, so --folder may stand before the
    // command it belongs to.
    QTest::newRow("folder before import") << QStringList{"--folder", "A", "--import", "maildir", "/m"}
                                          << C::Import << "/m" << "maildir A";
    // Without --what the backup uses 3.
    QTest::newRow("backup with the default bits") << QStringList{"--backup", "/b.zip"} << C::Backup << "/b.zip" << "3";
    QTest::newRow("backup with bits and a profile")
        << QStringList{"--profile", "/p", "--what", "7", "--backup", "/b.zip"} << C::Backup << "/b.zip" << "7";
    QTest::newRow("restore in place") << QStringList{"--restore", "/b.zip"} << C::Restore << "/b.zip" << "";
    QTest::newRow("restore into a folder") << QStringList{"--restore", "/b.zip", "--to", "/new"}
                                           << C::Restore << "/b.zip" << "/new";
    QTest::newRow("send and receive") << QStringList{"--send-receive"} << C::SendReceive << "" << "";
    // These pass without an error and are not handed over, and "offscreen" is not taken for
    // anything of the program's own. Other short options, such as -x, are refused.
    QTest::newRow("Qt's own options are left to Qt") << QStringList{"-platform", "offscreen", "-reverse"}
                                                     << C::None << "" << "";
}

void TestCommandLine::consoleCommands()
{
    QFETCH(QStringList, arguments);
    QFETCH(ConsoleCommand::Kind, kind);
    QFETCH(QString, file);
    QFETCH(QString, extra);
    const StartupArguments parsed = parseStartupArguments(arguments);
    QCOMPARE(parsed.error, QString());
    // A console command leaves nothing to hand over; refusedArguments_data has the opposite case,
    // a command given together with a window switch.
    QVERIFY(parsed.handOver.isEmpty());
    QCOMPARE(parsed.command.kind, kind);
    QCOMPARE(parsed.command.file, file);
    // Only the fields that belong to the kind are compared. For an import the two parts are joined
    // with a blank, as in "mbox Old\Mail"; for None, Help and SendReceive the extra column is not
    // looked at.
    if (kind == ConsoleCommand::Kind::Import)
        QCOMPARE(parsed.command.importKind + ' ' + parsed.command.folder, extra);
    else if (kind == ConsoleCommand::Kind::Restore)
        QCOMPARE(parsed.command.toFolder, extra);
    else if (kind == ConsoleCommand::Kind::Backup)
        QCOMPARE(QString::number(parsed.command.what), extra);
}

// The error column holds just a part of the expected message, enough to tell the reasons apart.
void TestCommandLine::refusedArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");
    QTest::newRow("unknown long option") << QStringList{"--frobnicate"} << "Unknown option --frobnicate";
    QTest::newRow("unknown short option") << QStringList{"-x"} << "Unknown option -x";
    // A valid option before the wrong one does not save the line: the whole of it is refused.
    QTest::newRow("unknown option after a good one") << QStringList{"--raise", "--importt"} << "Unknown option --importt";
    QTest::newRow("import kind unknown") << QStringList{"--import", "pst", "/m", "--folder", "A"} << "Unknown import kind pst";
    QTest::newRow("import without a path") << QStringList{"--import", "mbox"} << "needs a value";
    QTest::newRow("import without a folder") << QStringList{"--import", "mbox", "/m"} << "needs --folder";
    QTest::newRow("backup without a file") << QStringList{"--backup"} << "needs a value";
    // The bits go from 1 to 7: consoleCommands_data accepts 7, while 8, 0 and a word are refused
    // here.
    QTest::newRow("bits out of range") << QStringList{"--backup", "/b", "--what", "8"} << "--what takes";
    QTest::newRow("bits not a number") << QStringList{"--backup", "/b", "--what", "all"} << "--what takes";
    QTest::newRow("no bits") << QStringList{"--backup", "/b", "--what", "0"} << "--what takes";
    QTest::newRow("two commands") << QStringList{"--backup", "/b", "--restore", "/b"} << "Only one of";
    QTest::newRow("to without restore") << QStringList{"--backup", "/b", "--to", "/d"} << "--to goes with --restore";
    QTest::newRow("what without backup") << QStringList{"--restore", "/b", "--what", "1"} << "--what goes with --backup";
    QTest::newRow("folder without import") << QStringList{"--folder", "A"} << "--folder goes with --import";
    QTest::newRow("a command and a window switch") << QStringList{"--send-receive", "--raise"} << "cannot be given with a command";
}

void TestCommandLine::refusedArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    const QString parsed = parseStartupArguments(arguments).error;
    // No expected part is empty, so arguments that are accepted by mistake fail here too. The full
    // message is printed on failure.
    QVERIFY2(parsed.contains(error), qPrintable(parsed));
}

// Blank entries are dropped at both ends only, and when nothing is left the list becomes \r. An
// inner blank must stay because position matters: without it, the \r after \o would be read as the
// file name.
void TestCommandLine::handOverLines_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("nothing means restore") << QStringList{} << QStringList{"\\r"};
    QTest::newRow("blanks only mean restore") << QStringList{" ", ""} << QStringList{"\\r"};
    QTest::newRow("blank edges dropped") << QStringList{"", "\\D", " "} << QStringList{"\\D"};
    QTest::newRow("inner blank kept") << QStringList{"\\o", "", "\\r"} << QStringList{"\\o", "", "\\r"};
}

void TestCommandLine::handOverLines()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, lines);
    QCOMPARE(HandOverLines(arguments), lines);
}

// Lines are read in order and a later switch replaces the action of an earlier one, so the result
// is a single action. Lines that are no known switch are passed over, and the switches must match
// in case.
void TestCommandLine::commandLine_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<CommandLineAction>("action");
    using A = CommandLineAction;

    QTest::newRow("empty") << QStringList{} << A{};
    QTest::newRow("mailto") << QStringList{"\\m", "mailto:x@y"} << A{A::Kind::ComposeTo, "x@y"};
    QTest::newRow("mailto prefix in any case")
        << QStringList{"\\m", "MailTo:x@y?subject=Hi"} << A{A::Kind::ComposeTo, "x@y?subject=Hi"};
    QTest::newRow("\\m last does nothing") << QStringList{"\\m"} << A{};
    QTest::newRow("\\m without mailto: does nothing") << QStringList{"\\m", "x@y"} << A{};
    // \m takes the next line only if it begins with "mailto:". Here it finds \r, leaves it in
    // place, and that line is then read as a switch of its own.
    QTest::newRow("\\m without mailto: leaves the next line a switch")
        << QStringList{"\\m", "\\r"} << A{A::Kind::Restore, {}};
    QTest::newRow("open file") << QStringList{"\\o", "/tmp/a.eml"} << A{A::Kind::OpenFile, "/tmp/a.eml"};
    QTest::newRow("\\o last does nothing") << QStringList{"\\o"} << A{};
    // Unlike \m, \o takes the next line whatever it looks like, so \D is a file name here and does
    // not force the wizard.
    QTest::newRow("file named like a switch")
        << QStringList{"\\o", "\\D"} << A{A::Kind::OpenFile, "\\D"};
    QTest::newRow("restore") << QStringList{"\\r"} << A{A::Kind::Restore, {}};
    QTest::newRow("wizard") << QStringList{"\\D"} << A{A::Kind::ForceWizard, {}};
    QTest::newRow("\\r then \\D: last wins") << QStringList{"\\r", "\\D"} << A{A::Kind::ForceWizard, {}};
    QTest::newRow("\\D then \\r: last wins") << QStringList{"\\D", "\\r"} << A{A::Kind::Restore, {}};
    // The restore replaces the message, and the address must not linger in the value: the expected
    // action has an empty one.
    QTest::newRow("mailto then restore") << QStringList{"\\m", "mailto:x@y", "\\r"} << A{A::Kind::Restore, {}};
    QTest::newRow("switches are case-sensitive") << QStringList{"\\d", "\\R", "\\M"} << A{};
    QTest::newRow("other text ignored") << QStringList{"hello", "--x"} << A{};
}

// Kind and value are compared separately, so a failure tells which of the two is wrong.
void TestCommandLine::commandLine()
{
    QFETCH(QStringList, lines);
    QFETCH(CommandLineAction, action);
    const CommandLineAction parsed = parseCommandLine(lines);
    QCOMPARE(parsed.kind, action.kind);
    QCOMPARE(parsed.value, action.value);
}

// The functions under test work on string lists alone, so the tests run without a display.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
