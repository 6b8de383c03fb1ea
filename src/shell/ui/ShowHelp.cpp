#include "shell/ui/ShowHelp.h"

#include "shell/HelpTopics.h"

#include <QDesktopServices>
#include <QUrl>

bool showHelpTopic(const QString &topic)
{
    const QString page = helpPagePath(topic);
    return !page.isEmpty() && QDesktopServices::openUrl(QUrl::fromLocalFile(page));
}
