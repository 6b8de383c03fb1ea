#include "compose/ui/ComposeMailWindow.h"

#include "compose/DataModuleOutbox.h"
#include "compose/OutgoingQueue.h"
#include "compose/TextLinks.h"
#include "compose/ui/ZipFilesDialog.h"
#include "shell/Diverse.h"
#include "shell/KorvoError.h"
#include "shell/SysVar.h"
#include "shell/ui/ShowHelp.h"
#include "store/DM.h"

#include <QAction>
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
#include <QSplitter>
#include <QStringListModel>
#include <QTextBlock>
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

void TSynKorvoMailSyn::highlightBlock(const QString &text)
{
    static const QTextCharFormat link = LinkFormat();
    for (const TextLink &found : FindTextLinks(text))
        setFormat(int(found.start), int(found.length), link);
}

TfrmComposeMail::TfrmComposeMail(TDM1 &dm, const Settings &settings, QWidget *parent)
    : QMainWindow(parent), m_dm(dm), m_settings(settings), m_outbox(std::make_unique<DataModuleOutbox>(dm))
{
    setObjectName(QStringLiteral("frmComposeMail"));
    setWindowTitle(QStringLiteral("Compose Mail"));
    CreateActions();
    CreateControls();
    setMinimumSize(480, 360);
    resize(720, 560);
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
    new TSynKorvoMailSyn(Editor->document());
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
    QMenu *insert = menuBar()->addMenu(QStringLiteral("&Insert"));
    insert->addActions({acRecipient, acAttachFile, acRemoveAttachment});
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

void TfrmComposeMail::Open(const ComposeState &state)
{
    m_state = state;
    FillAccounts();
    ShowState();
    acReplyToList->setEnabled(!m_state.sourceTo.isEmpty());
    acReplyCCList->setEnabled(!m_state.sourceCc.isEmpty());
    Editor->moveCursor(QTextCursor::Start);
    if (cbTo->currentText().isEmpty() && m_state.to.recipients.isEmpty())
        cbTo->setFocus();
    else
        Editor->setFocus();
    m_changed = false;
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
}
