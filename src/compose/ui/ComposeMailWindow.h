#pragma once

#include "compose/ComposeState.h"
#include "compose/Signatures.h"
#include "compose/ui/ComposeFields.h"
#include "compose/ui/SelectSigTextWindow.h"
#include "compose/ui/SigTextComposer.h"
#include "compose/ui/SpellCommands.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>

class OutboxStore;
class QAction;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPrinter;
class QSplitter;
class QTreeWidget;
class QWidget;
class TDM1;
struct Settings;

// TfrmComposeMail: the window in which a plain-text message is written and queued in the
// Outbox. Each window is independent and frees itself when closed.
class TfrmComposeMail : public QMainWindow, public ISigTextComposer
{
    Q_OBJECT
public:
    TfrmComposeMail(TDM1 &dm, const Settings &settings, QWidget *parent = nullptr);
    ~TfrmComposeMail() override;

    // The signature/text window this composer works with, and that chooses the signature
    // it opens with; set before Open. Without one the composer inserts no signature.
    void setSignatureTexts(SignatureTextWindows *windows);

    // Shows the state (from openComposeState or openComposeStateToList) and clears the
    // changed flag. A reply or forward gets its language detected and the signature the
    // rules choose for its source; a new message, a mailto text without a body and a
    // message to a list get the default signature.
    void Open(const ComposeState &state);

    // ISigTextComposer
    QWidget *composerWidget() override { return this; }
    bool isHtmlComposer() const override { return false; }
    int languageIndex() const override { return m_spell->language(); }
    int currentSignatureId() const override;
    qint64 sourceMailId() const override;
    void ReplaceSignature(const Signature &next) override;
    void InsertTextWithFiles(const QString &text, const QStringList &files) override;

    // "Spell check": marks the misspelt words in the language chosen, or detected from
    // the text with "Auto". False (after the error box) when no language can be found.
    bool SpellCheck();
    // The language menu's choice: 0 "Auto", or 1 to 16.
    void setLanguage(int language);
    // Suggestions for the misspelt word at a text position; empty when it is spelt right.
    QStringList suggestionsAt(int position) const;

    // "Print": the message text on the printer, with the links' colours.
    void printText(QPrinter *printer);

    // The address book's recipient picker behind the "To:", "CC:" and "BCC:" buttons: the
    // chosen recipient, or an empty text when the user cancelled.
    using RecipientPicker = ComposeFields::RecipientPicker;
    void setRecipientPicker(RecipientPicker picker);

    bool isChanged() const { return m_changed; }
    bool isSent() const { return m_sent; }

    // "Open...", "Save" and "Save As..." once the file is chosen: the text, subject and
    // recipients are read from a message file, or the message is written to one. Errors
    // are shown; false then.
    bool OpenFile(const QString &path);
    bool SaveToFile(const QString &path);

    // Puts the quote prefix in front of every selected line, or takes it away; one undo
    // step each.
    void quoteSelected();
    void unquoteSelected();

signals:
    // A mail address in the text was clicked.
    void composeToRequested(const QString &address);

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createActions();
    void createControls();

    void showState();
    void readBoxes();

    void acSendExecute(bool sendNow);
    void acOpenExecute();
    void acFindExecute();
    void acFindNextExecute();
    void acSaveExecute();
    void acSaveAsExecute();
    void changeSelectedLines(bool quote);
    void focusField(SendProblem::Field field);
    void showError(const QString &text);
    void openLinkAt(const QPoint &position);
    void showEditorMenu(const QPoint &at);
    void acPrintPreviewExecute();

    TDM1 &m_dm;
    const Settings &m_settings;
    std::unique_ptr<OutboxStore> m_outbox;
    ComposeState m_state;
    bool m_changed = false;
    bool m_sent = false;
    bool m_filling = false;
    QString m_searchText;
    std::unique_ptr<SigTextCommands> m_sigText;
    TSynKorvoMailSyn *m_highlighter = nullptr;
    std::unique_ptr<SpellCommands> m_spell;

    QPlainTextEdit *Editor = nullptr;
    ComposeFields *m_fields = nullptr;
    ComposeAttachments *vstAttach = nullptr;
    QSplitter *m_splitter = nullptr;

    QAction *acFind = nullptr;
    QAction *acFindNext = nullptr;
    QAction *acOpen = nullptr;
    QAction *acSave = nullptr;
    QAction *acSaveAs = nullptr;
    QAction *acSendNow = nullptr;
    QAction *acSendLater = nullptr;
    QAction *acAttachFile = nullptr;
    QAction *acRemoveAttachment = nullptr;
    QAction *acQuoteSelected = nullptr;
    QAction *acUnquoteSelected = nullptr;
    QAction *acPrint = nullptr;
    QAction *acPrintPreview = nullptr;
};
