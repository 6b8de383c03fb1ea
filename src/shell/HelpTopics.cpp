#include "shell/HelpTopics.h"

#include "shell/ProfileFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

bool isTopicName(const QString &topic)
{
    static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9_]+$"));
    return name.match(topic).hasMatch();
}

} // namespace

QString HelpFolder()
{
    return QDir(ProgramFolder()).filePath(QStringLiteral("help"));
}

QString helpPagePath(const QString &topic, const QString &helpFolder)
{
    const QDir folder(helpFolder);
    if (isTopicName(topic)) {
        const QString page = folder.filePath(topic + QStringLiteral(".html"));
        if (QFileInfo(page).isFile())
            return page;
    }
    const QString contents = folder.filePath(QStringLiteral("index.html"));
    return QFileInfo(contents).isFile() ? contents : QString();
}

QString helpPagePath(const QString &topic)
{
    return helpPagePath(topic, HelpFolder());
}
