#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The languages a "Language" condition can name, by index; 0 ("Any") is never detected.
inline constexpr int LanguageCount = 17;
QStringList languageCaptions();
// The hunspell dictionary (file base name) of a language index; empty for 0.
QString languageDictionary(int index);

inline constexpr char DefaultDictionaryFolder[] = "/usr/share/hunspell";

struct LanguageGuess
{
    double score = 0;
    int language = 0;
};

// `DetectLanguage`: for each language whose dictionary is installed in the folder, the share
// of the text's first words (at most about 100 checked words) that the dictionary knows;
// the best share wins, the lower index on a tie; 0 when nothing was counted. Dictionaries
// are loaded once per process. Any thread.
LanguageGuess DetectLanguage(const QString &text, const QString &dictionaryFolder = QLatin1String(DefaultDictionaryFolder));
// The languages with an installed dictionary (index 1 to 16).
QList<int> AvailableLanguages(const QString &dictionaryFolder = QLatin1String(DefaultDictionaryFolder));

// Spelling, with the same dictionaries (any thread).
struct SpellingMark
{
    qsizetype start = 0;
    qsizetype length = 0;
};
// The first of the folders that holds the language's dictionary; empty when none does.
QString dictionaryFolderFor(int language, const QStringList &folders);
// The words of a line the language's dictionary does not know: words as the language
// guess reads them (two letters or more, no digits). A quoted line (starting with ">") is
// not checked, nor is any line when the dictionary is missing.
QList<SpellingMark> MisspeltWords(const QString &line, int language, const QString &dictionaryFolder);
// The dictionary's suggestions for a word, at most `limit`.
QStringList spellingSuggestions(const QString &word, int language, const QString &dictionaryFolder, int limit = 8);
