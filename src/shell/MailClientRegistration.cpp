#include "shell/MailClientRegistration.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

// Quoting of an Exec argument as desktop entries require: the reserved characters are
// escaped inside double quotes, then every backslash once more for the string value.
QString quoteExecArgument(const QString &argument)
{
    QString quoted;
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$')
            || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    // A field code in the path would be expanded by the launcher.
    quoted.replace(QLatin1String("%"), QLatin1String("%%"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString desktopEntryPath()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    return QDir(dir).filePath(desktopEntryFileName());
}

} // namespace

QString desktopEntryFileName()
{
    return QStringLiteral("korvomail.desktop");
}

QString desktopEntryText(const QString &executablePath)
{
    const QStringList mimeTypes = MailtoMimeTypes + MessageFileMimeTypes;
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=KorvoMail\n"
                          "GenericName=Mail Client\n"
                          "Comment=Read and write e-mail\n"
                          "Exec=%1 %u\n"
                          "Icon=mail-client\n"
                          "Terminal=false\n"
                          "Categories=Network;Email;\n"
                          "MimeType=%2;\n")
        .arg(quoteExecArgument(executablePath), mimeTypes.join(QLatin1Char(';')));
}

bool registerMailClient(const QString &executablePath, QString *error)
{
    const QString path = desktopEntryPath();
    const QByteArray wanted = desktopEntryText(executablePath).toUtf8();
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == wanted)
        return true;
    existing.close();

    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(wanted) != wanted.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

bool setDefaultHandler(const QStringList &mimeTypes, QString *error)
{
    QProcess process;
    process.start(QStringLiteral("xdg-mime"),
                  QStringList{QStringLiteral("default"), desktopEntryFileName()} + mimeTypes);
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        if (error)
            *error = process.errorString() + QLatin1Char(' ')
                     + QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
        return false;
    }
    return true;
}

QString defaultHandlerOf(const QString &mimeType)
{
    QProcess process;
    process.start(QStringLiteral("xdg-mime"), QStringList{QStringLiteral("query"), QStringLiteral("default"), mimeType});
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}
