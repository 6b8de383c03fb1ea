#pragma once

#include <QString>
#include <QStringList>

// What the program was started with, after the options that only this process uses
// (`--profile DIR`, read by ProfileFolder) are taken out. `handOver` holds the switches in their backslash
// form (`\m`, `\o`, `\r`, `\D`), one argument per entry, ready for `HandleCommandLine`
// here or in the running instance. The long forms `--mailto ADDRESS`, `--open FILE`,
// `--raise`, `--wizard` and the bare URLs desktop launchers pass (`mailto:...`,
// `file://...`) become those switches.
struct StartupArguments
{
    QStringList handOver;
    QString error; // set when an option lacks its value
};

StartupArguments ParseStartupArguments(const QStringList &arguments);

// The lines a command line hands over: the arguments with leading and trailing blank
// entries dropped, or the restore switch alone when nothing is left.
QStringList HandOverLines(const QStringList &arguments);

struct CommandLineAction
{
    enum Kind { None, ComposeTo, OpenFile, Restore, ForceWizard };
    Kind kind = None;
    QString value; // the mailto text after "mailto:", or the message file path

    bool operator==(const CommandLineAction &) const = default;
};

// Scans the lines in order; a later switch overrides an earlier one.
CommandLineAction ParseCommandLine(const QStringList &lines);
