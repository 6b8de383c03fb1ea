#pragma once

#include "shell/CommandLine.h"

#include <QStringList>

// Runs a command of the command line without any window: the backup, the restore, the
// import and one send/receive run, each through the same core as the windows, with its
// progress on the terminal. Takes the single-instance lock first, so it never writes a
// store that a running Korvo Mail has open. Returns the process's exit status: 0 when it
// worked, 1 when it failed, 2 when it was refused before anything started.
int runConsoleCommand(const ConsoleCommand &command, const QStringList &arguments, int argc, char *argv[]);

struct Settings;

// The mail import of `korvomail --import`, on the loaded profile.
int runImportCommand(const ConsoleCommand &command, Settings &settings);
