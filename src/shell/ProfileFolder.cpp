#include "shell/ProfileFolder.h"

#include "shell/Diverse.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

QString profileOption(const QStringList &arguments)
{
    // arguments[0] is the program itself.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("--profile") && i + 1 < arguments.size())
            return arguments.at(i + 1);
        if (argument.startsWith(QLatin1String("--profile=")))
            return argument.mid(int(sizeof("--profile=")) - 1);
    }
    return {};
}

QString absoluteFolder(const QString &folder)
{
    return withTrailingSeparator(QDir::cleanPath(QDir(folder).absolutePath()));
}

bool isPortableFolder(const QString &folder)
{
    const QFileInfo settingsFile(QDir(folder).filePath(QStringLiteral("SysVar.ini")));
    return settingsFile.isFile() && QFileInfo(folder).isWritable();
}

} // namespace

QString ProgramFolder()
{
    return withTrailingSeparator(QCoreApplication::applicationDirPath());
}

QString ProfileFolder(const QStringList &arguments, const QProcessEnvironment &environment,
                      const QString &executableFolder)
{
    const QString option = profileOption(arguments);
    if (!option.isEmpty())
        return absoluteFolder(option);

    const QString variable = environment.value(QStringLiteral("KORVOMAIL_PROFILE"));
    if (!variable.isEmpty())
        return absoluteFolder(variable);

    if (!executableFolder.isEmpty() && isPortableFolder(executableFolder))
        return absoluteFolder(executableFolder);

    QString dataHome = environment.value(QStringLiteral("XDG_DATA_HOME"));
    if (dataHome.isEmpty() || QDir::isRelativePath(dataHome))
        dataHome = environment.value(QStringLiteral("HOME"), QDir::homePath()) + QStringLiteral("/.local/share");
    return absoluteFolder(dataHome + QStringLiteral("/KorvoMail"));
}

bool createProfileFolder(const QString &profileFolder)
{
    QDir folder(profileFolder);
    if (folder.exists())
        return true;
    if (!QDir().mkpath(profileFolder))
        return false;
    return QFile::setPermissions(profileFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}
