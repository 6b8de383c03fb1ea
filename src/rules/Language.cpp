#include "rules/Language.h"

#include "shell/SysVar.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QStringDecoder>
#include <QStringEncoder>

#include <hunspell/hunspell.hxx>

#include <memory>

namespace {

struct LanguageDef
{
    const char *caption;
    const char *dictionary;
};

constexpr LanguageDef Languages[LanguageCount] = {
    {"Any", ""},         {"Afrikaans", "af_ZA"}, {"Czech", "cs_CZ"},     {"Danish", "da_DK"},
    {"Dutch", "nl_NL"},  {"English", "en_US"},   {"Finnish", "fi_FI"},   {"French", "fr_FR"},
    {"Hungary", "hu_HU"}, {"German", "de_DE"},   {"Italian", "it_IT"},   {"Norwegian", "nb_NO"},
    {"Polish", "pl_PL"}, {"Portugese", "pt_PT"}, {"Russian", "ru_RU"},   {"Spanish", "es_ES"},
    {"Swedish", "sv_SE"},
};

// One loaded dictionary; hunspell keeps state between calls, so each is used by one
// thread at a time.
struct Dictionary
{
    QMutex mutex;
    std::unique_ptr<Hunspell> speller;
    QStringEncoder encoder;
};

QMutex s_dictionariesMutex;
QHash<QString, std::shared_ptr<Dictionary>> s_dictionaries;   // by .dic path; null when unusable

std::shared_ptr<Dictionary> dictionary(const QString &folder, int index)
{
    const QString base = QDir(folder).filePath(QLatin1String(Languages[index].dictionary));
    const QString dic = base + QStringLiteral(".dic");
    QMutexLocker lock(&s_dictionariesMutex);
    auto found = s_dictionaries.constFind(dic);
    if (found != s_dictionaries.constEnd())
        return *found;
    std::shared_ptr<Dictionary> d;
    const QString aff = base + QStringLiteral(".aff");
    if (QFile::exists(dic) && QFile::exists(aff)) {
        d = std::make_shared<Dictionary>();
        d->speller = std::make_unique<Hunspell>(QFile::encodeName(aff).constData(), QFile::encodeName(dic).constData());
        const QString encoding = QString::fromStdString(d->speller->get_dict_encoding());
        d->encoder = QStringEncoder(encoding.isEmpty() ? "ISO-8859-1" : encoding.toLatin1().constData());
        if (!d->encoder.isValid())
            d.reset();
    }
    s_dictionaries.insert(dic, d);
    return d;
}

// The words of the text the spell checker is asked about: runs of letters (with inner
// apostrophes and hyphens), of two letters or more, without digits.
QList<SpellingMark> wordSpans(const QString &text, int limit)
{
    QList<SpellingMark> words;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && words.size() < limit) {
        while (i < n && !text.at(i).isLetterOrNumber())
            ++i;
        const qsizetype start = i;
        bool digit = false;
        while (i < n && (text.at(i).isLetterOrNumber()
                         || ((text.at(i) == u'\'' || text.at(i) == u'-') && i + 1 < n && text.at(i + 1).isLetter()))) {
            digit = digit || text.at(i).isDigit();
            ++i;
        }
        if (!digit && i - start >= 2)
            words << SpellingMark{start, i - start};
    }
    return words;
}

QStringList wordsOf(const QString &text, int limit)
{
    QStringList words;
    for (const SpellingMark &span : wordSpans(text, limit))
        words << text.mid(span.start, span.length);
    return words;
}

} // namespace

QStringList languageCaptions()
{
    QStringList captions;
    for (const LanguageDef &l : Languages)
        captions << QLatin1String(l.caption);
    return captions;
}

QString languageDictionary(int index)
{
    return index > 0 && index < LanguageCount ? QLatin1String(Languages[index].dictionary) : QString();
}

QList<int> AvailableLanguages(const QString &dictionaryFolder)
{
    QList<int> available;
    for (int i = 1; i < LanguageCount; ++i) {
        const QString base = QDir(dictionaryFolder).filePath(QLatin1String(Languages[i].dictionary));
        if (QFile::exists(base + QStringLiteral(".dic")) && QFile::exists(base + QStringLiteral(".aff")))
            available << i;
    }
    return available;
}

LanguageGuess DetectLanguage(const QString &text, const QString &dictionaryFolder)
{
    // Words the dictionaries cannot encode count as unknown, so a few extra are taken.
    const QStringList words = wordsOf(text, WorkingValues::LanguageGuessWords + 1);
    LanguageGuess best;
    if (words.isEmpty())
        return best;
    for (int index : AvailableLanguages(dictionaryFolder)) {
        const std::shared_ptr<Dictionary> d = dictionary(dictionaryFolder, index);
        if (!d)
            continue;
        int known = 0;
        int unknown = 0;
        QMutexLocker lock(&d->mutex);
        for (const QString &word : words) {
            const QByteArray encoded = d->encoder.encode(word);
            if (d->encoder.hasError()) {
                d->encoder.resetState();
                ++unknown;
            } else if (d->speller->spell(encoded.toStdString())) {
                ++known;
            } else {
                ++unknown;
            }
            if (known + unknown > WorkingValues::LanguageGuessWords)
                break;
        }
        const double score = known + unknown > 0 ? double(known) / (known + unknown) : 0;
        if (score > best.score)
            best = {score, index};
    }
    return best;
}

QString dictionaryFolderFor(int language, const QStringList &folders)
{
    const QString name = languageDictionary(language);
    if (name.isEmpty())
        return QString();
    for (const QString &folder : folders) {
        const QDir dir(folder);
        if (QFile::exists(dir.filePath(name + QStringLiteral(".dic"))) && QFile::exists(dir.filePath(name + QStringLiteral(".aff"))))
            return folder;
    }
    return QString();
}

QList<SpellingMark> MisspeltWords(const QString &line, int language, const QString &dictionaryFolder)
{
    QList<SpellingMark> marks;
    if (line.startsWith(u'>') || language <= 0 || language >= LanguageCount)
        return marks;
    const std::shared_ptr<Dictionary> d = dictionary(dictionaryFolder, language);
    if (!d)
        return marks;
    QMutexLocker lock(&d->mutex);
    for (const SpellingMark &span : wordSpans(line, int(line.size()))) {
        const QByteArray encoded = d->encoder.encode(QStringView(line).mid(span.start, span.length));
        if (d->encoder.hasError()) {
            // A word the dictionary cannot even write is not one of its words.
            d->encoder.resetState();
            marks << span;
        } else if (!d->speller->spell(encoded.toStdString())) {
            marks << span;
        }
    }
    return marks;
}

QStringList spellingSuggestions(const QString &word, int language, const QString &dictionaryFolder, int limit)
{
    QStringList suggestions;
    if (language <= 0 || language >= LanguageCount)
        return suggestions;
    const std::shared_ptr<Dictionary> d = dictionary(dictionaryFolder, language);
    if (!d)
        return suggestions;
    QMutexLocker lock(&d->mutex);
    const QByteArray encoded = d->encoder.encode(word);
    if (d->encoder.hasError()) {
        d->encoder.resetState();
        return suggestions;
    }
    const QString encoding = QString::fromStdString(d->speller->get_dict_encoding());
    QStringDecoder decoder(encoding.isEmpty() ? "ISO-8859-1" : encoding.toLatin1().constData());
    for (const std::string &suggestion : d->speller->suggest(encoded.toStdString())) {
        if (suggestions.size() >= limit)
            break;
        suggestions << decoder.decode(QByteArray::fromStdString(suggestion));
    }
    return suggestions;
}
