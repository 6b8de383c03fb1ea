#include "shell/TipOfDay.h"

#include "shell/IniFile.h"

#include <QFile>
#include <QRegularExpression>

QStringList loadTips(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList tips;
    const QString text = decodeProfileText(file.readAll());
    for (const QString &line : text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")))) {
        if (!line.trimmed().isEmpty())
            tips << line.trimmed();
    }
    return tips;
}

int nextTipIndex(int lastTip, int tipCount)
{
    if (tipCount <= 0)
        return -1;
    const int next = lastTip + 1;
    return next < 0 || next >= tipCount ? 0 : next;
}
