#pragma once

#include "shell/MailStatus.h"

#include <QDateTime>
#include <QString>

// Message file names: "0000", the status byte in two upper-case hex digits, the local
// date and time of naming to the millisecond, a two-digit collision counter, ".kvf".
inline constexpr int MailFileNameLength = 29;   // 25 characters + ".kvf"

// Makes a new message file name in the directory (a file-system path) and reserves it by
// creating an empty file of that name exclusively, so two threads or processes never get
// the same name. The caller renames the finished message file over the reservation.
// Throws "Bad mail file status" for a status outside 0-255 and "Mail file error." when no
// free name can be had.
QString NewMailFileName(const QString &directory, int status);
// Gives the finished file `from` a new message name in the directory (on the same file
// system) in one step, never replacing a file and with no reservation to make and remove.
// Returns the name, or an empty string when it cannot be moved (it then stays where it was).
// Throws "Bad mail file status" as NewMailFileName does.
QString moveToNewMailFile(const QString &from, const QString &directory, int status);
// The same, but the file keeps its first name too: the new name is a second hard link.
QString linkToNewMailFile(const QString &from, const QString &directory, int status);

// The name for the given status and moment with the given counter (0-99).
QString formatMailFileName(int status, const QDateTime &moment, int counter);

bool IsMailFileName(const QString &name);

// Characters 5-6 as a hex byte; throws "Invalid value in HexStrToInt" unless they are two
// of 0-9, A-F.
int StatusOfFileName(const QString &name);
// The same, or `fallback` for a name that carries no status byte (such a message is listed,
// found and counted with no status bits).
int statusOfFileNameOr(const QString &name, int fallback);

// The name with another status byte (characters 5-6 replaced).
QString mailFileNameWithStatus(const QString &name, int status);

// The moment of naming that the name carries (local time); invalid for a malformed name.
QDateTime timeOfFileName(const QString &name);
