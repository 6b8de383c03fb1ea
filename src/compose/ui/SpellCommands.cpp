/*
 * Runs a composer's spell check and language menu, and draws the link and spelling marks in its
 * text. F7 or a menu choice leads to SpellCheck or setLanguage, which settle the language and hand
 * the highlighter a checking function; the highlighter then calls it on each block it draws. With
 * "Auto" the two call each other: setLanguage asks SpellCheck to detect, and SpellCheck passes the
 * language found back. m_language holds the menu's choice, m_spellLanguage the language in force,
 * 0 while spelling is off. Suggestions check the clicked block afresh instead of reading the drawn
 * marks.
 */
#include "compose/ui/SpellCommands.h"

#include "compose/TextLinks.h"
#include "options/DictionaryDownload.h"
#include "rules/ActiveLanguages.h"
#include "shell/SysVar.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QMessageBox>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>

#include <memory>
#include <utility>

namespace {

QTextCharFormat linkFormat()
{
    QTextCharFormat format;
    format.setFontItalic(true);
    format.setForeground(QColor(Qt::darkBlue));
    return format;
}

} // namespace

TSynKorvoMailSyn::TSynKorvoMailSyn(QTextDocument *document, bool markLinks)
    : QSyntaxHighlighter(document), m_markLinks(markLinks)
{
}

void TSynKorvoMailSyn::setSpellChecker(SpellChecker checker)
{
    m_spellChecker = std::move(checker);
    // Runs highlightBlock over the whole document, so an empty checker takes the old waves away
    // without waiting for an edit.
    rehighlight();
}

void TSynKorvoMailSyn::highlightBlock(const QString &text)
{
    static const QTextCharFormat link = linkFormat();
    if (m_markLinks)
        for (const TextLink &found : findTextLinks(text))
            setFormat(int(found.start), int(found.length), link);
    if (!m_spellChecker)
        return;
    for (const SpellingMark &mark : m_spellChecker(text)) {
        // setFormat replaces what was there, so the wave is added to the format already set by the
        // link pass: a misspelt word inside a link stays italic and navy. This is why links are
        // marked first.
        QTextCharFormat misspelt = format(int(mark.start));
        misspelt.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
        misspelt.setUnderlineColor(Qt::red);
        setFormat(int(mark.start), int(mark.length), misspelt);
    }
}

SpellCommands::SpellCommands(const Settings &settings, QWidget *window, TSynKorvoMailSyn &highlighter)
    : m_settings(settings), m_window(window), m_highlighter(highlighter)
{
    acSpellCheck = new QAction(QStringLiteral("Spell &check"), window);
    acSpellCheck->setObjectName(QStringLiteral("acSpellCheck"));
    acSpellCheck->setCheckable(true);
    acSpellCheck->setShortcut(QKeySequence(Qt::Key_F7));
    acSpellCheck->setIcon(QIcon::fromTheme(QStringLiteral("tools-check-spelling")));
    // triggered comes from the user's click or key, not from setChecked, so SpellCheck can tick or
    // untick the action without landing here again. Unticking calls setLanguage with the language
    // unchanged; it finds the action off and clears the marks.
    QObject::connect(acSpellCheck, &QAction::triggered, window, [this] {
        if (acSpellCheck->isChecked())
            SpellCheck();
        else
            setLanguage(m_language);
    });
    tbxLanguages = new QToolButton(window);
    tbxLanguages->setObjectName(QStringLiteral("tbxLanguages"));
    tbxLanguages->setAccessibleName(QStringLiteral("Spell-check language"));
    tbxLanguages->setToolTip(QStringLiteral("Spell-check language"));
    tbxLanguages->setPopupMode(QToolButton::InstantPopup);
    // setMenu takes no ownership, so the button is made the menu's parent. Menu and group must
    // both exist before FillLanguages.
    tbxLanguages->setMenu(new QMenu(tbxLanguages));
    m_languageGroup = new QActionGroup(window);
    FillLanguages();
}

QString SpellCommands::DictionaryFolder(int language) const
{
    return dictionaryFolderFor(language, {profileDictionaryFolder(m_settings.profileFolder),
                                          QLatin1String(DefaultDictionaryFolder)});
}

void SpellCommands::FillLanguages()
{
    QMenu *menu = tbxLanguages->menu();
    menu->clear();
    const auto add = [this, menu](int language, const QString &caption) {
        QAction *item = menu->addAction(caption);
        item->setObjectName(QStringLiteral("acLanguage%1").arg(language));
        item->setCheckable(true);
        item->setData(language);
        m_languageGroup->addAction(item);
        QObject::connect(item, &QAction::triggered, m_window, [this, language] { setLanguage(language); });
    };
    add(0, QStringLiteral("Auto"));
    const QStringList captions = languageCaptions();
    // An active language without a dictionary folder gets no item. Captions are looked up by
    // language number.
    for (int language : LoadActiveLanguages(m_settings.profileFolder))
        if (!DictionaryFolder(language).isEmpty())
            add(language, captions.value(language));
    showLanguage();
}

void SpellCommands::showLanguage()
{
    // A language without an item leaves nothing ticked, though the button still shows its caption.
    for (QAction *item : m_languageGroup->actions())
        item->setChecked(item->data().toInt() == m_language);
    tbxLanguages->setText(m_language > 0 ? languageCaptions().value(m_language) : QStringLiteral("Auto"));
}

void SpellCommands::setLanguage(int language)
{
    m_language = language;
    showLanguage();
    // With spelling off the choice is only remembered, and used when the check is next turned on.
    if (!acSpellCheck->isChecked()) {
        m_spellLanguage = 0;
        m_highlighter.setSpellChecker({});
        return;
    }
    if (language > 0) {
        m_spellLanguage = language;
        // Looked up once and captured by value, so the checker needs neither this object nor a new
        // lookup for each line.
        const QString folder = DictionaryFolder(language);
        m_highlighter.setSpellChecker(
            [language, folder](const QString &line) { return MisspeltWords(line, language, folder); });
    } else {
        SpellCheck();
    }
}

bool SpellCommands::SpellCheck()
{
    int language = m_language;
    if (language == 0) {
        const LanguageGuess guess = DetectLanguage(m_highlighter.document()->toPlainText());
        // A score of 0.2 is refused, 0.25 is enough. The marks and the tick are cleared before the
        // modal error box opens; m_language stays 0, so the next try detects again.
        if (guess.score < 0.25) {
            acSpellCheck->setChecked(false);
            m_spellLanguage = 0;
            m_highlighter.setSpellChecker({});
            showError(QStringLiteral("Can not detect language. Please write some more words."));
            return false;
        }
        language = guess.language;
    }
    // Must come before setLanguage, which would clear the marks if it found the action unticked. A
    // detected language is stored there as the choice, so later checks keep it until "Auto" is
    // picked again.
    acSpellCheck->setChecked(true);
    setLanguage(language);
    return true;
}

QStringList SpellCommands::suggestionsAt(int position) const
{
    if (m_spellLanguage <= 0)
        return {};
    const QTextBlock block = m_highlighter.document()->findBlock(position);
    // Marks count from the start of their block: in a block at 20, a word with start 4 and length
    // 5 answers to positions 24 to 29. The end is included, so a caret right after the last letter
    // still finds the word.
    const int inBlock = position - block.position();
    const QString folder = DictionaryFolder(m_spellLanguage);
    for (const SpellingMark &mark : MisspeltWords(block.text(), m_spellLanguage, folder))
        if (inBlock >= mark.start && inBlock <= mark.start + mark.length)
            return spellingSuggestions(block.text().mid(mark.start, mark.length), m_spellLanguage, folder);
    return {};
}

void SpellCommands::addSuggestions(QMenu &menu, const QTextCursor &clicked)
{
    if (m_spellLanguage <= 0)
        return;
    const QTextBlock block = clicked.block();
    const int inBlock = clicked.positionInBlock();
    const QString folder = DictionaryFolder(m_spellLanguage);
    for (const SpellingMark &mark : MisspeltWords(block.text(), m_spellLanguage, folder)) {
        if (inBlock < mark.start || inBlock > mark.start + mark.length)
            continue;
        const int start = block.position() + int(mark.start);
        const int length = int(mark.length);
        // Each new item goes in before this same action, which keeps the suggestions in order
        // above the editor's own items. In an empty menu it is null and the items are appended.
        QAction *first = menu.actions().value(0);
        const QStringList suggestions =
            spellingSuggestions(block.text().mid(mark.start, mark.length), m_spellLanguage, folder);
        QTextDocument *document = m_highlighter.document();
        for (const QString &suggestion : suggestions) {
            auto *replace = new QAction(suggestion, &menu);
            QObject::connect(replace, &QAction::triggered, m_window, [document, start, length, suggestion] {
                // The cursor selects the word by its document positions, taken when the menu was
                // filled, so the text must not change in between. insertText then replaces the
                // selection.
                QTextCursor cursor(document);
                cursor.setPosition(start);
                cursor.setPosition(start + length, QTextCursor::KeepAnchor);
                cursor.insertText(suggestion);
            });
            menu.insertAction(first, replace);
        }
        if (suggestions.isEmpty()) {
            auto *none = new QAction(QStringLiteral("(no suggestions)"), &menu);
            none->setEnabled(false);
            menu.insertAction(first, none);
        }
        menu.insertSeparator(first);
        break;
    }
}

void SpellCommands::withoutMarks(const std::function<void()> &paint)
{
    const int spellLanguage = m_spellLanguage;
    if (spellLanguage > 0)
        m_highlighter.setSpellChecker({});
    paint();
    // m_spellLanguage is untouched by the clearing above, so it tells whether marks must come
    // back. A language above 0 is passed so that setLanguage does not start a new detection.
    if (spellLanguage > 0)
        setLanguage(m_language > 0 ? m_language : spellLanguage);
}

void SpellCommands::showError(const QString &text)
{
    QMessageBox::critical(m_window, m_window->windowTitle(), text);
}
