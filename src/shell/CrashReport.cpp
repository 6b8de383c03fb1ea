/*
 * Builds the text of a crash report, removes the user's and computer's names from it and keeps it
 * as one file in the profile folder. On std::terminate the handler builds, scrubs and saves in
 * that order and then aborts. takeBugReport hands the saved text out once, because it deletes the
 * file after reading it. The handler finds the folder in a file-level string, which
 * installTerminateHandler fills before it registers the handler.
 */
#include "shell/CrashReport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHostInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSysInfo>

#include <cstdlib>
#include <exception>

#include <pwd.h>
#include <unistd.h>

namespace {

const QString BugReportFile = QStringLiteral("BugReport.txt");
constexpr int ScrubbedHeadLines = 14;

QString loginName()
{
    // Null when the user id has no passwd entry; the environment variable then serves. The entry
    // lives in storage a later call may overwrite, so the name is copied out at once.
    if (const passwd *entry = getpwuid(getuid()))
        return QString::fromLocal8Bit(entry->pw_name);
    return qEnvironmentVariable("USER");
}

QString g_terminateProfileFolder;

[[noreturn]] void writeReportAndAbort()
{
    QString what = QStringLiteral("Unhandled exception");
    // Null when terminate was called without a current exception; the default text then stays.
    // Rethrowing is how the message is reached, and a type not derived from std::exception keeps
    // the default too.
    if (std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception &e) {
            what = QString::fromLocal8Bit(e.what());
        } catch (...) {
        }
    }
    // An exception must not leave a terminate handler, so a failure here costs only the report and
    // the abort below still follows.
    try {
        saveBugReport(g_terminateProfileFolder,
                      prepareBugReport(buildCrashReport(what, QStringLiteral("terminate"))));
    } catch (...) {
    }
    std::abort();
}

} // namespace

QString buildCrashReport(const QString &what, const QString &where)
{
    QStringList lines;
    lines << QStringLiteral("date/time          : %1")
                 .arg(QDateTime::currentDateTime().toString(Qt::ISODate))
          << QStringLiteral("program            : KorvoMail %1")
                 .arg(QCoreApplication::applicationVersion())
          << QStringLiteral("operating system   : %1").arg(QSysInfo::prettyProductName())
          << QStringLiteral("Qt version         : %1").arg(QString::fromLatin1(qVersion()))
          << QStringLiteral("exception location : %1").arg(where)
          << QStringLiteral("exception message  : %1").arg(what);
    return lines.join(QLatin1Char('\n'));
}

QString prepareBugReport(const QString &report, const QString &userName, const QString &hostName)
{
    QStringList lines = report.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    QStringList kept;
    // i counts the lines of the input, dropped ones included, so the last line tested is index 13
    // however many were removed before it.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        if (i < ScrubbedHeadLines
            && (line.startsWith(QLatin1String("computer name"), Qt::CaseInsensitive)
                || line.startsWith(QLatin1String("user name"), Qt::CaseInsensitive)))
            continue;
        kept << line;
    }
    QString text = kept.join(QLatin1Char('\n'));
    // Paths and messages further down may still carry them (a home folder, a peer name).
    for (const QString &name : {userName, hostName}) {
        // A one-letter name would blank that letter throughout the text, and an empty one has
        // nothing to find. With the user "bob", "/home/Bob/x" becomes "/home/<removed>/x".
        if (name.size() >= 2)
            text.replace(name, QStringLiteral("<removed>"), Qt::CaseInsensitive);
    }
    return QStringLiteral("Can you please describe what you where doing when this error occurred?\n\n\n\n")
           + QString(80, QLatin1Char('*')) + QLatin1Char('\n') + text;
}

QString prepareBugReport(const QString &report)
{
    return prepareBugReport(report, loginName(), QHostInfo::localHostName());
}

void saveBugReport(const QString &profileFolder, const QString &report)
{
    // The text goes to a temporary file that replaces the old report only at commit, so a failed
    // write leaves an earlier report as it was.
    QSaveFile file(QDir(profileFolder).filePath(BugReportFile));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(report.toUtf8());
        file.commit();
    }
}

QString takeBugReport(const QString &profileFolder)
{
    QFile file(QDir(profileFolder).filePath(BugReportFile));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString report = QString::fromUtf8(file.readAll());
    file.close();
    file.remove();
    return report;
}

QString bugReportMailtoText(const QString &address, const QString &report)
{
    // One arg call with three texts fills the places in a single pass, so a "%1" inside the report
    // is not taken for a place.
    return QStringLiteral("%1?subject=%2&body=%3")
        .arg(address, QStringLiteral("Korvo Mail error report"), report);
}

void installTerminateHandler(const QString &profileFolder)
{
    g_terminateProfileFolder = profileFolder;
    std::set_terminate(writeReportAndAbort);
}
