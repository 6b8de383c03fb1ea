#pragma once

#include <QString>
#include <QStringList>

// What the program was started with, after the options that only this process uses
// (`--profile DIR`, read by ProfileFolder) are taken out. `handOver` holds the switches in their backslash
// form (`\m`, `\o`, `\r`, `\D`), one argument per entry, ready for `HandleCommandLine`
// here or in the running instance. The long forms `--mailto ADDRESS`, `--open FILE`,
// `--raise`, `--wizard` and the bare URLs desktop launchers pass (`mailto:...`,
// `file://...`) become those switches.
// A command that runs without windows and ends the process with its exit status:
// `--help`, `--import KIND PATH --folder NAME`, `--backup FILE [--what BITS]`,
// `--restore FILE [--to DIR]`, `--send-receive`.
struct ConsoleCommand
{
    enum class Kind { None, Help, Import, Backup, Restore, SendReceive };
    Kind kind = Kind::None;
    QString file;        // the backup file, or the path to import
    QString importKind;  // one of importKinds()
    QString folder;      // --folder: the store folder the import goes into
    QString toFolder;    // --to: the folder a restore goes into
    int what = 3;        // --what: 1 e-mails, 2 settings, 4 the program, added up
};

// The KIND names `--import` takes.
QStringList importKinds();
// The text `--help` prints.
QString commandLineHelp();

struct StartupArguments
{
    QStringList handOver;
    ConsoleCommand command;
    QString error; // set when an option is unknown, lacks its value or does not fit the others
};

StartupArguments parseStartupArguments(const QStringList &arguments);

// The lines a command line hands over: the arguments with leading and trailing blank
// entries dropped, or the restore switch alone when nothing is left.
QStringList HandOverLines(const QStringList &arguments);

struct CommandLineAction
{
    enum class Kind { None, ComposeTo, OpenFile, Restore, ForceWizard };
    Kind kind = Kind::None;
    QString value; // the mailto text after "mailto:", or the message file path

    bool operator==(const CommandLineAction &) const = default;
};

// Scans the lines in order; a later switch overrides an earlier one.
CommandLineAction parseCommandLine(const QStringList &lines);
