/*
 * Puts signatures and stored texts into a composer's document and connects that composer to the
 * signature/text window service. The opening state decides whether a signature is appended; what
 * was inserted is kept in m_signature, and a later replacement searches the document for exactly
 * that text. Keys and actions go to the service or open a completion menu, whose choice returns
 * through the composer's own InsertTextWithFiles. Until setWindows supplies a service, the opening
 * signature, the menu and both actions stay off.
 */
#include "compose/ui/SigTextComposer.h"

#include "compose/ComposeState.h"
#include "compose/TextSnippets.h"
#include "compose/ui/SelectSigTextWindow.h"
#include "compose/ui/SignatureEditors.h"
#include "rules/Language.h"
#include "shell/KorvoError.h"
#include "store/DM.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QTextCursor>
#include <QTextDocument>

// sourceMailId counts only in the three answering modes; in another mode the result is -1 even
// when the state carries an ID.
qint64 answeredMailId(const ComposeState &state)
{
    const bool answer = state.mode == ComposeMode::Reply || state.mode == ComposeMode::ReplyAll
                        || state.mode == ComposeMode::Forward;
    return answer ? state.sourceMailId : -1;
}

int openingLanguage(const ComposeState &state, const QString &text)
{
    if (answeredMailId(state) < 0)
        return 0;
    const LanguageGuess guess = DetectLanguage(text);
    // A score of exactly 0.25 is still accepted, while 0.24 falls back to 0.
    return guess.score >= 0.25 ? guess.language : 0;
}

SigTextCommands::SigTextCommands(TDM1 &dm, ISigTextComposer &composer, QTextDocument &document,
                                   TextInserter insert)
    : m_dm(dm), m_composer(composer), m_document(document), m_insert(std::move(insert))
{
    QWidget *window = composer.composerWidget();
    acInsSigText = new QAction(QStringLiteral("Si&gnature/Text"), window);
    acInsSigText->setObjectName(QStringLiteral("acInsSigText"));
    acInsSigText->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    QObject::connect(acInsSigText, &QAction::triggered, window, [this] {
        if (m_windows)
            m_windows->showFor(&m_composer);
    });
    acAddSelectionToTexts = new QAction(QStringLiteral("Add selection to &Texts"), window);
    acAddSelectionToTexts->setObjectName(QStringLiteral("acAddSelectionToTexts"));
    QObject::connect(acAddSelectionToTexts, &QAction::triggered, window, [this] { addSelectionToTexts(); });
    // Has to come last, because setWindows dereferences both actions.
    setWindows(nullptr);
}

void SigTextCommands::setWindows(SignatureTextWindows *windows)
{
    m_windows = windows;
    // If the service is destroyed later, m_windows turns null by itself while the actions stay
    // enabled, which is why the handlers test the pointer again.
    acInsSigText->setEnabled(windows != nullptr);
    acAddSelectionToTexts->setEnabled(windows != nullptr);
}

SignatureTextWindows *SigTextCommands::windows() const
{
    return m_windows;
}

void SigTextCommands::setCaretReader(QWidget *viewport, CaretReader reader)
{
    m_viewport = viewport;
    m_caret = std::move(reader);
}

std::optional<QTextCursor> SigTextCommands::insertOpeningSignature(const ComposeState &state, int language)
{
    // A message file keeps what it holds; so does a mailto text that brings its own body.
    const bool withSignature = state.mode != ComposeMode::MessageFile
                               && !(state.mode == ComposeMode::MailtoText && !state.text.isEmpty());
    if (!m_windows || !withSignature)
        return std::nullopt;
    const std::optional<Signature> signature = m_windows->openingSignature(answeredMailId(state), language);
    if (!signature)
        return std::nullopt;
    return InsertSignature(*signature);
}

QTextCursor SigTextCommands::InsertSignature(const Signature &signature)
{
    // placed.text is the whole message with the signature, and placed.caret an offset into it.
    // With 10 characters in the document and 14 in placed.text, the end cursor stands at 10 and
    // mid(10) yields the 4 new ones. This needs the old text to stand unchanged at the front of
    // placed.text.
    const SignaturePlacement placed = AppendSignature(m_document.toPlainText(), signature);
    QTextCursor cursor(&m_document);
    cursor.movePosition(QTextCursor::End);
    // Only what the signature adds is typed in, so the text before it keeps its undo steps.
    m_insert(cursor, placed.text.mid(cursor.position()));
    cursor.setPosition(int(placed.caret));
    m_signature = signature;
    return cursor;
}

std::optional<QTextCursor> SigTextCommands::ReplaceSignature(const Signature &next)
{
    if (m_signature.id < 0)
        return InsertSignature(next);
    const std::optional<SignaturePlacement> placed = replaceSignatureText(m_document.toPlainText(), m_signature, next);
    // The document and m_signature both stay as they were, so a later call looks for the same old
    // text again.
    if (!placed)
        return std::nullopt;
    QTextCursor cursor(&m_document);
    // The edit block makes removal and insertion one undo step. An old signature of 15 characters
    // starting at 20 is selected from 20 to 35, and the new one goes in at 20.
    cursor.beginEditBlock();
    cursor.setPosition(int(placed->start));
    cursor.setPosition(int(placed->start + m_signature.text.size()), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    m_insert(cursor, next.text);
    cursor.endEditBlock();
    cursor.setPosition(int(placed->caret));
    m_signature = next;
    return cursor;
}

int SigTextCommands::currentSignatureId() const
{
    return m_signature.id;
}

bool SigTextCommands::handleKey(const QKeyEvent &key)
{
    // The modifiers must be exactly Ctrl, so Ctrl+Shift+1 or a digit carrying the keypad modifier
    // is not handled here.
    if (key.modifiers() != Qt::ControlModifier)
        return false;
    if (key.key() >= Qt::Key_1 && key.key() <= Qt::Key_9) {
        // Key_3 minus Key_0 gives 3. The key counts as handled even when there is no service or no
        // entry with that number.
        if (m_windows)
            m_windows->insertTextNumber(&m_composer, key.key() - Qt::Key_0);
        return true;
    }
    if (key.key() == Qt::Key_Space) {
        showTextCompletion();
        return true;
    }
    return false;
}

void SigTextCommands::showTextCompletion()
{
    if (!m_windows || !m_viewport)
        return;
    if (!scpTexts) {
        scpTexts = new QMenu(QStringLiteral("Insert text"), m_composer.composerWidget());
        scpTexts->setObjectName(QStringLiteral("scpTexts"));
    }
    // The menu object is reused; clear() also deletes the actions it owns, and their connections
    // go with them.
    scpTexts->clear();
    scpTexts->addSection(QStringLiteral("Insert text"));
    for (const TextListEntry &entry : m_windows->textEntries(&m_composer)) {
        QAction *item = scpTexts->addAction(entry.name);
        const QString name = entry.name;
        // The text is read by name only when chosen, so an entry whose name no longer exists by
        // then inserts nothing.
        QObject::connect(item, &QAction::triggered, scpTexts, [this, name] {
            try {
                if (const std::optional<TextSnippet> snippet = textSnippetByName(m_dm.settingsConnection(), name))
                    m_composer.InsertTextWithFiles(snippet->text, snippet->files);
            } catch (const KorvoError &e) {
                showError(e.message());
            }
        });
    }
    // Without a caret reader the null rectangle yields the point (0, -1), which puts the menu at
    // the viewport's top left corner.
    const QRect caret = m_caret ? m_caret() : QRect();
    scpTexts->popup(m_viewport->mapToGlobal(caret.bottomLeft()));
}

void SigTextCommands::addSelectionToTexts()
{
    if (!m_windows)
        return;
    const QString selected = m_selection ? m_selection() : QString();
    try {
        if (TfrmTextEdit::Edit(m_dm.settingsConnection(), true, -1, selected, m_composer.composerWidget()))
            m_windows->refreshTexts();
    } catch (const KorvoError &e) {
        showError(e.message());
    }
}

void SigTextCommands::Opened()
{
    if (m_windows)
        m_windows->composerOpened(&m_composer);
}

void SigTextCommands::Activated()
{
    if (m_windows)
        m_windows->composerActivated(&m_composer);
}

void SigTextCommands::Closed()
{
    if (m_windows)
        m_windows->composerClosed(&m_composer);
}

void SigTextCommands::showError(const QString &text)
{
    QWidget *window = m_composer.composerWidget();
    QMessageBox::critical(window, window->windowTitle(), text);
}
