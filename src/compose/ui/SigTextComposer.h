#pragma once

#include "compose/Signatures.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QAction;
class QKeyEvent;
class QMenu;
class QPlainTextEdit;
class QRect;
class QTextCursor;
class QTextDocument;
class QWidget;
class SignatureTextWindows;
class TDM1;
struct ComposeState;

// What the signature/text window needs of a composer, plain or HTML: the values it is
// opened with and the two insertions it asks for.
class ISigTextComposer
{
public:
    virtual ~ISigTextComposer() = default;

    virtual QWidget *composerWidget() = 0;
    // The plain and the HTML composers each close the window when their last one closes.
    virtual bool isHtmlComposer() const = 0;
    // 0 "Auto" (not detected) or the language index 1 to 16.
    virtual int languageIndex() const = 0;
    // The signature the composer shows (-1 none).
    virtual int currentSignatureId() const = 0;
    // The message answered or forwarded (-1 none).
    virtual qint64 sourceMailId() const = 0;

    // `ReplaceSignature`: puts `next` where the signature the composer shows is, with the
    // caret at next's column and line; when it shows none, `next` is appended. Nothing
    // happens when the shown signature's text is no longer in the message.
    virtual void ReplaceSignature(const Signature &next) = 0;
    // `InsertTextWithFiles`: the text at the caret and the files as attachments.
    virtual void InsertTextWithFiles(const QString &text, const QStringList &files) = 0;
};

// The message answered or forwarded by a composer opened with this state (-1 none).
qint64 answeredMailId(const ComposeState &state);
// The language a composer opens with: for an answer the one detected from its text when
// the guess is good enough, else 0 "Auto".
int openingLanguage(const ComposeState &state, const QString &text);

// The signature and text commands of a composer, the same in the plain and the HTML one:
// the signature its document shows, "Signature/Text", "Add selection to Texts", Ctrl+1 ...
// Ctrl+9 and Ctrl+Space in its editor, and what the signature/text window is told.
class SigTextCommands
{
public:
    // How the composer puts a signature's text at a cursor.
    using TextInserter = std::function<void(QTextCursor &cursor, const QString &text)>;
    // The editor's selection as plain text, and where its caret is in the editor's viewport.
    using SelectionReader = std::function<QString()>;
    using CaretReader = std::function<QRect()>;

    SigTextCommands(TDM1 &dm, ISigTextComposer &composer, QTextDocument &document, TextInserter insert);

    // Null: the composer inserts no signature and offers no texts.
    void setWindows(SignatureTextWindows *windows);
    SignatureTextWindows *windows() const;
    void setSelectionReader(SelectionReader reader) { m_selection = std::move(reader); }
    void setCaretReader(QWidget *viewport, CaretReader reader);

    // The signature for a composer opened with this state and language, appended to the
    // text; the cursor at the signature's column and line, or nothing when there is none.
    std::optional<QTextCursor> insertOpeningSignature(const ComposeState &state, int language);
    // The signature appended after the text; the cursor at its column and line.
    QTextCursor InsertSignature(const Signature &signature);
    // See ISigTextComposer::ReplaceSignature; nothing when the shown one is not found.
    std::optional<QTextCursor> ReplaceSignature(const Signature &next);
    int currentSignatureId() const;

    // Ctrl+1 ... Ctrl+9 and Ctrl+Space: true when the key was one of them.
    bool handleKey(const QKeyEvent &key);
    void showTextCompletion();
    void addSelectionToTexts();

    void Opened();
    void Activated();
    void Closed();

    QAction *acInsSigText = nullptr;
    QAction *acAddSelectionToTexts = nullptr;

private:
    void showError(const QString &text);

    TDM1 &m_dm;
    ISigTextComposer &m_composer;
    QTextDocument &m_document;
    TextInserter m_insert;
    SelectionReader m_selection;
    QPointer<QWidget> m_viewport;
    CaretReader m_caret;
    // Guarded: the program's window service may go before a composer does.
    QPointer<SignatureTextWindows> m_windows;
    // The signature the text shows (id -1 none), as it was inserted.
    Signature m_signature;
    QMenu *scpTexts = nullptr;
};
