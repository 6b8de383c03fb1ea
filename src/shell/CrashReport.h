#pragma once

#include <QString>
#include <QStringList>

// Crash reports: what an unexpected failure leaves in "BugReport.txt" in the profile
// folder, offered for mailing at once and again at the next start.

// The report of one failure: what failed, where, and the program and system versions.
// It names neither the user nor the computer.
QString buildCrashReport(const QString &what, const QString &where);

// The saved form: among the first 14 lines, those starting with "computer name" or
// "user name" go; the user's login and host names are blanked wherever they remain; a
// request for a description heads the text.
QString prepareBugReport(const QString &report, const QString &userName, const QString &hostName);
QString prepareBugReport(const QString &report);

void saveBugReport(const QString &profileFolder, const QString &report);
// Reads and deletes a report saved by an earlier run; a null string when there is none.
QString takeBugReport(const QString &profileFolder);

// The mailto text the composer is opened on for a report.
QString bugReportMailtoText(const QString &address, const QString &report);

// Makes an exception that escapes everything else leave a report before the process
// ends. The handler uses only what it was given here.
void installTerminateHandler(const QString &profileFolder);
