#include "shell/Diverse.h"

#include "shell/KorvoError.h"
#include "shell/ProfileFolder.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QMimeDatabase>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>

namespace {

const QString kXdgMime = QStringLiteral("xdg-mime");

// A text that begins with a scheme ("mailto:", "file:", "javascript:") rather than with a
// host and port ("www.x.org:8080/").
bool hasOtherScheme(const QString &text)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:(?!\\d+(/|$))"));
    return scheme.match(text).hasMatch();
}

QString mimeTypeOfExtension(const QString &extension)
{
    QString suffix = extension;
    if (suffix.startsWith(u'.'))
        suffix.remove(0, 1);
    if (suffix.isEmpty())
        return {};
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QStringLiteral("x.") + suffix, QMimeDatabase::MatchExtension);
    return type.isDefault() ? QString() : type.name();
}

// Runs xdg-mime; its first output line, or a null string when it is missing or fails.
QString runXdgMime(const QStringList &arguments, bool *ok)
{
    *ok = false;
    if (QStandardPaths::findExecutable(kXdgMime).isEmpty())
        return {};
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(kXdgMime, arguments);
    process.closeWriteChannel();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    *ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return QString::fromLocal8Bit(process.readAllStandardOutput()).section(u'\n', 0, 0).trimmed();
}

QString commandLineText(const QString &program, const QStringList &arguments)
{
    QStringList parts{program};
    parts += arguments;
    return parts.join(u' ');
}

} // namespace

QUrl WebAddress(const QString &address)
{
    const QString text = address.trimmed();
    if (text.isEmpty())
        return {};
    QString candidate;
    if (text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        || text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        candidate = text;
    } else if (hasOtherScheme(text) || text.contains(QLatin1String("://"))) {
        return {};
    } else {
        candidate = QStringLiteral("http://") + text;
    }
    const QUrl url(candidate, QUrl::TolerantMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return {};
    return url;
}

bool OpenUrl(const QString &address, const std::function<bool(const QUrl &)> &open)
{
    const QUrl url = WebAddress(address);
    return url.isValid() && open(url);
}

QString AssociatedCommand(const QString &extension)
{
    const QString mimeType = mimeTypeOfExtension(extension);
    if (mimeType.isEmpty())
        return {};
    bool ok = false;
    const QString entry = runXdgMime({QStringLiteral("query"), QStringLiteral("default"), mimeType}, &ok);
    return ok ? entry : QString();
}

void GetConsoleOutput(const QString &program, const QStringList &arguments, QStringList &list, int timeoutMs)
{
    list.clear();
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    const QFileInfo programFile(program);
    const bool hasFolder = program.contains(u'/');
    process.setWorkingDirectory(hasFolder && programFile.dir().exists() ? programFile.absolutePath()
                                                                        : ProgramFolder());
    process.start(program, arguments);
    if (!process.waitForStarted()) {
        throw KorvoError(QStringLiteral("CreateProcess() in function %1() failed!\nCommand line = %2")
                             .arg(QStringLiteral("GetConsoleOuput"), commandLineText(program, arguments)));
    }
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        throw KorvoError(QStringLiteral("Function %1() failed!\nCommand line = %2")
                             .arg(QStringLiteral("GetConsoleOuput"), commandLineText(program, arguments)));
    }
    QString output = QString::fromLocal8Bit(process.readAll());
    output.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    list = output.split(u'\n');
    if (!list.isEmpty() && list.last().isEmpty())
        list.removeLast();
}

bool IsIPv4Address(const QString &text)
{
    const QStringList parts = text.split(u'.');
    if (parts.size() != 4)
        return false;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString &part = parts.at(i);
        if (part.isEmpty() || part.size() > 3
            || !std::all_of(part.begin(), part.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
            return false;
        const int value = part.toInt();
        if (value > 254 || (i == 0 && value < 1))
            return false;
    }
    return true;
}

QString FindDnsServer(const QString &resolvConfPath)
{
    QFile file(resolvConfPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    while (!file.atEnd()) {
        QString line = QString::fromLocal8Bit(file.readLine());
        const qsizetype comment = line.indexOf(QRegularExpression(QStringLiteral("[#;]")));
        if (comment >= 0)
            line.truncate(comment);
        const QStringList words = line.simplified().split(u' ', Qt::SkipEmptyParts);
        if (words.size() < 2 || words.at(0) != QLatin1String("nameserver"))
            continue;
        const QString &server = words.at(1);
        if (IsIPv4Address(server))
            return server;
        // An IPv6 server, possibly with a zone ("fe80::1%eth0").
        const QHostAddress address(server);
        if (address.protocol() == QAbstractSocket::IPv6Protocol)
            return server;
    }
    return {};
}
