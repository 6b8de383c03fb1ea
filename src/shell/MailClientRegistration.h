#pragma once

#include <QString>
#include <QStringList>

// KorvoMail as a mail client of the desktop: a per-user desktop entry that launchers use
// for mailto: links and message files, and the per-user default handlers set with
// xdg-mime.

QString desktopEntryFileName();
// The entry for the executable at `executablePath`; launchers call it with one URL.
QString desktopEntryText(const QString &executablePath);

// Writes the desktop entry when it is missing or names another executable. Failures are
// returned, never raised: start-up goes on without the entry.
bool registerMailClient(const QString &executablePath, QString *error = nullptr);

// Makes the desktop entry the user's default handler of the given MIME types.
bool setDefaultHandler(const QStringList &mimeTypes, QString *error = nullptr);
// The desktop entry that handles the MIME type now ("thunderbird.desktop"); empty when
// none is set or xdg-mime cannot tell.
QString defaultHandlerOf(const QString &mimeType);

inline const QStringList MailtoMimeTypes{QStringLiteral("x-scheme-handler/mailto")};
inline const QStringList MessageFileMimeTypes{QStringLiteral("message/rfc822"),
                                              QStringLiteral("application/vnd.ms-outlook")};
