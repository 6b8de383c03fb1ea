#pragma once

#include "rules/Language.h"

#include <QList>
#include <QStringList>
#include <QSyntaxHighlighter>

#include <functional>

class QAction;
class QActionGroup;
class QMenu;
class QTextCursor;
class QToolButton;
class QWidget;
struct Settings;

// TSynKorvoMailSyn: marks the links of the text (mail, www, http and ftp addresses) in
// italic navy, when asked to, and, while spelling is checked, the misspelt words with a
// red wave. The marks live in the text's layout only, never in the text or the document
// a message is built from.
class TSynKorvoMailSyn : public QSyntaxHighlighter
{
public:
    TSynKorvoMailSyn(QTextDocument *document, bool markLinks);

    using SpellChecker = std::function<QList<SpellingMark>(const QString &line)>;
    // Null: no spelling marks.
    void setSpellChecker(SpellChecker checker);

protected:
    void highlightBlock(const QString &text) override;

private:
    bool m_markLinks = true;
    SpellChecker m_spellChecker;
};

// "Spell check" (F7) and the language menu of a composer, the same in the plain and the
// HTML one: the language chosen, or detected from the text with "Auto", the misspelt
// words marked by the composer's highlighter, and the suggestions for one of them.
class SpellCommands
{
public:
    SpellCommands(const Settings &settings, QWidget *window, TSynKorvoMailSyn &highlighter);

    // 0 "Auto" or 1 to 16.
    int language() const { return m_language; }
    // The language menu's choice; with spelling on, the marks follow it.
    void setLanguage(int language);
    // Marks the misspelt words in the language chosen, or detected from the document's text
    // with "Auto". False (after the error box) when no language can be found.
    bool SpellCheck();
    // Suggestions for the misspelt word at a document position; empty when it is spelt right.
    QStringList suggestionsAt(int position) const;
    // The suggestions for the misspelt word at `clicked`, put first in the editor's menu;
    // choosing one replaces the word.
    void addSuggestions(QMenu &menu, const QTextCursor &clicked);
    // `paint` runs without the spelling marks: they are the writer's, not the message's.
    void withoutMarks(const std::function<void()> &paint);

    QAction *acSpellCheck = nullptr;
    // The language menu's button, for the composer's tool bar.
    QToolButton *tbxLanguages = nullptr;

private:
    QString DictionaryFolder(int language) const;
    void FillLanguages();
    void showLanguage();
    void showError(const QString &text);

    const Settings &m_settings;
    QWidget *m_window;
    TSynKorvoMailSyn &m_highlighter;
    QActionGroup *m_languageGroup = nullptr;
    int m_language = 0;
    // The language spelling is checked in while "Spell check" is on (0: off).
    int m_spellLanguage = 0;
};
