#include "compose/ui/ComposeFields.h"

#include "compose/OutgoingQueue.h"
#include "compose/ui/ZipFilesDialog.h"
#include "shell/Diverse.h"
#include "shell/KorvoError.h"
#include "shell/SysVar.h"
#include "store/DM.h"
#include "store/StoreAccounts.h"

#include <QAction>
#include <QComboBox>
#include <QCompleter>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QSplitter>
#include <QStringListModel>
#include <QToolButton>
#include <QUrl>

#include <algorithm>
#include <utility>

namespace {

QToolButton *smallButton(QWidget *owner, const QString &name, const QString &text, const QString &tip)
{
    auto *button = new QToolButton(owner);
    button->setObjectName(name);
    button->setText(text);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    return button;
}

// The filters of "Open..." and "Save As..." with the extension each gives a name.
const QList<std::pair<QString, QString>> &messageFileFilters()
{
    static const QList<std::pair<QString, QString>> filters{
        {QStringLiteral("E-mail files (*.eml)"), QStringLiteral("eml")},
        {QStringLiteral("E-mail files (*.msg)"), QStringLiteral("msg")},
        {QStringLiteral("Text files (*.txt)"), QStringLiteral("txt")},
        {QStringLiteral("All files (*)"), QString()},
    };
    return filters;
}

QString filterText()
{
    QStringList texts;
    for (const auto &[text, extension] : messageFileFilters())
        texts << text;
    return texts.join(QStringLiteral(";;"));
}

} // namespace

QString askMessageFileToOpen(QWidget *parent, const QString &current)
{
    return QFileDialog::getOpenFileName(parent, QStringLiteral("Open"), current, filterText());
}

QString askMessageFileToSave(QWidget *parent, const QString &current)
{
    QString filter;
    const QString name = QFileDialog::getSaveFileName(parent, QStringLiteral("Save As"), current, filterText(), &filter);
    if (name.isEmpty())
        return {};
    QString extension;
    for (const auto &[text, ext] : messageFileFilters())
        if (text == filter)
            extension = ext;
    return SaveAsFileName(name, extension);
}

QStringList droppedFiles(const QMimeData *mime)
{
    QStringList files;
    if (!mime || !mime->hasUrls())
        return files;
    for (const QUrl &url : mime->urls())
        if (url.isLocalFile())
            files << url.toLocalFile();
    return files;
}

ComposeFields::ComposeFields(TDM1 &dm, ComposeState &state, QWidget *parent)
    : QWidget(parent), m_dm(dm), m_state(state)
{
    createActions();
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    tbxAccounts = new QComboBox(this);
    tbxAccounts->setObjectName(QStringLiteral("tbxAccounts"));
    tbxAccounts->setAccessibleName(QStringLiteral("Account"));
    edFrom = new QLineEdit(this);
    edFrom->setObjectName(QStringLiteral("edFrom"));
    edFrom->setAccessibleName(QStringLiteral("From"));
    auto *fromLabel = new QLabel(QStringLiteral("&From:"), this);
    fromLabel->setBuddy(tbxAccounts);
    grid->addWidget(fromLabel, 0, 0);
    auto *fromRow = new QHBoxLayout;
    fromRow->addWidget(tbxAccounts);
    fromRow->addWidget(edFrom, 1);
    grid->addLayout(fromRow, 0, 1, 1, 3);

    int row = 1;
    auto recipientRow = [&](const char *name, const char *buttonName, const QString &caption, bool ccBcc) {
        QComboBox *box = newRecipientBox(name, QString(caption).remove(u':'));
        auto *label = smallButton(this, QLatin1String(buttonName), caption, QStringLiteral("Choose from the address book"));
        label->setAutoRaise(true);
        label->setEnabled(false);
        connect(label, &QToolButton::clicked, this, [this, box] { pickRecipientInto(box); });
        m_pickerButtons << label;
        auto *add = smallButton(this, QLatin1String(name) + QLatin1String("Add"), QStringLiteral("+"),
                                QStringLiteral("Add address to send list"));
        auto *remove = smallButton(this, QLatin1String(name) + QLatin1String("Remove"), QStringLiteral("\u2212"),
                                   QStringLiteral("Remove address from send list"));
        connect(add, &QToolButton::clicked, this, [this, box] { addRecipientTo(box); });
        connect(remove, &QToolButton::clicked, this, [this, box] { removeRecipientFrom(box); });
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

    edSubject = new QLineEdit(this);
    edSubject->setObjectName(QStringLiteral("edSubject"));
    edSubject->setAccessibleName(QStringLiteral("Subject"));
    connect(edSubject, &QLineEdit::textEdited, this, [this] { emit edited(); });
    connect(edFrom, &QLineEdit::textEdited, this, [this] { emit edited(); });
    auto *subjectLabel = new QLabel(QStringLiteral("&Subject:"), this);
    subjectLabel->setBuddy(edSubject);
    grid->addWidget(subjectLabel, row, 0);
    grid->addWidget(edSubject, row, 1, 1, 3);

    setTabOrder(tbxAccounts, edFrom);
    setTabOrder(edFrom, cbTo);
    setTabOrder(cbTo, cbCC);
    setTabOrder(cbCC, cbBCC);
    setTabOrder(cbBCC, edSubject);
    connect(tbxAccounts, &QComboBox::activated, this, &ComposeFields::tbxAccountsChange);
}

void ComposeFields::createActions()
{
    auto action = [this](const char *name, const QString &text, auto handler) {
        auto *a = new QAction(text, this);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    acRecipient = action("acRecipient", QStringLiteral("Reciptient..."), [this] { pickRecipientInto(cbTo); });
    acRecipient->setEnabled(false);
    acCCBCC = action("acCCBCC", QStringLiteral("CC/&BCC"), [this] {
        m_state.showCcBcc = acCCBCC->isChecked();
        ShowCcBcc();
    });
    acCCBCC->setCheckable(true);
    acHighPriority = action("acHighPriority", QStringLiteral("&High priority"), [] {});
    acHighPriority->setCheckable(true);
    acReceipt = action("acReceipt", QStringLiteral("Rec&eipt"), [] {});
    acReceipt->setCheckable(true);
    acReplyToList = action("acReplyToList", QStringLiteral("Reply to &To list"),
                           [this] { replyToList(cbTo, m_state.sourceTo); });
    acReplyCCList = action("acReplyCCList", QStringLiteral("Reply to &CC list"), [this] {
        acCCBCC->setChecked(true);
        m_state.showCcBcc = true;
        ShowCcBcc();
        replyToList(cbCC, m_state.sourceCc);
    });
}

QComboBox *ComposeFields::newRecipientBox(const char *name, const QString &caption)
{
    auto *box = new QComboBox(this);
    box->setObjectName(QLatin1String(name));
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    box->setAccessibleName(caption);
    auto *completer = new QCompleter(new QStringListModel(m_dm.addressCompletionList(), box), box);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setFilterMode(Qt::MatchContains);
    box->setCompleter(completer);
    connect(box->lineEdit(), &QLineEdit::returnPressed, this, [this, box] { addRecipientTo(box); });
    connect(box, &QComboBox::editTextChanged, this, [this] {
        if (!m_filling)
            emit edited();
    });
    return box;
}

void ComposeFields::fillAccounts()
{
    const QSignalBlocker block(tbxAccounts);
    tbxAccounts->clear();
    try {
        const QSqlDatabase db = m_dm.settingsConnection();
        tbxAccounts->addItems(accountNames(db));
        if (const auto account = FindMailAccount(db, m_state.accountId, -1); account && account->id == m_state.accountId)
            tbxAccounts->setCurrentText(account->name);
    } catch (const KorvoError &e) {
        showError(e.message());
    }
}

void ComposeFields::showState()
{
    m_filling = true;
    fillAccounts();
    edFrom->setText(m_state.from);
    ShowBox(cbTo, m_state.to);
    ShowBox(cbCC, m_state.cc);
    ShowBox(cbBCC, m_state.bcc);
    edSubject->setText(m_state.subject);
    acCCBCC->setChecked(m_state.showCcBcc);
    acHighPriority->setChecked(m_state.highPriority);
    acReceipt->setChecked(m_state.receipt);
    acReplyToList->setEnabled(!m_state.sourceTo.isEmpty());
    acReplyCCList->setEnabled(!m_state.sourceCc.isEmpty());
    ShowCcBcc();
    m_filling = false;
}

void ComposeFields::readState()
{
    m_state.from = edFrom->text();
    m_state.to = BoxOf(cbTo);
    m_state.cc = BoxOf(cbCC);
    m_state.bcc = BoxOf(cbBCC);
    m_state.subject = edSubject->text();
    m_state.showCcBcc = acCCBCC->isChecked();
    m_state.highPriority = acHighPriority->isChecked();
    m_state.receipt = acReceipt->isChecked();
}

void ComposeFields::ShowBox(QComboBox *box, const RecipientBox &recipients)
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

RecipientBox ComposeFields::BoxOf(QComboBox *box) const
{
    RecipientBox recipients;
    recipients.edit = box->currentText();
    for (int i = 0; i < box->count(); ++i)
        recipients.recipients << box->itemText(i);
    return recipients;
}

void ComposeFields::ShowCcBcc()
{
    for (QWidget *widget : std::as_const(m_ccBccWidgets)) {
        widget->setVisible(m_state.showCcBcc);
        widget->setEnabled(m_state.showCcBcc);
    }
    updatePickerButtons();
}

void ComposeFields::updatePickerButtons()
{
    acRecipient->setEnabled(bool(m_picker));
    for (QWidget *button : std::as_const(m_pickerButtons))
        button->setEnabled(m_picker && (m_state.showCcBcc || !m_ccBccWidgets.contains(button)));
}

void ComposeFields::setRecipientPicker(RecipientPicker picker)
{
    m_picker = std::move(picker);
    updatePickerButtons();
}

void ComposeFields::addRecipientTo(QComboBox *box)
{
    RecipientBox recipients = BoxOf(box);
    const QString error = AddRecipient(recipients);
    ShowBox(box, recipients);
    emit edited();
    if (!error.isEmpty())
        showError(error);
    box->setFocus();
}

void ComposeFields::pickRecipientInto(QComboBox *box)
{
    if (!m_picker || !box->isEnabled())
        return;
    const QString chosen = m_picker(window());
    if (chosen.isEmpty())
        return;
    RecipientBox recipients = BoxOf(box);
    const QString error = PickRecipient(recipients, chosen);
    ShowBox(box, recipients);
    emit edited();
    if (!error.isEmpty())
        showError(error);
    box->setFocus();
}

void ComposeFields::removeRecipientFrom(QComboBox *box)
{
    RecipientBox recipients = BoxOf(box);
    RemoveRecipient(recipients);
    ShowBox(box, recipients);
    emit edited();
    box->setFocus();
}

void ComposeFields::replyToList(QComboBox *box, const QStringList &source)
{
    RecipientBox recipients = BoxOf(box);
    const QString error = addRecipientList(recipients, source);
    ShowBox(box, recipients);
    emit edited();
    if (!error.isEmpty())
        showError(error);
}

void ComposeFields::tbxAccountsChange(int index)
{
    try {
        if (selectAccountByName(m_state, m_dm.settingsConnection(), tbxAccounts->itemText(index)))
            edFrom->setText(m_state.from);
    } catch (const KorvoError &e) {
        showError(e.message());
    }
}

bool ComposeFields::focusField(SendProblem::Field field)
{
    using Field = SendProblem::Field;
    switch (field) {
    case Field::To: cbTo->setFocus(); return true;
    case Field::Cc: cbCC->setFocus(); return true;
    case Field::Bcc: cbBCC->setFocus(); return true;
    case Field::From: edFrom->setFocus(); return true;
    case Field::Subject: edSubject->setFocus(); return true;
    case Field::Account: tbxAccounts->setFocus(); return true;
    case Field::Attachments:
    case Field::None: return false;
    }
    return false;
}

QWidget *ComposeFields::emptyToBox() const
{
    return cbTo->currentText().isEmpty() && m_state.to.recipients.isEmpty() ? cbTo : nullptr;
}

QWidget *ComposeFields::lastField() const
{
    return edSubject;
}

void ComposeFields::showError(const QString &text)
{
    QMessageBox::critical(window(), window()->windowTitle(), text);
}

ComposeAttachments::ComposeAttachments(const Settings &settings, ComposeState &state, QWidget *parent)
    : QTreeWidget(parent), m_settings(settings), m_state(state)
{
    setObjectName(QStringLiteral("vstAttach"));
    setAccessibleName(QStringLiteral("Attachments"));
    setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Size")});
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setRootIsDecorated(false);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    header()->setSectionResizeMode(0, QHeaderView::Stretch);
    setContextMenuPolicy(Qt::CustomContextMenu);

    acAttachFile = new QAction(QStringLiteral("&Attach file..."), this);
    acAttachFile->setObjectName(QStringLiteral("acAttachFile"));
    acAttachFile->setIcon(QIcon::fromTheme(QStringLiteral("mail-attachment")));
    connect(acAttachFile, &QAction::triggered, this, &ComposeAttachments::acAttachFileExecute);
    acRemoveAttachment = new QAction(QStringLiteral("&Remove"), this);
    acRemoveAttachment->setObjectName(QStringLiteral("acRemoveAttachment"));
    connect(acRemoveAttachment, &QAction::triggered, this, &ComposeAttachments::acRemoveAttachmentExecute);

    connect(this, &QTreeWidget::itemDoubleClicked, this, [](QTreeWidgetItem *item) {
        const QString path = item->data(0, Qt::UserRole).toString();
        if (!path.isEmpty())
            QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    });
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        QMenu menu(this);
        menu.addAction(acAttachFile);
        menu.addAction(acRemoveAttachment);
        acRemoveAttachment->setEnabled(!selectedItems().isEmpty());
        menu.exec(viewport()->mapToGlobal(at));
        acRemoveAttachment->setEnabled(true);
    });
    hide();
}

void ComposeAttachments::showList()
{
    clear();
    for (const AttachmentEntry &entry : m_state.attachments) {
        auto *item = new QTreeWidgetItem(this, {entry.displayName, FormatSize(entry.size)});
        item->setData(0, Qt::UserRole, entry.path);
        item->setToolTip(0, entry.path);
        for (const AttachmentEntry &child : entry.children)
            new QTreeWidgetItem(item, {child.displayName, FormatSize(child.size)});
    }
    expandAll();
    setVisible(!m_state.attachments.empty());
    if (!m_splitter)
        return;
    // A list shown for the first time gets a share of the height, not a zero-high pane.
    const QList<int> sizes = m_splitter->sizes();
    const int at = m_splitter->indexOf(this);
    if (isVisibleTo(window()) && sizes.value(at) == 0) {
        int total = 0;
        for (int size : sizes)
            total += size;
        QList<int> shared = sizes;
        for (int &size : shared)
            size = size * 4 / 5;
        shared[at] = total / 5;
        m_splitter->setSizes(shared);
    }
}

void ComposeAttachments::addFiles(const QStringList &files)
{
    const int setting = m_settings.ComposeMail.ZipMode;
    const ZipMode mode = setting == int(ZipMode::Never) || setting == int(ZipMode::Always) ? ZipMode(setting)
                                                                                          : ZipMode::Ask;
    QStringList errors;
    try {
        errors = AddAttachmentFiles(m_state.attachments, files, mode,
                                    [this](const ZipQuestion &question) { return TfrmZipFiles::Ask(question, window()); });
    } catch (const KorvoError &e) {
        errors << e.message();
    }
    emit edited();
    showList();
    for (const QString &error : std::as_const(errors))
        QMessageBox::critical(window(), window()->windowTitle(), error);
}

void ComposeAttachments::attachTextFiles(const QStringList &files)
{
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
    emit edited();
    showList();
    for (const QString &error : std::as_const(errors))
        QMessageBox::critical(window(), window()->windowTitle(), error);
}

void ComposeAttachments::acAttachFileExecute()
{
    const QStringList files = QFileDialog::getOpenFileNames(window(), QStringLiteral("Attach file"));
    if (!files.isEmpty())
        addFiles(files);
}

void ComposeAttachments::acRemoveAttachmentExecute()
{
    std::vector<int> rows;
    for (QTreeWidgetItem *item : selectedItems())
        if (!item->parent())
            rows.push_back(indexOfTopLevelItem(item));
    if (rows.empty())
        return;
    std::sort(rows.rbegin(), rows.rend());
    for (int row : rows)
        m_state.attachments.erase(m_state.attachments.begin() + row);
    emit edited();
    showList();
}

void ComposeAttachments::keyPressEvent(QKeyEvent *event)
{
    if (event->text() == QLatin1String("-")) {
        acAttachFile->trigger();
        return;
    }
    if (event->text() == QLatin1String(".")) {
        acRemoveAttachment->trigger();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

void ComposeAttachments::dragEnterEvent(QDragEnterEvent *event)
{
    if (!droppedFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void ComposeAttachments::dragMoveEvent(QDragMoveEvent *event)
{
    if (!droppedFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void ComposeAttachments::dropEvent(QDropEvent *event)
{
    const QStringList files = droppedFiles(event->mimeData());
    if (files.isEmpty())
        return;
    event->acceptProposedAction();
    emit filesDropped(files);
}
