#include "compose/ui/ComposeMailWindow.h"

#include "compose/DataModuleOutbox.h"
#include "compose/OutgoingQueue.h"
#include "compose/TextLinks.h"
#include "compose/ui/ComposeFields.h"
#include "compose/ui/SelectSigTextWindow.h"
#include "shell/Diverse.h"
#include "shell/KorvoError.h"
#include "shell/SysVar.h"
#include "shell/ui/ShowHelp.h"
#include "store/DM.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFontDatabase>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QSplitter>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

QFont editorFont(const SettingsFont &setting)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (!setting.name.isEmpty())
        font.setFamily(setting.name);
    if (setting.size > 0)
        font.setPointSize(setting.size);
    font.setBold(setting.bold);
    font.setItalic(setting.italic);
    return font;
}

} // namespace

TfrmComposeMail::TfrmComposeMail(TDM1 &dm, const Settings &settings, QWidget *parent)
    : QMainWindow(parent), m_dm(dm), m_settings(settings), m_outbox(std::make_unique<DataModuleOutbox>(dm))
{
    setObjectName(QStringLiteral("frmComposeMail"));
    setWindowTitle(QStringLiteral("Compose Mail"));
    createActions();
    createControls();
    setMinimumSize(480, 360);
    resize(820, 560);
}

TfrmComposeMail::~TfrmComposeMail() = default;

void TfrmComposeMail::createActions()
{
    auto action = [this](const char *name, const QString &text, auto handler) {
        auto *a = new QAction(text, this);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    acFind = action("acFind", QStringLiteral("&Find..."), [this] { acFindExecute(); });
    acFind->setShortcut(QKeySequence::Find);
    acFindNext = action("acFindNext", QStringLiteral("Find &next"), [this] { acFindNextExecute(); });
    acFindNext->setShortcut(QKeySequence::FindNext);
    acFindNext->setEnabled(false);
    acOpen = action("acOpen", QStringLiteral("&Open..."), [this] { acOpenExecute(); });
    acOpen->setShortcut(QKeySequence::Open);
    acSave = action("acSave", QStringLiteral("&Save"), [this] { acSaveExecute(); });
    acSave->setShortcut(QKeySequence::Save);
    acSaveAs = action("acSaveAs", QStringLiteral("Save &As..."), [this] { acSaveAsExecute(); });
    acSaveAs->setShortcut(QKeySequence::SaveAs);
    acSendNow = action("acSendNow", QStringLiteral("Send &now"), [this] { acSendExecute(true); });
    acSendNow->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
    acSendNow->setIcon(QIcon::fromTheme(QStringLiteral("mail-send")));
    acSendLater = action("acSendLater", QStringLiteral("Send &later"), [this] { acSendExecute(false); });
    acSendLater->setIcon(QIcon::fromTheme(QStringLiteral("mail-queue")));
    acQuoteSelected = action("acQuoteSelected", QStringLiteral("&Quote selected"), [this] { quoteSelected(); });
    acQuoteSelected->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    acUnquoteSelected = action("acUnquoteSelected", QStringLiteral("&Unquote selected"), [this] { unquoteSelected(); });
    acUnquoteSelected->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Q));
    acPrint = action("acPrint", QStringLiteral("&Print..."), [this] {
        QPrinter printer;
        QPrintDialog dialog(&printer, this);
        if (dialog.exec() == QDialog::Accepted)
            printText(&printer);
    });
    acPrint->setShortcut(QKeySequence::Print);
    acPrintPreview = action("acPrintPreview", QStringLiteral("Print pre&view"), [this] { acPrintPreviewExecute(); });
}

void TfrmComposeMail::createControls()
{
    QMenu *file = menuBar()->addMenu(QStringLiteral("&File"));
    file->addActions({acSendNow, acSendLater});
    file->addSeparator();
    file->addActions({acOpen, acSave, acSaveAs});
    file->addSeparator();
    file->addActions({acPrint, acPrintPreview});
    file->addSeparator();
    QAction *close = file->addAction(QStringLiteral("&Close"));
    close->setShortcut(QKeySequence::Close);
    connect(close, &QAction::triggered, this, &QWidget::close);

    auto *central = new QWidget(this);
    m_fields = new ComposeFields(m_dm, m_state, central);
    m_fields->setObjectName(QStringLiteral("pnlFields"));
    connect(m_fields, &ComposeFields::edited, this, [this] { m_changed = true; });

    Editor = new QPlainTextEdit(central);
    Editor->setObjectName(QStringLiteral("Editor"));
    Editor->setAccessibleName(QStringLiteral("Message text"));
    Editor->setFont(editorFont(m_settings.FixedFont));
    Editor->setTabChangesFocus(false);
    Editor->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_highlighter = new TSynKorvoMailSyn(Editor->document(), true);
    m_spell = std::make_unique<SpellCommands>(m_settings, this, *m_highlighter);
    m_sigText = std::make_unique<SigTextCommands>(m_dm, *this, *Editor->document(),
                                                   [](QTextCursor &cursor, const QString &text) { cursor.insertText(text); });
    m_sigText->setSelectionReader([this] { return Editor->textCursor().selection().toPlainText(); });
    m_sigText->setCaretReader(Editor->viewport(), [this] { return Editor->cursorRect(); });
    Editor->installEventFilter(this);
    Editor->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Editor, &QWidget::customContextMenuRequested, this, &TfrmComposeMail::showEditorMenu);
    connect(Editor, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_filling)
            m_changed = true;
    });
    Editor->viewport()->installEventFilter(this);
    Editor->viewport()->setMouseTracking(true);

    vstAttach = new ComposeAttachments(m_settings, m_state, central);
    acAttachFile = vstAttach->acAttachFile;
    acRemoveAttachment = vstAttach->acRemoveAttachment;
    connect(vstAttach, &ComposeAttachments::edited, this, [this] { m_changed = true; });
    connect(vstAttach, &ComposeAttachments::filesDropped, vstAttach, &ComposeAttachments::addFiles);

    m_splitter = new QSplitter(Qt::Vertical, central);
    m_splitter->setObjectName(QStringLiteral("splitter"));
    m_splitter->addWidget(Editor);
    m_splitter->addWidget(vstAttach);
    m_splitter->setStretchFactor(0, 4);
    m_splitter->setStretchFactor(1, 1);
    vstAttach->setSplitter(m_splitter);

    auto *layout = new QVBoxLayout(central);
    layout->addWidget(m_fields);
    layout->addWidget(m_splitter, 1);
    setCentralWidget(central);

    QToolBar *toolbar = addToolBar(QStringLiteral("Compose"));
    toolbar->setObjectName(QStringLiteral("tbCompose"));
    toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolbar->addActions({acSendNow, acSendLater});
    toolbar->addSeparator();
    toolbar->addActions({acAttachFile, m_fields->acCCBCC, m_fields->acHighPriority, m_fields->acReceipt});
    toolbar->addSeparator();
    toolbar->addAction(m_sigText->acInsSigText);
    toolbar->addSeparator();
    toolbar->addAction(m_spell->acSpellCheck);
    toolbar->addWidget(m_spell->tbxLanguages);

    QMenu *edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    QAction *undo = edit->addAction(QStringLiteral("&Undo"));
    undo->setShortcut(QKeySequence::Undo);
    connect(undo, &QAction::triggered, Editor, &QPlainTextEdit::undo);
    QAction *redo = edit->addAction(QStringLiteral("&Redo"));
    redo->setShortcut(QKeySequence::Redo);
    connect(redo, &QAction::triggered, Editor, &QPlainTextEdit::redo);
    edit->addSeparator();
    edit->addActions({acFind, acFindNext});
    edit->addSeparator();
    edit->addActions({acQuoteSelected, acUnquoteSelected});
    edit->addSeparator();
    edit->addAction(m_spell->acSpellCheck);
    QMenu *insert = menuBar()->addMenu(QStringLiteral("&Insert"));
    insert->addActions({m_fields->acRecipient, acAttachFile, acRemoveAttachment});
    insert->addSeparator();
    insert->addActions({m_sigText->acInsSigText, m_sigText->acAddSelectionToTexts});
    QMenu *options = menuBar()->addMenu(QStringLiteral("&Options"));
    options->addActions({m_fields->acCCBCC, m_fields->acHighPriority, m_fields->acReceipt});
    options->addSeparator();
    options->addActions({m_fields->acReplyToList, m_fields->acReplyCCList});
    QMenu *help = menuBar()->addMenu(QStringLiteral("&Help"));
    QAction *helpTopic = help->addAction(QStringLiteral("&Help"));
    helpTopic->setObjectName(QStringLiteral("acHelp"));
    helpTopic->setShortcut(QKeySequence::HelpContents);
    connect(helpTopic, &QAction::triggered, this, [] { showHelpTopic(QStringLiteral("ComposingMail_Plain")); });

    setTabOrder(m_fields->lastField(), Editor);
}

void TfrmComposeMail::setSignatureTexts(SignatureTextWindows *windows)
{
    m_sigText->setWindows(windows);
}

void TfrmComposeMail::Open(const ComposeState &state)
{
    m_state = state;
    showState();
    Editor->moveCursor(QTextCursor::Start);

    m_spell->setLanguage(openingLanguage(m_state, m_state.text));
    m_filling = true;
    if (const std::optional<QTextCursor> caret = m_sigText->insertOpeningSignature(m_state, m_spell->language()))
        Editor->setTextCursor(*caret);
    m_filling = false;

    if (QWidget *to = m_fields->emptyToBox())
        to->setFocus();
    else
        Editor->setFocus();
    m_changed = false;
    m_sigText->Opened();
}

qint64 TfrmComposeMail::sourceMailId() const
{
    return answeredMailId(m_state);
}

int TfrmComposeMail::currentSignatureId() const
{
    return m_sigText->currentSignatureId();
}

void TfrmComposeMail::ReplaceSignature(const Signature &next)
{
    if (const std::optional<QTextCursor> caret = m_sigText->ReplaceSignature(next))
        Editor->setTextCursor(*caret);
}

void TfrmComposeMail::InsertTextWithFiles(const QString &text, const QStringList &files)
{
    Editor->insertPlainText(text);
    vstAttach->attachTextFiles(files);
}

bool TfrmComposeMail::SpellCheck()
{
    return m_spell->SpellCheck();
}

void TfrmComposeMail::setLanguage(int language)
{
    m_spell->setLanguage(language);
}

QStringList TfrmComposeMail::suggestionsAt(int position) const
{
    return m_spell->suggestionsAt(position);
}

void TfrmComposeMail::showEditorMenu(const QPoint &at)
{
    std::unique_ptr<QMenu> menu(Editor->createStandardContextMenu(at));
    m_spell->addSuggestions(*menu, Editor->cursorForPosition(at));
    menu->addSeparator();
    menu->addAction(m_sigText->acAddSelectionToTexts);
    menu->exec(Editor->viewport()->mapToGlobal(at));
}

void TfrmComposeMail::printText(QPrinter *printer)
{
    m_spell->withoutMarks([this, printer] { Editor->print(printer); });
}

void TfrmComposeMail::acPrintPreviewExecute()
{
    QPrintPreviewDialog preview(this);
    preview.setObjectName(QStringLiteral("frmPrintPreview"));
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, &TfrmComposeMail::printText);
    preview.exec();
}


void TfrmComposeMail::showState()
{
    m_filling = true;
    m_fields->showState();
    if (Editor->toPlainText() != m_state.text)
        Editor->setPlainText(m_state.text);
    vstAttach->showList();
    m_filling = false;
}

void TfrmComposeMail::readBoxes()
{
    m_fields->readState();
    m_state.text = Editor->toPlainText();
}

void TfrmComposeMail::setRecipientPicker(RecipientPicker picker)
{
    m_fields->setRecipientPicker(std::move(picker));
}

void TfrmComposeMail::acSendExecute(bool sendNow)
{
    readBoxes();
    SendResult result;
    try {
        result = sendComposedMessage(m_state, m_dm, m_settings, *m_outbox, sendNow);
    } catch (const KorvoError &e) {
        showError(e.message());
        return;
    }
    if (result.problem) {
        // The checks trimmed the fields and accepted typed addresses: show them so.
        const bool changed = m_changed;
        showState();
        m_changed = changed;
        showError(result.problem.text);
        focusField(result.problem.field);
        return;
    }
    m_sent = true;
    m_changed = false;
    close();
}

void TfrmComposeMail::focusField(SendProblem::Field field)
{
    if (!m_fields->focusField(field) && field == SendProblem::Field::Attachments)
        vstAttach->setFocus();
}

void TfrmComposeMail::showError(const QString &text)
{
    QMessageBox::critical(this, windowTitle(), text);
}

void TfrmComposeMail::acFindExecute()
{
    bool ok = false;
    const QString text = QInputDialog::getText(this, QStringLiteral("Find"), QStringLiteral("&Text to find:"),
                                               QLineEdit::Normal, m_searchText, &ok);
    if (!ok || text.isEmpty())
        return;
    m_searchText = text;
    acFindNext->setEnabled(true);
    acFindNextExecute();
}

void TfrmComposeMail::acFindNextExecute()
{
    if (m_searchText.isEmpty())
        return;
    if (!Editor->find(m_searchText))
        showError(QStringLiteral("Search string %1 not found").arg(m_searchText));
}

void TfrmComposeMail::acOpenExecute()
{
    const QString path = askMessageFileToOpen(this, m_state.fileName);
    if (!path.isEmpty())
        OpenFile(path);
}

void TfrmComposeMail::acSaveExecute()
{
    if (m_state.fileName.isEmpty())
        acSaveAsExecute();
    else
        SaveToFile(m_state.fileName);
}

void TfrmComposeMail::acSaveAsExecute()
{
    const QString name = askMessageFileToSave(this, m_state.fileName);
    if (!name.isEmpty())
        SaveToFile(name);
}

bool TfrmComposeMail::OpenFile(const QString &path)
{
    try {
        const ComposeState loaded = openComposeState(m_dm, m_settings, ComposeMode::MessageFile, path, true, -1);
        readBoxes();
        m_state.text = loaded.text;
        m_state.subject = loaded.subject;
        m_state.to = loaded.to;
        m_state.cc = loaded.cc;
        m_state.bcc = loaded.bcc;
        m_state.showCcBcc = m_state.showCcBcc || loaded.showCcBcc;
        m_state.fileName = loaded.fileName;
        showState();
        m_changed = false;
        return true;
    } catch (const KorvoError &e) {
        showError(e.message());
        return false;
    }
}

bool TfrmComposeMail::SaveToFile(const QString &path)
{
    readBoxes();
    try {
        saveComposedMessage(m_state, m_dm.settingsConnection(), m_settings, path);
    } catch (const KorvoError &e) {
        showError(e.message());
        return false;
    }
    m_state.fileName = path;
    m_changed = false;
    return true;
}

void TfrmComposeMail::quoteSelected()
{
    changeSelectedLines(true);
}

void TfrmComposeMail::unquoteSelected()
{
    changeSelectedLines(false);
}

void TfrmComposeMail::changeSelectedLines(bool quote)
{
    QTextCursor cursor = Editor->textCursor();
    if (!cursor.hasSelection())
        return;
    QTextDocument *document = Editor->document();
    const int start = cursor.selectionStart();
    const int end = cursor.selectionEnd();
    const int first = document->findBlock(start).blockNumber();
    const QTextBlock lastBlock = document->findBlock(end);
    // A selection that ends at the start of a line does not take that line in.
    const int last = lastBlock.position() == end ? lastBlock.blockNumber() - 1 : lastBlock.blockNumber();
    const QString prefix = QString(m_settings.quoteChar) + u' ';

    QTextCursor edit(document);
    edit.beginEditBlock();
    for (int number = first; number <= last; ++number) {
        const QTextBlock block = document->findBlockByNumber(number);
        edit.setPosition(block.position());
        if (quote) {
            edit.insertText(prefix);
        } else if (block.text().startsWith(prefix)) {
            edit.setPosition(block.position() + int(prefix.size()), QTextCursor::KeepAnchor);
            edit.removeSelectedText();
        }
    }
    edit.endEditBlock();
}

void TfrmComposeMail::openLinkAt(const QPoint &position)
{
    const QTextCursor cursor = Editor->cursorForPosition(position);
    const QString line = cursor.block().text();
    const QList<TextLink> links = findTextLinks(line);
    const TextLink *link = textLinkAt(links, cursor.positionInBlock());
    if (!link)
        return;
    const QString text = line.mid(link->start, link->length);
    if (link->kind == TextLink::Kind::Mail)
        emit composeToRequested(text);
    else
        OpenUrl(text, [](const QUrl &url) { return QDesktopServices::openUrl(url); });
}

bool TfrmComposeMail::eventFilter(QObject *watched, QEvent *event)
{
    // Events come while the controls are still being made.
    if (!Editor || !vstAttach)
        return QMainWindow::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *drag = static_cast<QDropEvent *>(event);
        if (!droppedFiles(drag->mimeData()).isEmpty()) {
            drag->acceptProposedAction();
            return true;
        }
        break;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        const QStringList files = droppedFiles(drop->mimeData());
        if (!files.isEmpty()) {
            drop->acceptProposedAction();
            vstAttach->addFiles(files);
            return true;
        }
        break;
    }
    case QEvent::KeyPress:
        if (watched == Editor) {
            if (m_sigText->handleKey(*static_cast<QKeyEvent *>(event)))
                return true;
        }
        break;
    case QEvent::MouseButtonRelease:
        if (watched == Editor->viewport()) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() == Qt::LeftButton && mouse->modifiers() == Qt::NoModifier
                && !Editor->textCursor().hasSelection())
                openLinkAt(mouse->position().toPoint());
        }
        break;
    case QEvent::MouseMove:
        if (watched == Editor->viewport()) {
            const QPoint at = static_cast<QMouseEvent *>(event)->position().toPoint();
            const QTextCursor cursor = Editor->cursorForPosition(at);
            const bool overLink = textLinkAt(findTextLinks(cursor.block().text()), cursor.positionInBlock());
            Editor->viewport()->setCursor(overLink ? Qt::PointingHandCursor : Qt::IBeamCursor);
        }
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TfrmComposeMail::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_sigText)
        m_sigText->Activated();
    QMainWindow::changeEvent(event);
}

void TfrmComposeMail::closeEvent(QCloseEvent *event)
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
