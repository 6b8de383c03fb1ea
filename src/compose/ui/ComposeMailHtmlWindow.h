#pragma once

#include "compose/ComposeState.h"
#include "compose/ui/ComposeFields.h"
#include "compose/ui/SigTextComposer.h"
#include "compose/ui/SpellCommands.h"

#include <QDialog>
#include <QMainWindow>
#include <QTextEdit>

#include <memory>

class ComposeDocument;
class OutboxStore;
class QAction;
class QActionGroup;
class QComboBox;
class QFontComboBox;
class QLineEdit;
class QPrinter;
class QSplitter;
class QToolButton;
class SignatureTextWindows;
class TDM1;
struct Settings;

// The HTML composer's editor. What is pasted or dropped never reaches Qt's own HTML
// reader: HTML goes through the mail importer, pictures become document pictures, files
// are handed to the window.
class HtmlEditor : public QTextEdit
{
    Q_OBJECT
public:
    HtmlEditor(ComposeDocument &document, QWidget *parent);

signals:
    void filesDropped(const QStringList &files);

protected:
    QMimeData *createMimeDataFromSelection() const override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    ComposeDocument &m_document;
};

// TfrmHyperlink: asks for a link's text and target; both are needed.
class TfrmHyperlink : public QDialog
{
    Q_OBJECT
public:
    TfrmHyperlink(const QString &text, const QString &target, QWidget *parent);
    QString text() const;
    QString target() const;
    void accept() override;

private:
    QLineEdit *edText = nullptr;
    QLineEdit *edTarget = nullptr;
};

// TfrmComposeMailHTML: the window in which a formatted message is written and queued in
// the Outbox. Each window is independent and frees itself when closed.
class TfrmComposeMailHTML : public QMainWindow, public ISigTextComposer
{
    Q_OBJECT
public:
    TfrmComposeMailHTML(TDM1 &dm, const Settings &settings, QWidget *parent = nullptr);
    ~TfrmComposeMailHTML() override;

    // The document that openHtmlComposeState fills before Open shows it.
    ComposeDocument &document() { return *m_document; }
    // The signature/text window this composer works with, and that chooses the signature
    // it opens with; set before Open. Without one the composer inserts no signature.
    void setSignatureTexts(SignatureTextWindows *windows);
    // Shows the state and the document as they are, adds the opening signature as the
    // plain composer does, and clears the changed flag.
    void Open(const ComposeState &state);

    // ISigTextComposer
    QWidget *composerWidget() override { return this; }
    bool isHtmlComposer() const override { return true; }
    int languageIndex() const override { return m_spell->language(); }
    int currentSignatureId() const override;
    qint64 sourceMailId() const override;
    void ReplaceSignature(const Signature &next) override;
    void InsertTextWithFiles(const QString &text, const QStringList &files) override;

    using RecipientPicker = ComposeFields::RecipientPicker;
    void setRecipientPicker(RecipientPicker picker);

    bool isChanged() const { return m_changed; }
    bool isSent() const { return m_sent; }

    // "Spell check", the language menu and the suggestions, as in the plain composer; the
    // marks never reach the document a message is exported from.
    bool SpellCheck();
    void setLanguage(int language);
    QStringList suggestionsAt(int position) const;
    // "Print": the document as written, without the spelling marks.
    void printText(QPrinter *printer);

    // Text at the caret as plain paragraphs, one a line, in the caret's style; what it
    // holds is never read as HTML.
    void insertTextAtCaret(const QString &text);
    // False (with an error box) when the file is no picture Qt can read.
    bool insertPictureFile(const QString &path);
    // Dropped files: all pictures go into the text, anything else makes them attachments.
    void DropFiles(const QStringList &files);

    // "Open..." once the file is chosen: its HTML (or text) is added after the document;
    // "Save"/"Save As...": the message is written to the file as it would be sent, never
    // queued. Errors are shown; false then.
    bool OpenFile(const QString &path);
    bool SaveToFile(const QString &path);

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createActions();
    void createControls();
    void createFormatBar();
    void showCharFormat(const QTextCharFormat &format);
    void mergeFormat(const QTextCharFormat &format);
    void xclFontsChange(const QString &family);
    void xclFontSizeChange(const QString &size);
    void chooseColour(bool background);
    void acSendExecute(bool sendNow);
    // The document into the state's HTML body, its pictures into the folder `pictures`.
    void exportInto(ComposeState &state, const QString &pictures);
    void acInsImageExecute();
    void acHyperlinkExecute();
    void acTableExecute();
    void acRuleExecute();
    void setList(QTextListFormat::Style style);
    void showError(const QString &text);
    void showEditorMenu(const QPoint &at);

    TDM1 &m_dm;
    const Settings &m_settings;
    std::unique_ptr<OutboxStore> m_outbox;
    ComposeState m_state;
    ComposeDocument *m_document = nullptr;
    bool m_changed = false;
    bool m_sent = false;
    std::unique_ptr<SigTextCommands> m_sigText;
    TSynKorvoMailSyn *m_highlighter = nullptr;
    std::unique_ptr<SpellCommands> m_spell;

    ComposeFields *m_fields = nullptr;
    HtmlEditor *Editor = nullptr;
    ComposeAttachments *vstAttach = nullptr;
    QSplitter *Splitter = nullptr;
    QFontComboBox *xclFonts = nullptr;
    QComboBox *xclFontSize = nullptr;
    QToolButton *PaletteText = nullptr;
    QToolButton *PaletteBackground = nullptr;

    QAction *acSendNow = nullptr;
    QAction *acSendLater = nullptr;
    QAction *acOpen = nullptr;
    QAction *acSave = nullptr;
    QAction *acSaveAs = nullptr;
    QAction *acInsImage = nullptr;
    QAction *acPrint = nullptr;
    QAction *acPrintPreview = nullptr;
    QAction *acBold = nullptr;
    QAction *acItalic = nullptr;
    QAction *acUnderline = nullptr;
    QAction *acStrikeOut = nullptr;
    QAction *acAlignLeft = nullptr;
    QAction *acAlignCenter = nullptr;
    QAction *acAlignRight = nullptr;
    QAction *acBullets = nullptr;
    QAction *acNumbering = nullptr;
    QAction *acHorizontalLine = nullptr;
    QAction *acTable = nullptr;
    QAction *acHyperlink = nullptr;
};
