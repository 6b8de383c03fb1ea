/*
 * Lets the user write an HTML mail in a rich text editor, with message fields, an attachment list
 * and two tool bars, and then print, save or send it. The text lives in one ComposeDocument, which
 * the editor shows and which the signature, spelling and export helpers work on directly, while
 * addresses, subject and attachments live in m_state. The fields are copied to and from m_state by
 * showState and readState, so a save or a send reads them back first, then exports the document
 * into a temporary picture folder and passes the state on. Edits set m_changed, which closeEvent
 * checks before it lets the window go. Open has to follow construction, because it fills the
 * controls and clears that flag last.
 */
#include "compose/ui/ComposeMailHtmlWindow.h"

#include "compose/ComposeDocument.h"
#include "compose/DataModuleOutbox.h"
#include "compose/HtmlComposeState.h"
#include "compose/HtmlExport.h"
#include "compose/HtmlImport.h"
#include "compose/OutgoingQueue.h"
#include "compose/ui/SelectSigTextWindow.h"
#include "reading/MIMEMessage.h"
#include "shell/Diverse.h"
#include "shell/KorvoError.h"
#include "shell/SysVar.h"
#include "shell/ui/ShowHelp.h"
#include "store/DM.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QBuffer>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QImage>
#include <QImageReader>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextImageFormat>
#include <QTextList>
#include <QTextTable>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>
#include <vector>

namespace {

// The sizes offered for a scalable font.
const QList<int> ScalableSizes{8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};

// Builds the filter string for the file dialog from the formats Qt can read. With gif, jpg and png
// it gives "All images (*.gif *.jpg *.png);;Compuserve GIF (*.gif);;JPG (*.jpg);;PNG (*.png)". The
// two lists grow in step, one for the combined entry and one for the single entries.
QString pictureFilter()
{
    QStringList patterns{QStringLiteral("*.gif")};
    QStringList kinds{QStringLiteral("Compuserve GIF (*.gif)")};
    for (const QByteArray &format : QImageReader::supportedImageFormats()) {
        // GIF is already the first entry of both lists under its own caption, so it is skipped
        // here to keep it from being listed twice.
        const QString extension = QString::fromLatin1(format).toLower();
        if (extension == QLatin1String("gif"))
            continue;
        patterns << QStringLiteral("*.") + extension;
        kinds << QStringLiteral("%1 (*.%2)").arg(extension.toUpper(), extension);
    }
    return QStringLiteral("All images (") + patterns.join(u' ') + QStringLiteral(");;") + kinds.join(QStringLiteral(";;"));
}

// Draws a 16 by 16 button picture: black "ab" on a filled square for the background colour, or a
// black "A" in the top 12 rows over a 4 row bar for the text colour. An invalid colour stands for
// "none set" and is drawn as white or black respectively.
QIcon colourIcon(const QColor &colour, bool background)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    if (background) {
        painter.fillRect(pixmap.rect(), colour.isValid() ? colour : QColor(Qt::white));
        painter.setPen(Qt::black);
        painter.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("ab"));
    } else {
        painter.setPen(Qt::black);
        painter.drawText(QRect(0, 0, 16, 12), Qt::AlignCenter, QStringLiteral("A"));
        painter.fillRect(QRect(0, 12, 16, 4), colour.isValid() ? colour : QColor(Qt::black));
    }
    return QIcon(pixmap);
}

// Text goes in as plain paragraphs, one a line, all in `style`; no HTML reader sees it.
void insertPlainParagraphs(QTextCursor &cursor, const QString &text, const QTextCharFormat &style)
{
    // The edit block makes the whole insertion one undo step. The first line joins the paragraph
    // at the cursor and replaces any selection; each later line opens a paragraph with a default
    // block format. So "a\n\nb" adds two paragraphs, the first of them empty, and a text ending in
    // a line feed leaves an empty paragraph behind it.
    cursor.beginEditBlock();
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            cursor.insertBlock(QTextBlockFormat(), style);
        cursor.insertText(lines[i], style);
    }
    cursor.endEditBlock();
}

} // namespace

// The editor keeps a reference to the document for its pictures and does not own it, so the
// document has to outlive the editor.
HtmlEditor::HtmlEditor(ComposeDocument &document, QWidget *parent) : QTextEdit(parent), m_document(document)
{
    setDocument(&document);
}

// A copied picture is named as a mail names its own parts, so that pasting it through the
// importer finds it again in this document (and in no other).
const QString CopiedPicturePrefix = QStringLiteral("cid:");

QMimeData *HtmlEditor::createMimeDataFromSelection() const
{
    // Qt writes a picture as src="korvo-picture:...", and the replacement turns that into
    // src="cid:korvo-picture:...". insertFromMimeData looks for this prefix and cuts it off again,
    // so the two have to change together. The plain text of the copy is left as it is.
    QMimeData *mime = QTextEdit::createMimeDataFromSelection();
    if (mime->hasHtml())
        mime->setHtml(mime->html().replace(QLatin1String("src=\"korvo-picture:"),
                                           QLatin1String("src=\"") + CopiedPicturePrefix + QLatin1String("korvo-picture:")));
    return mime;
}

// Widens what the editor accepts to files and pictures. The Paste command's enabled state rests on
// this too, through canPaste.
bool HtmlEditor::canInsertFromMimeData(const QMimeData *source) const
{
    return source->hasUrls() || source->hasImage() || source->hasHtml() || source->hasText();
}

// Handles paste and drop alike, taking the first kind that fits: local files, then a picture, then
// HTML, then plain text. The order matters because one source often offers several kinds at once.
// URLs that are not local files give an empty list here and fall through to the other kinds.
void HtmlEditor::insertFromMimeData(const QMimeData *source)
{
    const QStringList files = droppedFiles(source);
    if (!files.isEmpty()) {
        emit filesDropped(files);
        return;
    }
    QTextCursor cursor = textCursor();
    if (source->hasImage()) {
        // The picture is re-encoded as PNG in memory, since the clipboard delivers pixels and the
        // document stores the bytes of a picture file. If encoding fails or addPicture gives no
        // name, nothing is inserted and the other kinds are not tried.
        QBuffer png;
        png.open(QIODevice::WriteOnly);
        if (qvariant_cast<QImage>(source->imageData()).save(&png, "PNG")) {
            const QString name = m_document.addPicture(png.data());
            if (!name.isEmpty())
                ComposeDocument::insertPicture(cursor, name);
        }
        return;
    }
    if (source->hasHtml()) {
        // Formatting and links come along, and pictures copied in this document; pictures
        // of other programs do not.
        ComposeDocument pasted;
        pasted.setDefaultFont(m_document.defaultFont());
        // The importer asks this function for the bytes of each picture it meets. For
        // "cid:korvo-picture:..." the first four characters are cut and the rest is looked up in
        // this document; any other name gets empty data, so nothing is fetched from outside.
        TRVEHtmlImport(pasted, [this](const QString &name) {
            return name.startsWith(CopiedPicturePrefix) ? m_document.Picture(name.mid(CopiedPicturePrefix.size())).data
                                                        : QByteArray();
        }).ImportHtml(source->html());
        // The pasted pictures become this document's own.
        std::vector<std::pair<int, QTextImageFormat>> pictures;
        // Positions are collected first because changing a format while walking the fragments
        // would disturb the iterators. Neighbouring pictures with the same format share one
        // fragment, so each character gets its own entry: a fragment at position 10 with length 2
        // yields 10 and 11. Later format changes move no characters, so these positions stay
        // right.
        for (QTextBlock block = pasted.begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it)
                if (it.fragment().charFormat().isImageFormat())
                    for (int i = 0; i < it.fragment().length(); ++i)
                        pictures.emplace_back(it.fragment().position() + i, it.fragment().charFormat().toImageFormat());
        for (auto &[position, picture] : pictures) {
            // Selects exactly the one character that stands for the picture, for example 10 to 11,
            // so that the new format touches no text beside it.
            QTextCursor at(&pasted);
            at.setPosition(position);
            at.setPosition(position + 1, QTextCursor::KeepAnchor);
            // The bytes are copied into m_document and the picture takes the name given there. The
            // scratch document ends with this branch, and its names would find nothing in the real
            // one.
            picture.setName(m_document.addPicture(pasted.Picture(picture.name()).data));
            at.setCharFormat(picture);
        }
        // The fragment is taken only after the pictures were renamed, so what goes in already
        // refers to this document's pictures.
        cursor.insertFragment(QTextDocumentFragment(&pasted));
        return;
    }
    if (source->hasText())
        cursor.insertText(source->text());
}

TfrmHyperlink::TfrmHyperlink(const QString &text, const QString &target, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmHyperlink"));
    setWindowTitle(QStringLiteral("Insert Hyperlink"));
    edText = new QLineEdit(text, this);
    edText->setObjectName(QStringLiteral("edText"));
    // The text can be typed only when the dialog starts with both values empty. With a selection
    // such as "our site" the text is shown for reference and only the target can be entered.
    edText->setReadOnly(!(text.isEmpty() && target.isEmpty()));
    edTarget = new QLineEdit(target, this);
    edTarget->setObjectName(QStringLiteral("edTarget"));
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("&Text:"), edText);
    form->addRow(QStringLiteral("&Link to:"), edTarget);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    setMinimumWidth(360);
}

QString TfrmHyperlink::text() const
{
    return edText->text();
}

// The target loses its outer blanks while text() returns the text as typed, since blanks around a
// link's text are visible content but not part of an address.
QString TfrmHyperlink::target() const
{
    return edTarget->text().trimmed();
}

// The OK button arrives here. Both values must hold more than blanks; the first that does not,
// text before target, gets a message and the focus, and the dialog stays open. So a caller that
// sees Accepted has two filled values.
void TfrmHyperlink::accept()
{
    for (QLineEdit *edit : {edText, edTarget})
        if (edit->text().trimmed().isEmpty()) {
            QMessageBox::critical(this, windowTitle(), QStringLiteral("Required value is missing"));
            edit->setFocus();
            return;
        }
    QDialog::accept();
}

TfrmComposeMailHTML::TfrmComposeMailHTML(TDM1 &dm, const Settings &settings, QWidget *parent)
    : QMainWindow(parent), m_dm(dm), m_settings(settings), m_outbox(std::make_unique<DataModuleOutbox>(dm))
{
    setObjectName(QStringLiteral("frmComposeMailHTML"));
    setWindowTitle(QStringLiteral("Compose HTML Mail"));
    // The document comes first because createControls hands it to the editor, the signature
    // commands and the highlighter. Resetting it before the change signal is connected also keeps
    // the reset from counting as an edit.
    m_document = new ComposeDocument(this);
    resetComposeDocument(*m_document, m_settings);
    // These three calls depend on their order: the menus built in createControls use the actions,
    // and createFormatBar asks Editor for its current format.
    createActions();
    createControls();
    createFormatBar();
    setMinimumSize(560, 420);
    resize(800, 620);
}

// Both the editor and the document sit below this window and would otherwise be destroyed with its
// children, where the document, made first, could go before the editor that still shows it.
TfrmComposeMailHTML::~TfrmComposeMailHTML()
{
    // The editor goes before the document it shows.
    delete Editor;
    Editor = nullptr;
}

void TfrmComposeMailHTML::createActions()
{
    auto action = [this](const char *name, const QString &text, const char *icon, auto handler) {
        auto *a = new QAction(text, this);
        a->setObjectName(QLatin1String(name));
        if (icon)
            a->setIcon(QIcon::fromTheme(QLatin1String(icon)));
        // Handlers hang on triggered, which setChecked does not emit. That lets showCharFormat and
        // the cursor handler tick actions to mirror the text without running the commands and
        // changing it.
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    acSendNow = action("acSendNow", QStringLiteral("Send &now"), "mail-send", [this] { acSendExecute(true); });
    acSendNow->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
    acSendLater = action("acSendLater", QStringLiteral("Send &later"), "mail-queue", [this] { acSendExecute(false); });
    acOpen = action("acOpen", QStringLiteral("&Open..."), "document-open", [this] {
        const QString path = askMessageFileToOpen(this, m_state.fileName);
        if (!path.isEmpty())
            OpenFile(path);
    });
    acOpen->setShortcut(QKeySequence::Open);
    acSaveAs = action("acSaveAs", QStringLiteral("Save &As..."), "document-save-as", [this] {
        const QString path = askMessageFileToSave(this, m_state.fileName);
        if (!path.isEmpty())
            SaveToFile(path);
    });
    acSaveAs->setShortcut(QKeySequence::SaveAs);
    // Without a file name yet, Save becomes Save As; SaveToFile then stores the name, so the next
    // Save writes there without asking.
    acSave = action("acSave", QStringLiteral("&Save"), "document-save", [this] {
        if (m_state.fileName.isEmpty())
            acSaveAs->trigger();
        else
            SaveToFile(m_state.fileName);
    });
    acSave->setShortcut(QKeySequence::Save);
    acPrint = action("acPrint", QStringLiteral("&Print..."), "document-print", [this] {
        QPrinter printer;
        QPrintDialog dialog(&printer, this);
        if (dialog.exec() == QDialog::Accepted)
            printText(&printer);
    });
    acPrint->setShortcut(QKeySequence::Print);
    // The preview asks for its pages through paintRequested, and can do so again when page
    // settings change, so printText must be able to run repeatedly on the same document.
    acPrintPreview = action("acPrintPreview", QStringLiteral("Print pre&view"), "document-print-preview", [this] {
        QPrintPreviewDialog preview(this);
        preview.setObjectName(QStringLiteral("frmPrintPreview"));
        connect(&preview, &QPrintPreviewDialog::paintRequested, this, &TfrmComposeMailHTML::printText);
        preview.exec();
    });
    acInsImage = action("acInsImage", QStringLiteral("&Image..."), "insert-image", [this] { acInsImageExecute(); });
    // Makes a checkable action whose handler receives the new checked state. Each handler sets a
    // single property in an empty format, so merging it leaves the other properties of the text
    // alone.
    auto toggle = [&](const char *name, const QString &text, const char *icon, QKeySequence key, auto apply) {
        QAction *a = action(name, text, icon, apply);
        a->setCheckable(true);
        a->setShortcut(key);
        return a;
    };
    acBold = toggle("acBold", QStringLiteral("&Bold"), "format-text-bold", QKeySequence::Bold, [this](bool on) {
        QTextCharFormat format;
        format.setFontWeight(on ? QFont::Bold : QFont::Normal);
        mergeFormat(format);
    });
    acItalic = toggle("acItalic", QStringLiteral("&Italic"), "format-text-italic", QKeySequence::Italic, [this](bool on) {
        QTextCharFormat format;
        format.setFontItalic(on);
        mergeFormat(format);
    });
    acUnderline = toggle("acUnderline", QStringLiteral("&Underline"), "format-text-underline", QKeySequence::Underline,
                         [this](bool on) {
                             QTextCharFormat format;
                             format.setFontUnderline(on);
                             mergeFormat(format);
                         });
    acStrikeOut = toggle("acStrikeOut", QStringLiteral("S&trikeout"), "format-text-strikethrough", QKeySequence(),
                         [this](bool on) {
                             QTextCharFormat format;
                             format.setFontStrikeOut(on);
                             mergeFormat(format);
                         });
    // An action group is exclusive by default, so ticking one alignment unticks the others.
    auto *alignment = new QActionGroup(this);
    auto align = [&](const char *name, const QString &text, const char *icon, Qt::Alignment how) {
        QAction *a = action(name, text, icon, [this, how] { Editor->setAlignment(how); });
        a->setCheckable(true);
        alignment->addAction(a);
        return a;
    };
    acAlignLeft = align("acAlignLeft", QStringLiteral("Align &left"), "format-justify-left", Qt::AlignLeft);
    acAlignCenter = align("acAlignCenter", QStringLiteral("&Center"), "format-justify-center", Qt::AlignHCenter);
    acAlignRight = align("acAlignRight", QStringLiteral("Align &right"), "format-justify-right", Qt::AlignRight);
    acBullets = action("acBullets", QStringLiteral("B&ullets"), "format-list-unordered",
                       [this] { setList(QTextListFormat::ListDisc); });
    acNumbering = action("acNumbering", QStringLiteral("&Numbering"), "format-list-ordered",
                         [this] { setList(QTextListFormat::ListDecimal); });
    acHorizontalLine = action("acHorizontalLine", QStringLiteral("&Horizontal line"), nullptr, [this] { acRuleExecute(); });
    acTable = action("acTable", QStringLiteral("&Table..."), "insert-table", [this] { acTableExecute(); });
    acHyperlink = action("acHyperlink", QStringLiteral("Hyper&link..."), "insert-link", [this] { acHyperlinkExecute(); });
    acHyperlink->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    // Short texts for the format bar where the icon theme has no picture.
    const QList<std::pair<QAction *, QString>> shortTexts{
        {acBold, QStringLiteral("B")},         {acItalic, QStringLiteral("I")},
        {acUnderline, QStringLiteral("U")},    {acStrikeOut, QStringLiteral("S")},
        {acAlignLeft, QStringLiteral("\u2190")}, {acAlignCenter, QStringLiteral("\u2194")},
        {acAlignRight, QStringLiteral("\u2192")}, {acBullets, QStringLiteral("\u2022")},
        {acNumbering, QStringLiteral("1.")},   {acHorizontalLine, QStringLiteral("\u2015")},
        {acTable, QStringLiteral("\u25A6")},    {acHyperlink, QStringLiteral("Link")}};
    for (const auto &[a, text] : shortTexts) {
        // Tool tips are the menu texts without the access key mark, so "S&trikeout" reads
        // "Strikeout". The short text goes in as icon text, which tool buttons show, while the
        // menus keep the full wording.
        a->setToolTip(a->text().remove(u'&'));
        if (a->icon().isNull())
            a->setIconText(text);
    }
    // The letters show what they do.
    QFont font;
    font.setBold(true);
    acBold->setFont(font);
    font = QFont();
    font.setItalic(true);
    acItalic->setFont(font);
    font = QFont();
    font.setUnderline(true);
    acUnderline->setFont(font);
    font = QFont();
    font.setStrikeOut(true);
    acStrikeOut->setFont(font);
    // Matches the left alignment of a new text until the first cursor movement lets the handler in
    // createControls set the right button.
    acAlignLeft->setChecked(true);
}

// Builds the parts before the menus and tool bars, because the fields, the attachment list, the
// signature commands and the spelling commands each bring actions of their own that are placed
// there.
void TfrmComposeMailHTML::createControls()
{
    auto *central = new QWidget(this);
    m_fields = new ComposeFields(m_dm, m_state, central);
    m_fields->setObjectName(QStringLiteral("pnlFields"));
    connect(m_fields, &ComposeFields::edited, this, [this] { m_changed = true; });

    Editor = new HtmlEditor(*m_document, central);
    Editor->setObjectName(QStringLiteral("Editor"));
    Editor->setAccessibleName(QStringLiteral("Message text"));
    Editor->setAcceptRichText(true);
    connect(Editor, &HtmlEditor::filesDropped, this, &TfrmComposeMailHTML::DropFiles);
    // From here on the window sees the editor's events first, already before m_sigText exists,
    // which is why eventFilter tests that pointer.
    Editor->installEventFilter(this);
    // The signature commands work on the document and know nothing of the editor, so inserting,
    // reading the selection and locating the caret are handed in as functions. Texts inserted this
    // way take the composer's configured style, unlike insertTextAtCaret, which follows the style
    // at the caret.
    m_sigText = std::make_unique<SigTextCommands>(m_dm, *this, *m_document,
                                                   [this](QTextCursor &cursor, const QString &text) {
                                                       insertPlainParagraphs(cursor, text, composeTextStyle(m_settings));
                                                   });
    // Going through the fragment's plain text gives ordinary line feeds; QTextCursor::selectedText
    // would put Unicode paragraph separators between the paragraphs.
    m_sigText->setSelectionReader([this] { return Editor->textCursor().selection().toPlainText(); });
    // cursorRect is measured in viewport coordinates, so the viewport is passed along as the
    // widget the rectangle belongs to.
    m_sigText->setCaretReader(Editor->viewport(), [this] { return Editor->cursorRect(); });
    // Links are the document's own anchors here; the highlighter marks spelling only.
    m_highlighter = new TSynKorvoMailSyn(m_document, false);
    m_spell = std::make_unique<SpellCommands>(m_settings, this, *m_highlighter);
    Editor->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Editor, &QWidget::customContextMenuRequested, this, &TfrmComposeMailHTML::showEditorMenu);
    // This signal also fires for pure format changes and for text put in by code, so Open has to
    // clear m_changed after its own insertions.
    connect(m_document, &QTextDocument::contentsChanged, this, [this] { m_changed = true; });
    // showCharFormat writes to the font boxes and colour buttons, which createFormatBar makes
    // later, so nothing may change the editor's current format between here and there.
    connect(Editor, &QTextEdit::currentCharFormatChanged, this, &TfrmComposeMailHTML::showCharFormat);
    // Keeps the alignment buttons in step with the paragraph at the caret. Centre is tested first,
    // then right; whatever is left, justified text included, shows as left.
    connect(Editor, &QTextEdit::cursorPositionChanged, this, [this] {
        const Qt::Alignment how = Editor->alignment();
        (how & Qt::AlignHCenter ? acAlignCenter : how & Qt::AlignRight ? acAlignRight : acAlignLeft)->setChecked(true);
    });

    vstAttach = new ComposeAttachments(m_settings, m_state, central);
    connect(vstAttach, &ComposeAttachments::edited, this, [this] { m_changed = true; });
    connect(vstAttach, &ComposeAttachments::filesDropped, this, &TfrmComposeMailHTML::DropFiles);

    Splitter = new QSplitter(Qt::Vertical, central);
    Splitter->setObjectName(QStringLiteral("Splitter"));
    Splitter->addWidget(Editor);
    Splitter->addWidget(vstAttach);
    Splitter->setStretchFactor(0, 4);
    Splitter->setStretchFactor(1, 1);
    vstAttach->setSplitter(Splitter);

    auto *layout = new QVBoxLayout(central);
    layout->addWidget(m_fields);
    layout->addWidget(Splitter, 1);
    setCentralWidget(central);
    setTabOrder(m_fields->lastField(), Editor);

    QMenu *file = menuBar()->addMenu(QStringLiteral("&File"));
    file->addActions({acSendNow, acSendLater});
    file->addSeparator();
    file->addActions({acOpen, acSave, acSaveAs});
    file->addSeparator();
    file->addActions({acPrint, acPrintPreview});
    file->addSeparator();
    QAction *close = file->addAction(QStringLiteral("&Close"));
    close->setObjectName(QStringLiteral("acClose"));
    close->setShortcut(QKeySequence::Close);
    connect(close, &QAction::triggered, this, &QWidget::close);

    QMenu *edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    auto editAction = [&](const QString &text, QKeySequence::StandardKey key, auto slot) {
        QAction *a = edit->addAction(text);
        a->setShortcut(key);
        connect(a, &QAction::triggered, Editor, slot);
        return a;
    };
    editAction(QStringLiteral("&Undo"), QKeySequence::Undo, &QTextEdit::undo);
    editAction(QStringLiteral("&Redo"), QKeySequence::Redo, &QTextEdit::redo);
    edit->addSeparator();
    editAction(QStringLiteral("Cu&t"), QKeySequence::Cut, &QTextEdit::cut);
    editAction(QStringLiteral("&Copy"), QKeySequence::Copy, &QTextEdit::copy);
    QAction *paste = editAction(QStringLiteral("&Paste"), QKeySequence::Paste, &QTextEdit::paste);
    // The clipboard is looked at only when the menu opens, and canPaste ends in the editor's own
    // canInsertFromMimeData, so copied files and pictures enable the command as well.
    connect(edit, &QMenu::aboutToShow, this, [this, paste] { paste->setEnabled(Editor->canPaste()); });
    edit->addSeparator();
    edit->addAction(m_spell->acSpellCheck);

    QMenu *insert = menuBar()->addMenu(QStringLiteral("&Insert"));
    insert->addActions({acInsImage, acHyperlink, acTable, acHorizontalLine});
    insert->addSeparator();
    insert->addActions({m_fields->acRecipient, vstAttach->acAttachFile, vstAttach->acRemoveAttachment});
    insert->addSeparator();
    insert->addActions({m_sigText->acInsSigText, m_sigText->acAddSelectionToTexts});
    QMenu *format = menuBar()->addMenu(QStringLiteral("F&ormat"));
    format->addActions({acBold, acItalic, acUnderline, acStrikeOut});
    format->addSeparator();
    format->addActions({acAlignLeft, acAlignCenter, acAlignRight});
    format->addSeparator();
    format->addActions({acBullets, acNumbering});
    QMenu *options = menuBar()->addMenu(QStringLiteral("&Options"));
    options->addActions({m_fields->acCCBCC, m_fields->acHighPriority, m_fields->acReceipt});
    options->addSeparator();
    options->addActions({m_fields->acReplyToList, m_fields->acReplyCCList});
    QMenu *help = menuBar()->addMenu(QStringLiteral("&Help"));
    QAction *helpTopic = help->addAction(QStringLiteral("&Help..."));
    helpTopic->setObjectName(QStringLiteral("acHelp"));
    helpTopic->setShortcut(QKeySequence::HelpContents);
    connect(helpTopic, &QAction::triggered, this, [] { showHelpTopic(QStringLiteral("ComposeMail_HTML")); });

    QToolBar *toolbar = addToolBar(QStringLiteral("Compose"));
    toolbar->setObjectName(QStringLiteral("tbCompose"));
    toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolbar->addActions({acSendNow, acSendLater});
    toolbar->addSeparator();
    toolbar->addActions({vstAttach->acAttachFile, acInsImage, m_fields->acCCBCC, m_fields->acHighPriority,
                         m_fields->acReceipt});
    toolbar->addSeparator();
    toolbar->addAction(m_sigText->acInsSigText);
    toolbar->addSeparator();
    toolbar->addAction(m_spell->acSpellCheck);
    toolbar->addWidget(m_spell->tbxLanguages);
}

void TfrmComposeMailHTML::createFormatBar()
{
    // The break puts the format bar on a row of its own below the compose bar.
    addToolBarBreak();
    QToolBar *bar = addToolBar(QStringLiteral("Format"));
    bar->setObjectName(QStringLiteral("tbFormat"));
    xclFonts = new QFontComboBox(bar);
    xclFonts->setObjectName(QStringLiteral("xclFonts"));
    xclFonts->setAccessibleName(QStringLiteral("Font"));
    xclFonts->setEditable(true);
    // A typed value is applied but not added to the list. The same holds for the size box, whose
    // list showCharFormat rebuilds for each font.
    xclFonts->setInsertPolicy(QComboBox::NoInsert);
    xclFonts->setMaximumWidth(200);
    xclFontSize = new QComboBox(bar);
    xclFontSize->setObjectName(QStringLiteral("xclFontSize"));
    xclFontSize->setAccessibleName(QStringLiteral("Font size"));
    xclFontSize->setEditable(true);
    xclFontSize->setInsertPolicy(QComboBox::NoInsert);
    xclFontSize->setMinimumContentsLength(3);
    bar->addWidget(xclFonts);
    bar->addWidget(xclFontSize);
    // Both boxes need two signals: returnPressed for a typed value and activated for a picked one.
    // Neither fires when code changes the box, so showing a format does not apply it.
    connect(xclFonts->lineEdit(), &QLineEdit::returnPressed, this, [this] { xclFontsChange(xclFonts->currentText()); });
    connect(xclFonts, &QComboBox::activated, this, [this](int index) { xclFontsChange(xclFonts->itemText(index)); });
    connect(xclFontSize->lineEdit(), &QLineEdit::returnPressed, this,
            [this] { xclFontSizeChange(xclFontSize->currentText()); });
    connect(xclFontSize, &QComboBox::activated, this,
            [this](int index) { xclFontSizeChange(xclFontSize->itemText(index)); });
    bar->addSeparator();
    bar->addActions({acBold, acItalic, acUnderline, acStrikeOut});
    bar->addSeparator();
    bar->addActions({acAlignLeft, acAlignCenter, acAlignRight, acBullets, acNumbering});
    bar->addSeparator();
    bar->addActions({acHorizontalLine, acTable, acHyperlink});
    PaletteText = new QToolButton(bar);
    PaletteText->setObjectName(QStringLiteral("PaletteText"));
    PaletteText->setToolTip(QStringLiteral("Text colour"));
    PaletteText->setAccessibleName(QStringLiteral("Text colour"));
    PaletteBackground = new QToolButton(bar);
    PaletteBackground->setObjectName(QStringLiteral("PaletteBackground"));
    PaletteBackground->setToolTip(QStringLiteral("Background colour"));
    PaletteBackground->setAccessibleName(QStringLiteral("Background colour"));
    connect(PaletteText, &QToolButton::clicked, this, [this] { chooseColour(false); });
    connect(PaletteBackground, &QToolButton::clicked, this, [this] { chooseColour(true); });
    bar->addWidget(PaletteText);
    bar->addWidget(PaletteBackground);
    // Fills the boxes and draws the colour icons once, as no format change has been signalled yet.
    showCharFormat(Editor->currentCharFormat());
}

// Takes over a copy of the state and brings the window in line with it: the controls first, then
// the caret and its style, the language, the signature, the focus and last the flag.
void TfrmComposeMailHTML::Open(const ComposeState &state)
{
    m_state = state;
    m_fields->showState();
    vstAttach->showList();
    Editor->moveCursor(QTextCursor::Start);
    Editor->setCurrentCharFormat(composeTextStyle(m_settings));
    showCharFormat(Editor->currentCharFormat());
    // The language is settled before the signature is inserted, because it is passed to that step,
    // and it is judged on the text as it stands without the signature.
    m_spell->setLanguage(openingLanguage(m_state, m_document->toPlainText()));
    // An empty result means there is no new caret position, and the cursor stays at the start of
    // the text.
    if (const std::optional<QTextCursor> caret = m_sigText->insertOpeningSignature(m_state, m_spell->language()))
        Editor->setTextCursor(*caret);
    if (QWidget *to = m_fields->emptyToBox())
        to->setFocus();
    else
        Editor->setFocus();
    // Inserting the signature changes the document and so sets the flag. It is cleared only now,
    // so that closing an untouched message asks nothing.
    m_changed = false;
    m_sigText->Opened();
}

void TfrmComposeMailHTML::setSignatureTexts(SignatureTextWindows *windows)
{
    m_sigText->setWindows(windows);
}

int TfrmComposeMailHTML::currentSignatureId() const
{
    return m_sigText->currentSignatureId();
}

qint64 TfrmComposeMailHTML::sourceMailId() const
{
    return answeredMailId(m_state);
}

void TfrmComposeMailHTML::ReplaceSignature(const Signature &next)
{
    if (const std::optional<QTextCursor> caret = m_sigText->ReplaceSignature(next))
        Editor->setTextCursor(*caret);
}

bool TfrmComposeMailHTML::SpellCheck()
{
    return m_spell->SpellCheck();
}

void TfrmComposeMailHTML::setLanguage(int language)
{
    m_spell->setLanguage(language);
}

QStringList TfrmComposeMailHTML::suggestionsAt(int position) const
{
    return m_spell->suggestionsAt(position);
}

// Serves both the print command and the preview. Printing runs inside withoutMarks so that the
// spelling marks of the screen stay off the paper.
void TfrmComposeMailHTML::printText(QPrinter *printer)
{
    m_spell->withoutMarks([this, printer] { m_document->print(printer); });
}

void TfrmComposeMailHTML::showEditorMenu(const QPoint &at)
{
    // The caller owns the menu Qt creates here, hence the unique_ptr; exec blocks, so the menu
    // lives until a choice is made. The suggestions belong to the word under the mouse, which need
    // not be the one at the caret.
    std::unique_ptr<QMenu> menu(Editor->createStandardContextMenu(at));
    m_spell->addSuggestions(*menu, Editor->cursorForPosition(at));
    menu->addSeparator();
    menu->addAction(m_sigText->acAddSelectionToTexts);
    menu->exec(Editor->viewport()->mapToGlobal(at));
}

void TfrmComposeMailHTML::InsertTextWithFiles(const QString &text, const QStringList &files)
{
    insertTextAtCaret(text);
    vstAttach->attachTextFiles(files);
}

void TfrmComposeMailHTML::setRecipientPicker(RecipientPicker picker)
{
    m_fields->setRecipientPicker(std::move(picker));
}

void TfrmComposeMailHTML::insertTextAtCaret(const QString &text)
{
    // The text follows the style at the caret, except for the link and the picture name. With
    // these left in, text inserted beside a link would become part of it, and text after a picture
    // would carry the picture's name.
    QTextCharFormat style = Editor->currentCharFormat();
    style.setAnchor(false);
    style.setAnchorHref(QString());
    style.clearProperty(QTextFormat::ImageName);
    QTextCursor cursor = Editor->textCursor();
    insertPlainParagraphs(cursor, text, style);
    Editor->setTextCursor(cursor);
}

// An empty name from addPicture is the sign of failure: the user gets a message and the text stays
// as it was. On success the caret ends up behind the picture, so several calls in a row place
// pictures one after another.
bool TfrmComposeMailHTML::insertPictureFile(const QString &path)
{
    const QString name = m_document->addPicture(readPictureFile(path));
    if (name.isEmpty()) {
        showError(QStringLiteral("Can not load picture \"%1\"").arg(path));
        return false;
    }
    QTextCursor cursor = Editor->textCursor();
    ComposeDocument::insertPicture(cursor, name);
    Editor->setTextCursor(cursor);
    return true;
}

// Serves drops on the editor and on the attachment list. Pictures go into the text only when every
// file is one: "a.png" with "b.png" is inserted, while "a.png" with "notes.txt" makes both
// attachments. Extensions are compared in capitals, so "A.Png" counts too. A picture that cannot
// be loaded does not stop the ones after it.
void TfrmComposeMailHTML::DropFiles(const QStringList &files)
{
    const QStringList pictures = pictureExtensions();
    bool allPictures = true;
    for (const QString &file : files)
        allPictures = allPictures && pictures.contains(QFileInfo(file).suffix().toUpper());
    if (!allPictures) {
        vstAttach->addFiles(files);
        return;
    }
    for (const QString &file : files)
        insertPictureFile(file);
}

// Mirrors the format at the caret in the format bar and changes no text. The blockers keep the
// boxes quiet while their contents are replaced.
void TfrmComposeMailHTML::showCharFormat(const QTextCharFormat &format)
{
    const QSignalBlocker blockFonts(xclFonts);
    const QSignalBlocker blockSizes(xclFontSize);
    const QFont font = format.font();
    xclFonts->setCurrentFont(font);
    xclFonts->setEditText(font.family());
    xclFontSize->clear();
    // A scalable font gets the fixed list of sizes, a bitmap font only the sizes it comes in; if
    // the font database reports none, the fixed list is used after all.
    const QList<int> sizes = QFontDatabase::isSmoothlyScalable(font.family()) ? ScalableSizes
                                                                              : QFontDatabase::pointSizes(font.family());
    for (int size : sizes.isEmpty() ? ScalableSizes : sizes)
        xclFontSize->addItem(QString::number(size));
    // Set after the list is filled, because adding the first item to an empty box also puts that
    // item into its edit field. Sizes are shown rounded, so 10.5 points reads 11 although the text
    // keeps 10.5.
    xclFontSize->setEditText(QString::number(qRound(font.pointSizeF())));
    acBold->setChecked(font.bold());
    acItalic->setChecked(font.italic());
    acUnderline->setChecked(font.underline());
    acStrikeOut->setChecked(font.strikeOut());
    PaletteText->setIcon(colourIcon(format.foreground().color(), false));
    // A format without a background has an empty brush, whose colour would still read as black. An
    // invalid colour is passed instead, which colourIcon draws as white.
    PaletteBackground->setIcon(colourIcon(format.background().style() == Qt::NoBrush ? QColor() : format.background().color(), true));
}

// Applies only the properties set in `format`, so making a selection of mixed fonts bold keeps its
// fonts. The selected text is changed through the cursor, and the editor's current format covers
// what is typed next. The focus goes back to the text because these commands often start from a
// tool bar box.
void TfrmComposeMailHTML::mergeFormat(const QTextCharFormat &format)
{
    QTextCursor cursor = Editor->textCursor();
    cursor.mergeCharFormat(format);
    Editor->mergeCurrentCharFormat(format);
    Editor->setFocus();
}

// Accepts an installed family only, in any letter case; for others it beeps and leaves the text
// alone. The bar is refreshed afterwards because the sizes on offer depend on the font.
void TfrmComposeMailHTML::xclFontsChange(const QString &family)
{
    if (!QFontDatabase::families().contains(family, Qt::CaseInsensitive)) {
        QApplication::beep();
        return;
    }
    QTextCharFormat format;
    format.setFontFamilies({family});
    mergeFormat(format);
    showCharFormat(Editor->currentCharFormat());
}

void TfrmComposeMailHTML::xclFontSizeChange(const QString &size)
{
    bool ok = false;
    const double points = size.trimmed().toDouble(&ok);
    // Fractions are allowed, so "10.5" passes, while "abc", "0" and "401" only beep.
    if (!ok || points <= 0 || points > 400) {
        QApplication::beep();
        return;
    }
    QTextCharFormat format;
    format.setFontPointSize(points);
    mergeFormat(format);
}

void TfrmComposeMailHTML::chooseColour(bool background)
{
    const QTextCharFormat current = Editor->currentCharFormat();
    const QColor colour = QColorDialog::getColor(background ? current.background().color() : current.foreground().color(),
                                                 this, background ? QStringLiteral("Background colour") : QStringLiteral("Text colour"));
    // The colour dialog returns an invalid colour when it is cancelled, and the text then keeps
    // its colour.
    if (!colour.isValid())
        return;
    QTextCharFormat format;
    if (background)
        format.setBackground(colour);
    else
        format.setForeground(colour);
    mergeFormat(format);
    showCharFormat(Editor->currentCharFormat());
}

// Works as a switch: Bullets inside a bullet list ends the list, while Bullets in plain text or in
// a numbered list makes a new bullet list. Either way it is one undo step.
void TfrmComposeMailHTML::setList(QTextListFormat::Style style)
{
    QTextCursor cursor = Editor->textCursor();
    cursor.beginEditBlock();
    if (QTextList *list = cursor.currentList(); list && list->format().style() == style) {
        // The same command again ends the list for these paragraphs.
        QTextBlockFormat plain = cursor.blockFormat();
        // The format was copied while the paragraph was still in the list and so carries the
        // list's object index. Left in, setBlockFormat below would put the paragraph straight back
        // into the list.
        plain.setObjectIndex(-1);
        plain.setIndent(0);
        list->remove(cursor.block());
        cursor.setBlockFormat(plain);
    } else {
        QTextListFormat format;
        format.setStyle(style);
        format.setIndent(1);
        cursor.createList(format);
    }
    cursor.endEditBlock();
}

// Qt has no separate element for a rule, so an empty paragraph with a ruler of 100 percent width
// stands for it. A second, plain paragraph follows for the caret, and the edit block lets one undo
// remove both.
void TfrmComposeMailHTML::acRuleExecute()
{
    QTextCursor cursor = Editor->textCursor();
    cursor.beginEditBlock();
    QTextBlockFormat rule;
    rule.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth, QTextLength(QTextLength::PercentageLength, 100));
    cursor.insertBlock(rule);
    cursor.insertBlock(QTextBlockFormat());
    cursor.endEditBlock();
    Editor->setTextCursor(cursor);
}

// Asks for 1 to 100 rows and 1 to 20 columns, both starting at 2. Both answers are in before the
// document is touched, so cancelling either leaves it unchanged.
void TfrmComposeMailHTML::acTableExecute()
{
    bool ok = false;
    const int rows = QInputDialog::getInt(this, QStringLiteral("Insert Table"), QStringLiteral("&Rows:"), 2, 1, 100, 1, &ok);
    if (!ok)
        return;
    const int columns = QInputDialog::getInt(this, QStringLiteral("Insert Table"), QStringLiteral("&Columns:"), 2, 1, 20, 1, &ok);
    if (!ok)
        return;
    QTextTableFormat format;
    format.setBorder(1);
    format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    format.setCellPadding(2);
    format.setCellSpacing(0);
    Editor->textCursor().insertTable(rows, columns, format);
}

void TfrmComposeMailHTML::acHyperlinkExecute()
{
    QTextCursor cursor = Editor->textCursor();
    const QTextCharFormat current = cursor.charFormat();
    TfrmHyperlink dialog(cursor.selectedText(), current.isAnchor() ? current.anchorHref() : QString(), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The link starts from the format at the cursor, so font and size carry over. Inserting
    // replaces the selection, which gives the whole link text this one format.
    QTextCharFormat link = current;
    link.setAnchor(true);
    link.setAnchorHref(dialog.target());
    link.setFontUnderline(true);
    link.setForeground(QColor(0, 0, 255));
    cursor.beginEditBlock();
    cursor.insertText(dialog.text(), link);
    cursor.endEditBlock();
    // Typing after the link is plain text again.
    QTextCharFormat after = current;
    after.setAnchor(false);
    after.setAnchorHref(QString());
    after.setFontUnderline(false);
    after.clearForeground();
    Editor->setTextCursor(cursor);
    // This has to come after setTextCursor, because moving the cursor takes the current format
    // from the text beside it, which is the link just inserted.
    Editor->setCurrentCharFormat(after);
}

void TfrmComposeMailHTML::acInsImageExecute()
{
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Select Image"), QString(), pictureFilter());
    if (!path.isEmpty())
        insertPictureFile(path);
}

// Turns the document into the HTML part of `state`, with the trimmed subject passed along. The
// folder `pictures` has to exist until the message is built from the result.
void TfrmComposeMailHTML::exportInto(ComposeState &state, const QString &pictures)
{
    state.html = exportComposedDocument(*m_document, state.subject.trimmed(), pictures);
}

// The pictures of one build live in a folder of their own until the message holds them.
static std::unique_ptr<QTemporaryDir> newPictureFolder()
{
    // Qt replaces the six X with random letters, and the folder is deleted with its contents when
    // the object goes. Callers create it inside their try block, so a failure here ends in their
    // error message.
    auto folder = std::make_unique<QTemporaryDir>(TempFolder() + QStringLiteral("KorvoImg-XXXXXX"));
    if (!folder->isValid())
        throw KorvoError(QStringLiteral("Mail file error."));
    return folder;
}

// Takes only the body from the file; recipients and subject in the fields stay as they are. The
// path is remembered, so the next Save writes to this same file. When loading fails, neither the
// document nor the path changes.
bool TfrmComposeMailHTML::OpenFile(const QString &path)
{
    TMIMEMessage message;
    if (!message.LoadFromFile(path)) {
        showError(QStringLiteral("Mail file error."));
        return false;
    }
    appendMessageBody(*m_document, message, m_settings);
    m_state.fileName = path;
    return true;
}

bool TfrmComposeMailHTML::SaveToFile(const QString &path)
{
    m_fields->readState();
    try {
        const std::unique_ptr<QTemporaryDir> pictures = newPictureFolder();
        // A copy takes the exported HTML, so nothing built for the temporary folder stays in
        // m_state once that folder is gone.
        ComposeState saved = m_state;
        exportInto(saved, pictures->path());
        saveComposedMessage(saved, m_dm.settingsConnection(), m_settings, path);
    } catch (const KorvoError &e) {
        showError(e.message());
        return false;
    }
    // Reached only after a successful write. After a failure the old name stays and the message
    // still counts as changed, so closing asks first.
    m_state.fileName = path;
    m_changed = false;
    return true;
}

// Unlike SaveToFile this works on m_state itself, because the send checks correct its fields and
// the user should see the corrections. The price is that the exported HTML has to be reset on both
// ways out, as its picture folder is removed at the end of the try block.
void TfrmComposeMailHTML::acSendExecute(bool sendNow)
{
    m_fields->readState();
    SendResult result;
    try {
        const std::unique_ptr<QTemporaryDir> pictures = newPictureFolder();
        exportInto(m_state, pictures->path());
        result = sendComposedMessage(m_state, m_dm, m_settings, *m_outbox, sendNow);
    } catch (const KorvoError &e) {
        m_state.html.reset();
        showError(e.message());
        return;
    }
    m_state.html.reset();
    if (result.problem) {
        // The checks trimmed the fields and accepted typed addresses: show them so.
        const bool changed = m_changed;
        m_fields->showState();
        m_changed = changed;
        showError(result.problem.text);
        // False means the problem lies in no field of that group, and the attachment list gets the
        // focus instead.
        if (!m_fields->focusField(result.problem.field))
            vstAttach->setFocus();
        return;
    }
    // Set before close(), so that closeEvent does not ask about changes in a message that was
    // handed over.
    m_sent = true;
    m_changed = false;
    close();
}

void TfrmComposeMailHTML::showError(const QString &text)
{
    QMessageBox::critical(this, windowTitle(), text);
}

// Asks only about unsaved changes in an unsent message, with No as the default answer. Closed() is
// called only once the window really goes; a refused close leaves the signature commands running
// as before.
void TfrmComposeMailHTML::closeEvent(QCloseEvent *event)
{
    if (m_changed && !m_sent
        && QMessageBox::question(this, windowTitle(), QStringLiteral("File is changed, exit anyway?"),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
               != QMessageBox::Yes) {
        event->ignore();
        return;
    }
    event->accept();
    m_sigText->Closed();
}

void TfrmComposeMailHTML::changeEvent(QEvent *event)
{
    // This event comes for gaining and for losing activation, so isActiveWindow picks out the
    // first. The pointer test covers events that arrive before createControls has made the object.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_sigText)
        m_sigText->Activated();
    QMainWindow::changeEvent(event);
}

bool TfrmComposeMailHTML::eventFilter(QObject *watched, QEvent *event)
{
    // Offers each key press to the signature commands before the editor sees it. If they use the
    // key, true is returned and the editor does not get it, so it types nothing; all other events
    // go the normal way.
    if (m_sigText && watched == Editor && event->type() == QEvent::KeyPress
        && m_sigText->handleKey(*static_cast<QKeyEvent *>(event)))
        return true;
    return QMainWindow::eventFilter(watched, event);
}
