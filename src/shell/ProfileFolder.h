#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// The folder of the running executable, with a trailing "/": what ships with the program
// (the spam-check library, the tips, the help pages).
QString ProgramFolder();

// The folder that holds what changes (SysVar.ini, WinPos.ini, the profile's text files and,
// by default, Data/ and Mails/), with a trailing "/". In this order:
//   1. the "--profile DIR" (or "--profile=DIR") option of the command line;
//   2. the KORVOMAIL_PROFILE variable;
//   3. the executable's folder when it holds a SysVar.ini and is writable (portable use);
//   4. $XDG_DATA_HOME/KorvoMail/ ($HOME/.local/share/KorvoMail/ when XDG_DATA_HOME is unset
//      or not absolute).
// A relative folder is taken from the current directory. The folder is not created here.
QString ProfileFolder(const QStringList &arguments, const QProcessEnvironment &environment,
                      const QString &executableFolder);

// Creates the profile folder when it is missing, readable by the user only.
bool createProfileFolder(const QString &profileFolder);
