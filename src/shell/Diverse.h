#pragma once

#include <QDir>
#include <QLocale>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

// The small operations every part of the program shares: text, addresses, sizes, wrapping,
// files and folders, and the few pieces of the desktop the program talks to.
// Positions are 1-based and -1 means "not found", as the callers count them.

// --- Text -------------------------------------------------------------------------------

int CharPos(QChar c, const QString &s);
int LastCharPos(QChar c, const QString &s);
// The text between the first and the last c; empty unless c occurs at least twice.
QString TextBetween(const QString &s, QChar c);
QString StripAngleBrackets(const QString &s);
// Drops every leading and trailing " and '.
QString StripQuotes(const QString &s);
// Replaces every occurrence of find, going on right after each replacement; true when
// anything was replaced. An empty find replaces nothing.
bool ReplaceAll(QString &s, const QString &find, const QString &replacement);
// Position of pattern in text (case-sensitive). When text is not longer than pattern: 1 if
// both are equal, else -1.
int TextPos(const QString &pattern, const QString &text);
// head = the text of rest before the first c, rest = the text after it; without c the whole
// of rest moves to head.
void SplitAtChar(QChar c, QString &rest, QString &head);
// One word -> last; two -> first, last; three or more -> first, middle, last.
void SplitName3(const QString &text, QString &first, QString &middle, QString &last);
bool StartsWithText(const QString &prefix, const QString &text);
QString AddExtension(const QString &extension, const QString &name);
QString StripExtensions(const QString &name);
// For the backslash-terminated folder paths of the mail tables ("Inbox\", "A\B\").
QString WithTrailingBackslash(const QString &path);
QString WithoutTrailingBackslash(const QString &path);
// For file-system paths.
QString withTrailingSeparator(const QString &path);
QString withoutTrailingSeparator(const QString &path);
// Two characters 0-9 or A-F; throws KorvoError "Invalid value in HexStrToInt" otherwise.
int HexByteToInt(const QString &text);
// b / a, or 0 when a is 0.
double SafeRatio(double a, double b);

// Cuts lines longer than 78 + offset characters at their last blank within that width (or
// hard at the width when there is none). Every resulting line is followed by a CR; the
// input may end its lines with CR, LF or CR LF.
QString WrapText(const QString &text, int offset);
// "1023 bytes", "1.00 kb", "1.00 Mb", "1.00 Gb" with the locale's decimal separator.
QString FormatSize(qint64 bytes, const QLocale &locale = QLocale());

// --- Addresses --------------------------------------------------------------------------

struct NameAndAddress
{
    QString name;
    QString address;
    bool operator==(const NameAndAddress &) const = default;
};

// Splits a display text such as "Bob" <bob@x.org>, Bob <bob@x.org>, bob@x.org (Bob) or a
// bare address, cut into quotes, comments and brackets by the address-list scanner
// (mailformat/AddressList.h). A text without "@" is a name only.
NameAndAddress SplitAddress(const QString &text);
// "name <address>" when both are given, else whichever is not empty.
QString JoinAddress(const QString &name, const QString &address);
// The text as a list shows it: commas in the name become blanks.
QString DisplayAddress(const QString &text);
// An "@" after at least one character in the address part.
bool IsValidAddress(const QString &text);
QString JoinWithCommas(const QStringList &list);
// Index of the first entry equal to text ignoring case; -1 when none.
int IndexOfText(const QStringList &list, const QString &text);

// Lines with an attached integer, as lists with item data keep them.
using TaggedLines = QList<QPair<QString, int>>;
constexpr int NoObjectValue = 2147483647;
int IndexOfObjectValue(const TaggedLines &list, int value);
// The value attached to entry index; -1 when index is out of range or the value is NoObjectValue.
int ObjectAt(const TaggedLines &list, int index);

// --- Files and folders ------------------------------------------------------------------

// Copies source over destination (written under a temporary name and renamed into place),
// then deletes source. When the copy fails, source stays and *error is "Copy file failed.".
bool CopyThenDelete(const QString &source, const QString &destination, QString *error = nullptr);
// Moves a file by renaming it; across file systems by CopyThenDelete. An existing
// destination is replaced.
bool moveFile(const QString &source, const QString &destination, QString *error = nullptr);
// The process's private temporary folder (mode 0700, removed when the process ends), with
// a trailing "/".
QString TempFolder();
// Creates a new empty file named prefix + a unique part (+ "." + extension when given) in
// TempFolder() and returns its path; empty when that fails.
QString NewTempFileName(const QString &prefix, const QString &extension = QString());
// Throws KorvoError with the system's reason when the file cannot be examined.
qint64 FileSizeOf(const QString &path);
// Appends the names (no folder) of the entries of the mask's folder that match the mask's
// wildcard and filters; false when the folder cannot be listed.
bool ListFiles(const QString &mask, QDir::Filters filters, QStringList &list);
// Appends every folder below folder (paths ending in "/"), deepest first: for each
// immediate sub folder in name order first its own descendants, then the immediate sub
// folders themselves. Symbolic links are not followed.
void ListSubdirectories(const QString &folder, QStringList &list);
// "COPY", "MOVE", "RENAME" (any case) of the folder source to destination, or "DELETE" of
// source into the desktop's trash. With renameOnCollision an existing destination makes the
// copy or move go to "name (2)", "name (3)", ... False when source is no folder or the
// operation fails.
bool ShellFileOperation(const QString &operation, bool renameOnCollision, const QString &destination,
                        const QString &source);
// Whether the named window was open, in section "ActiveWindows" of WinPos.ini.
bool ReadWindowActive(const QString &profileFolder, const QString &name);
void WriteWindowActive(const QString &profileFolder, const QString &name, bool active);

// --- System -----------------------------------------------------------------------------

// The http or https address to open for a link text: "www.x.org" becomes
// "http://www.x.org"; any other scheme (mailto:, file:, javascript:, ftp://, ...) gives an
// invalid QUrl.
QUrl WebAddress(const QString &address);
// Opens WebAddress(address) with `open` (the windows pass QDesktopServices::openUrl).
// False, without calling open, when the address is refused.
bool OpenUrl(const QString &address, const std::function<bool(const QUrl &)> &open);

// The desktop entry (e.g. "firefox-esr.desktop") that opens files with this extension
// (".html"); empty when none is registered or xdg-mime is missing. Registering KorvoMail
// itself is MailClientRegistration's work.
QString AssociatedCommand(const QString &extension);

// Runs program with arguments (no shell), standard output and error together, and puts the
// output's lines into list (cleared first). The working folder is the program's folder, or
// the executable's when the program is given without one. Throws KorvoError when the
// program cannot be started, or when it does not end within timeoutMs (-1: no limit).
void GetConsoleOutput(const QString &program, const QStringList &arguments, QStringList &list,
                      int timeoutMs = -1);

// Four dotted decimal parts, the first 1-254, the others 0-254.
bool IsIPv4Address(const QString &text);
// The first name server of the resolver configuration that is a usable IPv4 (as
// IsIPv4Address) or IPv6 address; empty when there is none.
QString FindDnsServer(const QString &resolvConfPath = QStringLiteral("/etc/resolv.conf"));
