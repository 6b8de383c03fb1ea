#include "compose/ui/ComposeMailWindow.h"

#include "compose/DataModuleOutbox.h"
#include "compose/OutgoingQueue.h"
#include "compose/TextLinks.h"
#include "compose/ui/SelectSigTextWindow.h"
#include "compose/ui/SignatureEditors.h"
#include "compose/ui/ZipFilesDialog.h"
#include "options/DictionaryDownload.h"
#include "rules/ActiveLanguages.h"
#include "shell/Diverse.h"
#include "shell/KorvoError.h"
#include "shell/SysVar.h"
#include "shell/ui/ShowHelp.h"
#include "store/DM.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHeaderView>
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
#include <QStringListModel>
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

// The filters of "Open..." and "Save As..." with the extension each gives a name.
const QList<std::pair<QString, QString>> &MessageFileFilters()
{
    static const QList<std::pair<QString, QString>> filters{
        {QStringLiteral("E-mail files (*.eml)"), QStringLiteral("eml")},
        {QStringLiteral("E-mail files (*.msg)"), QStringLiteral("msg")},
        {QStringLiteral("Text files (*.txt)"), QStringLiteral("txt")},
        {QStringLiteral("All files (*)"), QString()},
    };
    return filters;
}

QString FilterText()
{
    QStringList texts;
    for (const auto &[text, extension] : MessageFileFilters())
        texts << text;
    return texts.join(QStringLiteral(";;"));
}

QTextCharFormat LinkFormat()
{
    QTextCharFormat format;
    format.setFontItalic(true);
    format.setForeground(QColor(Qt::darkBlue));
    return format;
}

QFont EditorFont(const SettingsFont &setting)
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

QStringList LocalFiles(const QMimeData *mime)
{
    QStringList files;
    if (!mime || !mime->hasUrls())
        return files;
    for (const QUrl &url : mime->urls())
        if (url.isLocalFile())
            files << url.toLocalFile();
    return files;
}

QToolButton *SmallButton(QWidget *owner, const char *name, const QString &text, const QString &tip)
{
    auto *button = new QToolButton(owner);
    button->setObjectName(QLatin1String(name));
    button->setText(text);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    return button;
}

} // namespace

void TSynKorvoMailSyn::setSpellChecker(SpellChecker checker)
{
    m_spellChecker = std::move(checker);
    rehighlight();
}

void TSynKorvoMailSyn::highlightBlock(const QString &text)
{
    static const QTextCharFormat link = LinkFormat();
    for (const TextLink &found : FindTextLinks(text))
        setFormat(int(found.start), int(found.length), link);
    if (!m_spellChecker)
        return;
    for (const TSpellingMark &mark : m_spellChecker(text)) {
        QTextCharFormat misspelt = format(int(mark.start));
        misspelt.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
        misspelt.setUnderlineColor(Qt::red);
        setFormat(int(mark.start), int(mark.length), misspelt);
    }
}

TfrmComposeMail::TfrmComposeMail(TDM1 &dm, const Settings &settings, QWidget *parent)
    : QMainWindow(parent), m_dm(dm), m_settings(settings), m_outbox(std::make_unique<DataModuleOutbox>(dm))
{
    setObjectName(QStringLiteral("frmComposeMail"));
    setWindowTitle(QStringLiteral("Compose Mail"));
    CreateActions();
    CreateControls();
    setMinimumSize(480, 360);
    resize(820, 560);
}

TfrmComposeMail::~TfrmComposeMail() = default;

void TfrmComposeMail::CreateActions()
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
    acRecipient = action("acRecipient", QStringLiteral("Reciptient..."), [this] { PickRecipientInto(cbTo); });
    acRecipient->setEnabled(false);
    acAttachFile = action("acAttachFile", QStringLiteral("&Attach file..."), [this] { acAttachFileExecute(); });
    acAttachFile->setIcon(QIcon::fromTheme(QStringLiteral("mail-attachment")));
    acRemoveAttachment = action("acRemoveAttachment", QStringLiteral("&Remove"), [this] { acRemoveAttachmentExecute(); });
    acCCBCC = action("acCCBCC", QStringLiteral("CC/&BCC"), [this] {
        m_state.showCcBcc = acCCBCC->isChecked();
        ShowCcBcc();
    });
    acCCBCC->setCheckable(true);
    acHighPriority = action("acHighPriority", QStringLiteral("&High priority"), [] {});
    acHighPriority->setCheckable(true);
    acReceipt = action("acReceipt", QStringLiteral("Rec&eipt"), [] {});
    acReceipt->setCheckable(true);
    acQuoteSelected = action("acQuoteSelected", QStringLiteral("&Quote selected"), [this] { QuoteSelected(); });
    acQuoteSelected->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    acUnquoteSelected = action("acUnquoteSelected", QStringLiteral("&Unquote selected"), [this] { UnquoteSelected(); });
    acUnquoteSelected->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Q));
    acReplyToList = action("acReplyToList", QStringLiteral("Reply to &To list"),
                           [this] { ReplyToList(cbTo, m_state.sourceTo); });
    acReplyCCList = action("acReplyCCList", QStringLiteral("Reply to &CC list"), [this] {
        acCCBCC->setChecked(true);
        m_state.showCcBcc = true;
        ShowCcBcc();
        ReplyToList(cbCC, m_state.sourceCc);
    });
    acInsSigText = action("acInsSigText", QStringLiteral("Si&gnature/Text"), [this] {
        if (m_sigTexts)
            m_sigTexts->ShowFor(this);
    });
    acInsSigText->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    acAddSelectionToTexts = action("acAddSelectionToTexts", QStringLiteral("Add selection to &Texts"),
                                   [this] { acAddSelectionToTextsExecute(); });
    acSpellCheck = action("acSpellCheck", QStringLiteral("Spell &check"), [this] {
        if (acSpellCheck->isChecked())
            SpellCheck();
        else
            SetLanguage(m_language);
    });
    acSpellCheck->setCheckable(true);
    acSpellCheck->setShortcut(QKeySequence(Qt::Key_F7));
    acSpellCheck->setIcon(QIcon::fromTheme(QStringLiteral("tools-check-spelling")));
    acPrint = action("acPrint", QStringLiteral("&Print..."), [this] {
        QPrinter printer;
        QPrintDialog dialog(&printer, this);
        if (dialog.exec() == QDialog::Accepted)
            PrintText(&printer);
    });
    acPrint->setShortcut(QKeySequence::Print);
    acPrintPreview = action("acPrintPreview", QStringLiteral("Print pre&view"), [this] { acPrintPreviewExecute(); });
}

QComboBox *TfrmComposeMail::NewRecipientBox(const char *name, const QString &caption, QWidget *owner)
{
    auto *box = new QComboBox(owner);
    box->setObjectName(QLatin1String(name));
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    box->setAccessibleName(caption);
    auto *completer = new QCompleter(new QStringListModel(m_dm.addressCompletionList(), box), box);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setFilterMode(Qt::MatchContains);
    box->setCompleter(completer);
    connect(box->lineEdit(), &QLineEdit::returnPressed, this, [this, box] { AddRecipientTo(box); });
    connect(box, &QComboBox::editTextChanged, this, [this] {
        if (!m_filling)
            m_changed = true;
    });
    return box;
}

void TfrmComposeMail::CreateControls()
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
    auto *grid = new QGridLayout;
    tbxAccounts = new QComboBox(central);
    tbxAccounts->setObjectName(QStringLiteral("tbxAccounts"));
    tbxAccounts->setAccessibleName(QStringLiteral("Account"));
    edFrom = new QLineEdit(central);
    edFrom->setObjectName(QStringLiteral("edFrom"));
    edFrom->setAccessibleName(QStringLiteral("From"));
    auto *fromLabel = new QLabel(QStringLiteral("&From:"), central);
    fromLabel->setBuddy(tbxAccounts);
    grid->addWidget(fromLabel, 0, 0);
    auto *fromRow = new QHBoxLayout;
    fromRow->addWidget(tbxAccounts);
    fromRow->addWidget(edFrom, 1);
    grid->addLayout(fromRow, 0, 1, 1, 3);

    int row = 1;
    auto recipientRow = [&](const char *name, const char *buttonName, const QString &caption, bool ccBcc) {
        QComboBox *box = NewRecipientBox(name, QString(caption).remove(u':'), central);
        auto *label = SmallButton(central, buttonName, caption, QStringLiteral("Choose from the address book"));
        label->setAutoRaise(true);
        label->setEnabled(false);
        connect(label, &QToolButton::clicked, this, [this, box] { PickRecipientInto(box); });
        m_pickerButtons << label;
        auto *add = SmallButton(central, (QByteArray(name) + "Add").constData(), QStringLiteral("+"),
                                QStringLiteral("Add address to send list"));
        auto *remove = SmallButton(central, (QByteArray(name) + "Remove").constData(), QStringLiteral("\u2212"),
                                   QStringLiteral("Remove address from send list"));
        connect(add, &QToolButton::clicked, this, [this, box] { AddRecipientTo(box); });
        connect(remove, &QToolButton::clicked, this, [this, box] { RemoveRecipientFrom(box); });
        grid->addWidget(label, row, 0);
        grid->addWidget(box, row, 1);
        grid->addWidget(add, row, 2);
        grid->addWidget(remove, row, 3);
        if (ccBcc)
            m_ccBccWidgets << label << box << add << remove;
        ++row;
        return box;
    };
    cbTo = recipientRow("cbTo", "btnTo", QStringLiteral("To:"), false);
    cbCC = recipientRow("cbCC", "btnCC", QStringLiteral("CC:"), true);
    cbBCC = recipientRow("cbBCC", "btnBCC", QStringLiteral("BCC:"), true);

    edSubject = new QLineEdit(central);
    edSubject->setObjectName(QStringLiteral("edSubject"));
    edSubject->setAccessibleName(QStringLiteral("Subject"));
    auto *subjectLabel = new QLabel(QStringLiteral("&Subject:"), central);
    subjectLabel->setBuddy(edSubject);
    grid->addWidget(subjectLabel, row, 0);
    grid->addWidget(edSubject, row, 1, 1, 3);
    connect(edSubject, &QLineEdit::textEdited, this, [this] { m_changed = true; });

    Editor = new QPlainTextEdit(central);
    Editor->setObjectName(QStringLiteral("Editor"));
    Editor->setAccessibleName(QStringLiteral("Message text"));
    Editor->setFont(EditorFont(m_settings.FixedFont));
    Editor->setTabChangesFocus(false);
    Editor->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_highlighter = new TSynKorvoMailSyn(Editor->document());
    Editor->installEventFilter(this);
    Editor->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Editor, &QWidget::customContextMenuRequested, this, &TfrmComposeMail::ShowEditorMenu);
    connect(Editor, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_filling)
            m_changed = true;
    });
    Editor->viewport()->installEventFilter(this);
    Editor->viewport()->setMouseTracking(true);

    vstAttach = new QTreeWidget(central);
    vstAttach->setObjectName(QStringLiteral("vstAttach"));
    vstAttach->setAccessibleName(QStringLiteral("Attachments"));
    vstAttach->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Size")});
    vstAttach->setSelectionMode(QAbstractItemView::ExtendedSelection);
    vstAttach->setRootIsDecorated(false);
    vstAttach->setAcceptDrops(true);
    vstAttach->viewport()->setAcceptDrops(true);
    vstAttach->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    vstAttach->setContextMenuPolicy(Qt::CustomContextMenu);
    vstAttach->installEventFilter(this);
    vstAttach->viewport()->installEventFilter(this);
    connect(vstAttach, &QTreeWidget::itemDoubleClicked, this, [](QTreeWidgetItem *item) {
        const QString path = item->data(0, Qt::UserRole).toString();
        if (!path.isEmpty())
            QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    });
    connect(vstAttach, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        QMenu menu(this);
        menu.addAction(acAttachFile);
        menu.addAction(acRemoveAttachment);
        acRemoveAttachment->setEnabled(!vstAttach->selectedItems().isEmpty());
        menu.exec(vstAttach->viewport()->mapToGlobal(at));
        acRemoveAttachment->setEnabled(true);
    });

    m_splitter = new QSplitter(Qt::Vertical, central);
    m_splitter->setObjectName(QStringLiteral("splitter"));
    m_splitter->addWidget(Editor);
    m_splitter->addWidget(vstAttach);
    m_splitter->setStretchFactor(0, 4);
    m_splitter->setStretchFactor(1, 1);

    auto *layout = new QVBoxLayout(central);
    layout->addLayout(grid);
    layout->addWidget(m_splitter, 1);
    setCentralWidget(central);

    QToolBar *toolbar = addToolBar(QStringLiteral("Compose"));
    toolbar->setObjectName(QStringLiteral("tbCompose"));
    toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolbar->addActions({acSendNow, acSendLater});
    toolbar->addSeparator();
    toolbar->addActions({acAttachFile, acCCBCC, acHighPriority, acReceipt});
    toolbar->addSeparator();
    toolbar->addAction(acInsSigText);
    toolbar->addSeparator();
    toolbar->addAction(acSpellCheck);
    tbxLanguages = new QToolButton(toolbar);
    tbxLanguages->setObjectName(QStringLiteral("tbxLanguages"));
    tbxLanguages->setAccessibleName(QStringLiteral("Spell-check language"));
    tbxLanguages->setToolTip(QStringLiteral("Spell-check language"));
    tbxLanguages->setPopupMode(QToolButton::InstantPopup);
    tbxLanguages->setMenu(new QMenu(tbxLanguages));
    toolbar->addWidget(tbxLanguages);
    m_languageGroup = new QActionGroup(this);
    FillLanguages();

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
    edit->addAction(acSpellCheck);
    QMenu *insert = menuBar()->addMenu(QStringLiteral("&Insert"));
    insert->addActions({acRecipient, acAttachFile, acRemoveAttachment});
    insert->addSeparator();
    insert->addActions({acInsSigText, acAddSelectionToTexts});
    QMenu *options = menuBar()->addMenu(QStringLiteral("&Options"));
    options->addActions({acCCBCC, acHighPriority, acReceipt});
    options->addSeparator();
    options->addActions({acReplyToList, acReplyCCList});
    QMenu *help = menuBar()->addMenu(QStringLiteral("&Help"));
    QAction *helpTopic = help->addAction(QStringLiteral("&Help"));
    helpTopic->setObjectName(QStringLiteral("acHelp"));
    helpTopic->setShortcut(QKeySequence::HelpContents);
    connect(helpTopic, &QAction::triggered, this, [] { ShowHelpTopic(QStringLiteral("ComposingMail_Plain")); });

    setTabOrder(tbxAccounts, edFrom);
    setTabOrder(edFrom, cbTo);
    setTabOrder(cbTo, cbCC);
    setTabOrder(cbCC, cbBCC);
    setTabOrder(cbBCC, edSubject);
    setTabOrder(edSubject, Editor);

    connect(tbxAccounts, &QComboBox::activated, this, &TfrmComposeMail::tbxAccountsChange);
}

void TfrmComposeMail::FillAccounts()
{
    const QSignalBlocker block(tbxAccounts);
    tbxAccounts->clear();
    try {
        const QSqlDatabase db = m_dm.settingsConnection();
        tbxAccounts->addItems(AccountNames(db));
        if (const auto account = FindMailAccount(db, m_state.accountId, -1); account && account->id == m_state.accountId)
            tbxAccounts->setCurrentText(account->name);
    } catch (const KorvoError &e) {
        ShowError(e.message());
    }
}

void TfrmComposeMail::setSignatureTexts(SignatureTextWindows *windows)
{
    m_sigTexts = windows;
    acInsSigText->setEnabled(windows != nullptr);
    acAddSelectionToTexts->setEnabled(windows != nullptr);
}

void TfrmComposeMail::Open(const ComposeState &state)
{
    m_state = state;
    FillAccounts();
    ShowState();
    acReplyToList->setEnabled(!m_state.sourceTo.isEmpty());
    acReplyCCList->setEnabled(!m_state.sourceCc.isEmpty());
    Editor->moveCursor(QTextCursor::Start);

    const bool answer = m_state.mode == ComposeMode::Reply || m_state.mode == ComposeMode::ReplyAll
                        || m_state.mode == ComposeMode::Forward;
    m_language = 0;
    if (answer) {
        const TLanguageGuess guess = DetectLanguage(m_state.text);
        if (guess.score >= 0.25)
            m_language = guess.language;
    }
    ShowLanguage();
    const bool withSignature = m_state.mode != ComposeMode::MessageFile
                               && !(m_state.mode == ComposeMode::MailtoText && !m_state.text.isEmpty());
    if (m_sigTexts && withSignature)
        if (const std::optional<TSignature> signature =
                m_sigTexts->OpeningSignature(answer ? m_state.sourceMailId : -1, m_language)) {
            m_filling = true;
            InsertSignature(*signature);
            m_filling = false;
        }

    if (cbTo->currentText().isEmpty() && m_state.to.recipients.isEmpty())
        cbTo->setFocus();
    else
        Editor->setFocus();
    m_changed = false;
    if (m_sigTexts)
        m_sigTexts->ComposerOpened(this);
}

qint64 TfrmComposeMail::sourceMailId() const
{
    const bool answer = m_state.mode == ComposeMode::Reply || m_state.mode == ComposeMode::ReplyAll
                        || m_state.mode == ComposeMode::Forward;
    return answer ? m_state.sourceMailId : -1;
}

void TfrmComposeMail::InsertSignature(const TSignature &signature)
{
    const SignaturePlacement placed = AppendSignature(Editor->toPlainText(), signature);
    QTextCursor cursor(Editor->document());
    cursor.movePosition(QTextCursor::End);
    // Only what the signature adds is typed in, so the text before it keeps its undo steps.
    cursor.insertText(placed.text.mid(cursor.position()));
    cursor.setPosition(int(placed.caret));
    Editor->setTextCursor(cursor);
    m_signature = signature;
}

void TfrmComposeMail::ReplaceSignature(const TSignature &next)
{
    if (m_signature.id < 0) {
        InsertSignature(next);
        return;
    }
    const QString text = Editor->toPlainText();
    const std::optional<SignaturePlacement> placed = ReplaceSignatureText(text, m_signature, next);
    if (!placed)
        return;
    QTextCursor cursor(Editor->document());
    cursor.setPosition(int(placed->start));
    cursor.setPosition(int(placed->start + m_signature.text.size()), QTextCursor::KeepAnchor);
    cursor.insertText(next.text);
    cursor.setPosition(int(placed->caret));
    Editor->setTextCursor(cursor);
    m_signature = next;
}

void TfrmComposeMail::InsertTextWithFiles(const QString &text, const QStringList &files)
{
    Editor->insertPlainText(text);
    if (files.isEmpty())
        return;
    QStringList errors;
    for (const QString &file : files) {
        try {
            if (const QString error = AddAttachmentFile(m_state.attachments, file); !error.isEmpty())
                errors << error;
        } catch (const KorvoError &e) {
            errors << e.message();
        }
    }
    m_changed = true;
    ShowAttachments();
    for (const QString &error : std::as_const(errors))
        ShowError(error);
}

QString TfrmComposeMail::DictionaryFolder(int language) const
{
    return DictionaryFolderFor(language, {ProfileDictionaryFolder(m_settings.profileFolder),
                                          QLatin1String(DefaultDictionaryFolder)});
}

void TfrmComposeMail::FillLanguages()
{
    QMenu *menu = tbxLanguages->menu();
    menu->clear();
    const auto add = [this, menu](int language, const QString &caption) {
        QAction *item = menu->addAction(caption);
        item->setObjectName(QStringLiteral("acLanguage%1").arg(language));
        item->setCheckable(true);
        item->setData(language);
        m_languageGroup->addAction(item);
        connect(item, &QAction::triggered, this, [this, language] { SetLanguage(language); });
    };
    add(0, QStringLiteral("Auto"));
    const QStringList captions = LanguageCaptions();
    for (int language : LoadActiveLanguages(m_settings.profileFolder))
        if (!DictionaryFolder(language).isEmpty())
            add(language, captions.value(language));
    ShowLanguage();
}

void TfrmComposeMail::ShowLanguage()
{
    for (QAction *item : m_languageGroup->actions())
        item->setChecked(item->data().toInt() == m_language);
    tbxLanguages->setText(m_language > 0 ? LanguageCaptions().value(m_language) : QStringLiteral("Auto"));
}

void TfrmComposeMail::SetLanguage(int language)
{
    m_language = language;
    ShowLanguage();
    if (!acSpellCheck->isChecked()) {
        m_spellLanguage = 0;
        m_highlighter->setSpellChecker({});
        return;
    }
    if (language > 0) {
        m_spellLanguage = language;
        const QString folder = DictionaryFolder(language);
        m_highlighter->setSpellChecker(
            [language, folder](const QString &line) { return MisspeltWords(line, language, folder); });
    } else {
        SpellCheck();
    }
}

bool TfrmComposeMail::SpellCheck()
{
    int language = m_language;
    if (language == 0) {
        const TLanguageGuess guess = DetectLanguage(Editor->toPlainText());
        if (guess.score < 0.25) {
            acSpellCheck->setChecked(false);
            m_spellLanguage = 0;
            m_highlighter->setSpellChecker({});
            ShowError(QStringLiteral("Can not detect language. Please write some more words."));
            return false;
        }
        language = guess.language;
    }
    acSpellCheck->setChecked(true);
    SetLanguage(language);
    return true;
}

QStringList TfrmComposeMail::SuggestionsAt(int position) const
{
    if (m_spellLanguage <= 0)
        return {};
    const QTextBlock block = Editor->document()->findBlock(position);
    const int inBlock = position - block.position();
    const QString folder = DictionaryFolder(m_spellLanguage);
    for (const TSpellingMark &mark : MisspeltWords(block.text(), m_spellLanguage, folder))
        if (inBlock >= mark.start && inBlock <= mark.start + mark.length)
            return SpellingSuggestions(block.text().mid(mark.start, mark.length), m_spellLanguage, folder);
    return {};
}

void TfrmComposeMail::ShowEditorMenu(const QPoint &at)
{
    std::unique_ptr<QMenu> menu(Editor->createStandardContextMenu(at));
    const QTextCursor clicked = Editor->cursorForPosition(at);
    const QTextBlock block = clicked.block();
    const int inBlock = clicked.positionInBlock();
    if (m_spellLanguage > 0) {
        const QString folder = DictionaryFolder(m_spellLanguage);
        for (const TSpellingMark &mark : MisspeltWords(block.text(), m_spellLanguage, folder)) {
            if (inBlock < mark.start || inBlock > mark.start + mark.length)
                continue;
            const int start = block.position() + int(mark.start);
            const int length = int(mark.length);
            QAction *first = menu->actions().value(0);
            const QStringList suggestions =
                SpellingSuggestions(block.text().mid(mark.start, mark.length), m_spellLanguage, folder);
            for (const QString &suggestion : suggestions) {
                auto *replace = new QAction(suggestion, menu.get());
                connect(replace, &QAction::triggered, this, [this, start, length, suggestion] {
                    QTextCursor cursor(Editor->document());
                    cursor.setPosition(start);
                    cursor.setPosition(start + length, QTextCursor::KeepAnchor);
                    cursor.insertText(suggestion);
                });
                menu->insertAction(first, replace);
            }
            if (suggestions.isEmpty()) {
                auto *none = new QAction(QStringLiteral("(no suggestions)"), menu.get());
                none->setEnabled(false);
                menu->insertAction(first, none);
            }
            menu->insertSeparator(first);
            break;
        }
    }
    menu->addSeparator();
    menu->addAction(acAddSelectionToTexts);
    menu->exec(Editor->viewport()->mapToGlobal(at));
}

void TfrmComposeMail::ShowTextCompletion()
{
    if (!m_sigTexts)
        return;
    if (!scpTexts) {
        scpTexts = new QMenu(QStringLiteral("Insert text"), this);
        scpTexts->setObjectName(QStringLiteral("scpTexts"));
    }
    scpTexts->clear();
    scpTexts->addSection(QStringLiteral("Insert text"));
    for (const TextListEntry &entry : m_sigTexts->TextEntries(this)) {
        QAction *item = scpTexts->addAction(entry.name);
        const QString name = entry.name;
        connect(item, &QAction::triggered, this, [this, name] {
            try {
                if (const std::optional<TTextSnippet> snippet = TextSnippetByName(m_dm.settingsConnection(), name))
                    InsertTextWithFiles(snippet->text, snippet->files);
            } catch (const KorvoError &e) {
                ShowError(e.message());
            }
        });
    }
    const QRect caret = Editor->cursorRect();
    scpTexts->popup(Editor->viewport()->mapToGlobal(caret.bottomLeft()));
}

void TfrmComposeMail::acAddSelectionToTextsExecute()
{
    if (!m_sigTexts)
        return;
    const QString selected = Editor->textCursor().selection().toPlainText();
    try {
        if (TfrmTextEdit::Edit(m_dm.settingsConnection(), true, -1, selected, this))
            m_sigTexts->RefreshTexts();
    } catch (const KorvoError &e) {
        ShowError(e.message());
    }
}

void TfrmComposeMail::PrintText(QPrinter *printer)
{
    // The spelling marks are the writer's, not the message's: they stay off the paper.
    const int spellLanguage = m_spellLanguage;
    if (spellLanguage > 0)
        m_highlighter->setSpellChecker({});
    Editor->print(printer);
    if (spellLanguage > 0)
        SetLanguage(m_language > 0 ? m_language : spellLanguage);
}

void TfrmComposeMail::acPrintPreviewExecute()
{
    QPrintPreviewDialog preview(this);
    preview.setObjectName(QStringLiteral("frmPrintPreview"));
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, &TfrmComposeMail::PrintText);
    preview.exec();
}

void TfrmComposeMail::ShowState()
{
    m_filling = true;
    edFrom->setText(m_state.from);
    ShowBox(cbTo, m_state.to);
    ShowBox(cbCC, m_state.cc);
    ShowBox(cbBCC, m_state.bcc);
    edSubject->setText(m_state.subject);
    if (Editor->toPlainText() != m_state.text)
        Editor->setPlainText(m_state.text);
    acCCBCC->setChecked(m_state.showCcBcc);
    acHighPriority->setChecked(m_state.highPriority);
    acReceipt->setChecked(m_state.receipt);
    ShowCcBcc();
    ShowAttachments();
    m_filling = false;
}

void TfrmComposeMail::ShowBox(QComboBox *box, const RecipientBox &recipients)
{
    const bool filling = m_filling;
    m_filling = true;
    box->clear();
    box->addItems(recipients.recipients);
    box->setCurrentIndex(-1);
    box->setEditText(recipients.edit);
    // The accepted recipients stay readable while the edit line is empty.
    box->setToolTip(recipients.recipients.join(QStringLiteral("\n")));
    box->lineEdit()->setPlaceholderText(recipients.recipients.join(QStringLiteral(", ")));
    m_filling = filling;
}

RecipientBox TfrmComposeMail::BoxOf(QComboBox *box) const
{
    RecipientBox recipients;
    recipients.edit = box->currentText();
    for (int i = 0; i < box->count(); ++i)
        recipients.recipients << box->itemText(i);
    return recipients;
}

void TfrmComposeMail::ReadBoxes()
{
    m_state.from = edFrom->text();
    m_state.to = BoxOf(cbTo);
    m_state.cc = BoxOf(cbCC);
    m_state.bcc = BoxOf(cbBCC);
    m_state.subject = edSubject->text();
    m_state.text = Editor->toPlainText();
    m_state.showCcBcc = acCCBCC->isChecked();
    m_state.highPriority = acHighPriority->isChecked();
    m_state.receipt = acReceipt->isChecked();
}

void TfrmComposeMail::ShowCcBcc()
{
    for (QWidget *widget : std::as_const(m_ccBccWidgets)) {
        widget->setVisible(m_state.showCcBcc);
        widget->setEnabled(m_state.showCcBcc);
    }
    UpdatePickerButtons();
}

void TfrmComposeMail::UpdatePickerButtons()
{
    acRecipient->setEnabled(bool(m_picker));
    for (QWidget *button : std::as_const(m_pickerButtons))
        button->setEnabled(m_picker && (m_state.showCcBcc || !m_ccBccWidgets.contains(button)));
}

void TfrmComposeMail::ShowAttachments()
{
    vstAttach->clear();
    for (const AttachmentEntry &entry : m_state.attachments) {
        auto *item = new QTreeWidgetItem(vstAttach, {entry.displayName, FormatSize(entry.size)});
        item->setData(0, Qt::UserRole, entry.path);
        item->setToolTip(0, entry.path);
        for (const AttachmentEntry &child : entry.children)
            new QTreeWidgetItem(item, {child.displayName, FormatSize(child.size)});
    }
    vstAttach->expandAll();
    vstAttach->setVisible(!m_state.attachments.empty());
    // A list shown for the first time gets a share of the height, not a zero-high pane.
    const QList<int> sizes = m_splitter->sizes();
    if (vstAttach->isVisibleTo(this) && sizes.value(1) == 0) {
        const int total = sizes.value(0) + sizes.value(1);
        m_splitter->setSizes({total - total / 5, total / 5});
    }
}

void TfrmComposeMail::AddRecipientTo(QComboBox *box)
{
    RecipientBox recipients = BoxOf(box);
    const QString error = AddRecipient(recipients);
    ShowBox(box, recipients);
    m_changed = true;
    if (!error.isEmpty())
        ShowError(error);
    box->setFocus();
}

void TfrmComposeMail::setRecipientPicker(RecipientPicker picker)
{
    m_picker = std::move(picker);
    UpdatePickerButtons();
}

void TfrmComposeMail::PickRecipientInto(QComboBox *box)
{
    if (!m_picker || !box->isEnabled())
        return;
    const QString chosen = m_picker(this);
    if (chosen.isEmpty())
        return;
    RecipientBox recipients = BoxOf(box);
    const QString error = PickRecipient(recipients, chosen);
    ShowBox(box, recipients);
    m_changed = true;
    if (!error.isEmpty())
        ShowError(error);
    box->setFocus();
}

void TfrmComposeMail::RemoveRecipientFrom(QComboBox *box)
{
    RecipientBox recipients = BoxOf(box);
    RemoveRecipient(recipients);
    ShowBox(box, recipients);
    m_changed = true;
    box->setFocus();
}

void TfrmComposeMail::ReplyToList(QComboBox *box, const QStringList &source)
{
    RecipientBox recipients = BoxOf(box);
    const QString error = AddRecipientList(recipients, source);
    ShowBox(box, recipients);
    m_changed = true;
    if (!error.isEmpty())
        ShowError(error);
}

void TfrmComposeMail::acSendExecute(bool sendNow)
{
    ReadBoxes();
    SendResult result;
    try {
        result = SendComposedMessage(m_state, m_dm, m_settings, *m_outbox, sendNow);
    } catch (const KorvoError &e) {
        ShowError(e.message());
        return;
    }
    if (result.problem) {
        // The checks trimmed the fields and accepted typed addresses: show them so.
        const bool changed = m_changed;
        ShowState();
        m_changed = changed;
        ShowError(result.problem.text);
        FocusField(result.problem.field);
        return;
    }
    m_sent = true;
    m_changed = false;
    close();
}

void TfrmComposeMail::FocusField(SendProblem::Field field)
{
    using Field = SendProblem::Field;
    switch (field) {
    case Field::To: cbTo->setFocus(); break;
    case Field::Cc: cbCC->setFocus(); break;
    case Field::Bcc: cbBCC->setFocus(); break;
    case Field::From: edFrom->setFocus(); break;
    case Field::Subject: edSubject->setFocus(); break;
    case Field::Account: tbxAccounts->setFocus(); break;
    case Field::Attachments: vstAttach->setFocus(); break;
    case Field::None: break;
    }
}

void TfrmComposeMail::ShowError(const QString &text)
{
    QMessageBox::critical(this, windowTitle(), text);
}

void TfrmComposeMail::acAttachFileExecute()
{
    const QStringList files = QFileDialog::getOpenFileNames(this, QStringLiteral("Attach file"));
    if (!files.isEmpty())
        AddFiles(files);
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
        ShowError(QStringLiteral("Search string %1 not found").arg(m_searchText));
}

void TfrmComposeMail::acOpenExecute()
{
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Open"), m_state.fileName, FilterText());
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
    QString filter;
    const QString name =
        QFileDialog::getSaveFileName(this, QStringLiteral("Save As"), m_state.fileName, FilterText(), &filter);
    if (name.isEmpty())
        return;
    QString extension;
    for (const auto &[text, ext] : MessageFileFilters())
        if (text == filter)
            extension = ext;
    SaveToFile(SaveAsFileName(name, extension));
}

bool TfrmComposeMail::OpenFile(const QString &path)
{
    try {
        const ComposeState loaded = OpenComposeState(m_dm, m_settings, ComposeMode::MessageFile, path, true, -1);
        ReadBoxes();
        m_state.text = loaded.text;
        m_state.subject = loaded.subject;
        m_state.to = loaded.to;
        m_state.cc = loaded.cc;
        m_state.bcc = loaded.bcc;
        m_state.showCcBcc = m_state.showCcBcc || loaded.showCcBcc;
        m_state.fileName = loaded.fileName;
        ShowState();
        m_changed = false;
        return true;
    } catch (const KorvoError &e) {
        ShowError(e.message());
        return false;
    }
}

bool TfrmComposeMail::SaveToFile(const QString &path)
{
    ReadBoxes();
    try {
        SaveComposedMessage(m_state, m_dm.settingsConnection(), m_settings, path);
    } catch (const KorvoError &e) {
        ShowError(e.message());
        return false;
    }
    m_state.fileName = path;
    m_changed = false;
    return true;
}

void TfrmComposeMail::AddFiles(const QStringList &files)
{
    const int setting = m_settings.ComposeMail.ZipMode;
    const ZipMode mode = setting == int(ZipMode::Never) || setting == int(ZipMode::Always) ? ZipMode(setting)
                                                                                          : ZipMode::Ask;
    QStringList errors;
    try {
        errors = AddAttachmentFiles(m_state.attachments, files, mode,
                                    [this](const ZipQuestion &question) { return TfrmZipFiles::Ask(question, this); });
    } catch (const KorvoError &e) {
        errors << e.message();
    }
    m_changed = true;
    ShowAttachments();
    for (const QString &error : std::as_const(errors))
        ShowError(error);
}

void TfrmComposeMail::acRemoveAttachmentExecute()
{
    std::vector<int> rows;
    for (QTreeWidgetItem *item : vstAttach->selectedItems())
        if (!item->parent())
            rows.push_back(vstAttach->indexOfTopLevelItem(item));
    if (rows.empty())
        return;
    std::sort(rows.rbegin(), rows.rend());
    for (int row : rows)
        m_state.attachments.erase(m_state.attachments.begin() + row);
    m_changed = true;
    ShowAttachments();
}

void TfrmComposeMail::tbxAccountsChange(int index)
{
    try {
        if (SelectAccountByName(m_state, m_dm.settingsConnection(), tbxAccounts->itemText(index)))
            edFrom->setText(m_state.from);
    } catch (const KorvoError &e) {
        ShowError(e.message());
    }
}

void TfrmComposeMail::QuoteSelected()
{
    ChangeSelectedLines(true);
}

void TfrmComposeMail::UnquoteSelected()
{
    ChangeSelectedLines(false);
}

void TfrmComposeMail::ChangeSelectedLines(bool quote)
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

void TfrmComposeMail::OpenLinkAt(const QPoint &position)
{
    const QTextCursor cursor = Editor->cursorForPosition(position);
    const QString line = cursor.block().text();
    const QList<TextLink> links = FindTextLinks(line);
    const TextLink *link = TextLinkAt(links, cursor.positionInBlock());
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
    const bool attachList = watched == vstAttach || watched == vstAttach->viewport();
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *drag = static_cast<QDropEvent *>(event);
        if (!LocalFiles(drag->mimeData()).isEmpty()) {
            drag->acceptProposedAction();
            return true;
        }
        break;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        const QStringList files = LocalFiles(drop->mimeData());
        if (!files.isEmpty()) {
            drop->acceptProposedAction();
            AddFiles(files);
            return true;
        }
        break;
    }
    case QEvent::KeyPress:
        if (watched == Editor) {
            auto *key = static_cast<QKeyEvent *>(event);
            if (key->modifiers() == Qt::ControlModifier && key->key() >= Qt::Key_1 && key->key() <= Qt::Key_9) {
                if (m_sigTexts)
                    m_sigTexts->InsertTextNumber(this, key->key() - Qt::Key_0);
                return true;
            }
            if (key->modifiers() == Qt::ControlModifier && key->key() == Qt::Key_Space) {
                ShowTextCompletion();
                return true;
            }
        }
        if (attachList) {
            const QString key = static_cast<QKeyEvent *>(event)->text();
            if (key == QLatin1String("-")) {
                acAttachFile->trigger();
                return true;
            }
            if (key == QLatin1String(".")) {
                acRemoveAttachment->trigger();
                return true;
            }
        }
        break;
    case QEvent::MouseButtonRelease:
        if (watched == Editor->viewport()) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() == Qt::LeftButton && mouse->modifiers() == Qt::NoModifier
                && !Editor->textCursor().hasSelection())
                OpenLinkAt(mouse->position().toPoint());
        }
        break;
    case QEvent::MouseMove:
        if (watched == Editor->viewport()) {
            const QPoint at = static_cast<QMouseEvent *>(event)->position().toPoint();
            const QTextCursor cursor = Editor->cursorForPosition(at);
            const bool overLink = TextLinkAt(FindTextLinks(cursor.block().text()), cursor.positionInBlock());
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
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_sigTexts)
        m_sigTexts->ComposerActivated(this);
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
    if (m_sigTexts)
        m_sigTexts->ComposerClosed(this);
}
