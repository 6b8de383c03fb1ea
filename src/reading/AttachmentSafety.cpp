#include "reading/AttachmentSafety.h"

#include "shell/Diverse.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSaveFile>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>

namespace {

// Characters that make a name lie about itself: control characters, and the format
// characters (right-to-left override, zero-width joiners) that turn "txt.exe" into a
// name that reads "exe.txt".
bool isDeceptiveChar(QChar c)
{
    switch (c.category()) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Other_Surrogate:
    case QChar::Other_NotAssigned:
        return true;
    default:
        return false;
    }
}

// Extensions of what a desktop would run, install, mount as a program or hand to an
// interpreter when asked to open it.
const QSet<QString> &runnableExtensions()
{
    static const QSet<QString> extensions{
        QStringLiteral("exe"), QStringLiteral("com"), QStringLiteral("bat"), QStringLiteral("cmd"),
        QStringLiteral("scr"), QStringLiteral("pif"), QStringLiteral("msi"), QStringLiteral("msp"),
        QStringLiteral("vbs"), QStringLiteral("vbe"), QStringLiteral("js"), QStringLiteral("jse"),
        QStringLiteral("wsf"), QStringLiteral("wsh"), QStringLiteral("ps1"), QStringLiteral("psm1"),
        QStringLiteral("hta"), QStringLiteral("cpl"), QStringLiteral("lnk"), QStringLiteral("reg"),
        QStringLiteral("inf"), QStringLiteral("scf"), QStringLiteral("url"), QStringLiteral("jar"),
        QStringLiteral("sh"), QStringLiteral("bash"), QStringLiteral("csh"), QStringLiteral("ksh"),
        QStringLiteral("zsh"), QStringLiteral("fish"), QStringLiteral("py"), QStringLiteral("pyc"),
        QStringLiteral("pyw"), QStringLiteral("pl"), QStringLiteral("rb"), QStringLiteral("php"),
        QStringLiteral("run"), QStringLiteral("bin"), QStringLiteral("appimage"), QStringLiteral("desktop"),
        QStringLiteral("deb"), QStringLiteral("rpm"), QStringLiteral("apk"), QStringLiteral("flatpak"),
        QStringLiteral("flatpakref"), QStringLiteral("snap"), QStringLiteral("dmg"), QStringLiteral("app"),
        QStringLiteral("command"), QStringLiteral("out"), QStringLiteral("elf"), QStringLiteral("so"),
        QStringLiteral("dll"), QStringLiteral("sys"), QStringLiteral("chm"), QStringLiteral("iso"),
        QStringLiteral("img"), QStringLiteral("vhd"), QStringLiteral("vhdx"), QStringLiteral("xpi"),
        QStringLiteral("crx"), QStringLiteral("kdesktop"), QStringLiteral("mailcap")};
    return extensions;
}

// Media types (or their parents) that the desktop runs.
const char *const kRunnableTypes[] = {
    "application/x-executable",     "application/x-sharedlib",      "application/x-pie-executable",
    "application/x-shellscript",    "application/x-desktop",        "application/x-ms-dos-executable",
    "application/x-msdownload",     "application/x-msi",            "application/x-ms-shortcut",
    "application/x-perl",           "application/x-ruby",           "text/x-python",
    "text/x-python3",               "application/x-php",            "application/java-archive",
    "application/x-java-archive",   "application/vnd.debian.binary-package", "application/x-rpm",
    "application/x-iso9660-appimage", "application/x-appimage",     "application/x-executable-script",
};

bool startsLikeProgram(const QByteArray &head)
{
    return head.startsWith("MZ") || head.startsWith("\x7f" "ELF") || head.startsWith("#!")
        || head.startsWith("\xca\xfe\xba\xbe") || head.startsWith("\xfe\xed\xfa") || head.startsWith("\xcf\xfa\xed\xfe")
        || head.startsWith("[Desktop Entry]");
}

void reportSafetyError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// Cuts a name to the file-system limit, keeping its extension where that fits.
QString fitNameLength(const QString &name)
{
    if (name.toUtf8().size() <= AttachmentSafety::kMaxNameBytes)
        return name;
    const qsizetype dot = name.lastIndexOf(u'.');
    QString extension = dot > 0 ? name.mid(dot) : QString();
    if (extension.toUtf8().size() > 32)
        extension.clear();
    QString base = dot > 0 && !extension.isEmpty() ? name.first(dot) : name;
    while (!base.isEmpty() && (base + extension).toUtf8().size() > AttachmentSafety::kMaxNameBytes) {
        base.chop(1);
        if (!base.isEmpty() && base.back().isHighSurrogate())
            base.chop(1);
    }
    return base + extension;
}

} // namespace

QString AttachmentSafety::safeFileName(const QString &proposed, QString *error)
{
    const qsizetype slash = std::max(proposed.lastIndexOf(u'/'), proposed.lastIndexOf(u'\\'));
    QString name = proposed.mid(slash + 1).trimmed();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
        reportSafetyError(error, QObject::tr("The attachment has no usable file name."));
        return {};
    }
    for (const QChar c : name) {
        if (isDeceptiveChar(c)) {
            reportSafetyError(error, QObject::tr("The attachment's file name holds control characters."));
            return {};
        }
    }
    qsizetype dots = 0;
    while (dots < name.size() && name.at(dots) == u'.')
        ++dots;
    name.replace(0, dots, QString(dots, u'_'));
    return fitNameLength(name);
}

QString AttachmentSafety::TargetPath(const QString &folder, const QString &proposed, QString *error)
{
    const QString name = safeFileName(proposed, error);
    if (name.isEmpty())
        return {};
    const QFileInfo folderInfo(folder);
    if (!folderInfo.isDir()) {
        reportSafetyError(error, QObject::tr("The folder \"%1\" does not exist.").arg(folder));
        return {};
    }
    const QString path = withTrailingSeparator(folderInfo.absoluteFilePath()) + name;
    if (QFileInfo(path).isSymLink()) {
        reportSafetyError(error, QObject::tr("\"%1\" is a link; choose another name.").arg(path));
        return {};
    }
    return path;
}

bool AttachmentSafety::saveTo(const QString &path, const QByteArray &data, WriteMode mode, QString *error)
{
    const auto permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
        | QFileDevice::ReadOther;
    if (mode == WriteMode::NewOnly) {
        // O_EXCL: an existing file or a link placed there meanwhile makes this fail.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, permissions)) {
            reportSafetyError(error, QObject::tr("Can not write \"%1\": %2").arg(path, file.errorString()));
            return false;
        }
        if (file.write(data) != data.size() || !file.flush()) {
            reportSafetyError(error, QObject::tr("Can not write \"%1\": %2").arg(path, file.errorString()));
            file.close();
            file.remove();
            return false;
        }
        return true;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size()) {
        reportSafetyError(error, QObject::tr("Can not write \"%1\": %2").arg(path, file.errorString()));
        file.cancelWriting();
        return false;
    }
    file.setPermissions(permissions);
    if (!file.commit()) {
        reportSafetyError(error, QObject::tr("Can not write \"%1\": %2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

QString AttachmentSafety::writeTempCopy(const QString &proposed, const QByteArray &data, QString *error)
{
    const QString name = safeFileName(proposed, error);
    if (name.isEmpty())
        return {};
    QTemporaryDir folder(TempFolder() + QStringLiteral("open-XXXXXX"));
    if (!folder.isValid()) {
        reportSafetyError(error, QObject::tr("Can not create a temporary folder: %1").arg(folder.errorString()));
        return {};
    }
    folder.setAutoRemove(false);
    const QString path = folder.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(data) != data.size() || !file.flush()) {
        reportSafetyError(error, QObject::tr("Can not write \"%1\": %2").arg(path, file.errorString()));
        file.close();
        QDir(folder.path()).removeRecursively();
        return {};
    }
    return path;
}

AttachmentSafety::OpenVerdict AttachmentSafety::verdictForOpening(const QString &name, const QByteArray &head)
{
    const QString safeName = safeFileName(name);
    if (safeName.isEmpty() || startsLikeProgram(head))
        return OpenVerdict::SaveOnly;
    const QString extension = QFileInfo(safeName).suffix().toLower();
    if (extension.isEmpty() || runnableExtensions().contains(extension))
        return OpenVerdict::SaveOnly;
    const QMimeType type = QMimeDatabase().mimeTypeForFileNameAndData(safeName, head);
    for (const char *runnable : kRunnableTypes) {
        if (type.inherits(QLatin1String(runnable)))
            return OpenVerdict::SaveOnly;
    }
    return OpenVerdict::Open;
}
