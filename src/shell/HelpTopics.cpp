#include "shell/HelpTopics.h"

#include "shell/ProfileFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

bool IsTopicName(const QString &topic)
{
    static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9_]+$"));
    return name.match(topic).hasMatch();
}

} // namespace

QString HelpFolder()
{
    return QDir(ProgramFolder()).filePath(QStringLiteral("help"));
}

QString HelpPagePath(const QString &topic, const QString &helpFolder)
{
    const QDir folder(helpFolder);
    if (IsTopicName(topic)) {
        const QString page = folder.filePath(topic + QStringLiteral(".html"));
        if (QFileInfo(page).isFile())
            return page;
    }
    const QString contents = folder.filePath(QStringLiteral("index.html"));
    return QFileInfo(contents).isFile() ? contents : QString();
}

QString HelpPagePath(const QString &topic)
{
    return HelpPagePath(topic, HelpFolder());
}
