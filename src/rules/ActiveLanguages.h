#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

inline constexpr char ActiveLanguagesFileName[] = "ActiveLang.txt";
// Only this much of the file is read.
inline constexpr qsizetype ActiveLanguagesReadLimit = 1024;

// The languages (index 1 to 16) that "ActiveLang.txt" marks active: a run of 4-character
// records, ":" and the index in three digits. English (5) is always active. Sorted.
QList<int> parseActiveLanguages(const QByteArray &text);
// The file's text for the checked languages, in the given order (":005:016").
QByteArray activeLanguagesText(const QList<int> &languages);
// A language's record (":005") is in the text.
bool activeLanguagesTextHas(const QByteArray &text, int language);

// The first ActiveLanguagesReadLimit bytes of the profile's file; empty when it is missing.
QByteArray readActiveLanguagesFile(const QString &profileFolder);
QList<int> LoadActiveLanguages(const QString &profileFolder);
// Replaces the file atomically. Throws KorvoError when it cannot be written.
void writeActiveLanguagesFile(const QString &profileFolder, const QList<int> &languages);
