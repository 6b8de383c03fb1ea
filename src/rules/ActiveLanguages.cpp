/*
 * Turns the list of active languages into fixed records of four bytes and back, and keeps it in a
 * file of the profile. Parsing skips what it cannot use, so a missing or damaged file still yields
 * at least English.
 */
#include "rules/ActiveLanguages.h"

#include "rules/Language.h"
#include "shell/KorvoError.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <algorithm>

namespace {
constexpr int EnglishLanguage = 5;
constexpr int RecordSize = 4;
} // namespace

QList<int> parseActiveLanguages(const QByteArray &text)
{
    QList<int> languages{EnglishLanguage};
    const QByteArray head = text.left(ActiveLanguagesReadLimit);
    // Only whole records are read: ":005:016:0" gives 5 and 16, and the two bytes left over are
    // ignored.
    for (qsizetype at = 0; at + RecordSize <= head.size(); at += RecordSize) {
        bool ok = false;
        const int index = head.mid(at + 1, RecordSize - 1).toInt(&ok);
        // Drops 0, indexes beyond the table and repeats, English among them, as it is already in
        // the list.
        if (ok && index >= 1 && index < LanguageCount && !languages.contains(index))
            languages << index;
    }
    std::sort(languages.begin(), languages.end());
    return languages;
}

QByteArray activeLanguagesText(const QList<int> &languages)
{
    QByteArray text;
    for (int index : languages)
        text += ':' + QByteArray::number(index).rightJustified(3, '0');
    return text;
}

bool activeLanguagesTextHas(const QByteArray &text, int language)
{
    // The colon and the fixed width keep numbers apart: ":001" is not found in ":016".
    return text.contains(activeLanguagesText({language}));
}

QByteArray readActiveLanguagesFile(const QString &profileFolder)
{
    QFile file(QDir(profileFolder).filePath(QLatin1String(ActiveLanguagesFileName)));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(ActiveLanguagesReadLimit);
}

QList<int> LoadActiveLanguages(const QString &profileFolder)
{
    return parseActiveLanguages(readActiveLanguagesFile(profileFolder));
}

void writeActiveLanguagesFile(const QString &profileFolder, const QList<int> &languages)
{
    QSaveFile file(QDir(profileFolder).filePath(QLatin1String(ActiveLanguagesFileName)));
    const QByteArray text = activeLanguagesText(languages);
    // Until commit succeeds the old file stays as it was, whichever step fails.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        throw KorvoError(QStringLiteral("Can not write %1: %2").arg(file.fileName(), file.errorString()));
}
