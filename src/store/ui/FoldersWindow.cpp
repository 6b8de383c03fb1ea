#include "store/ui/FoldersWindow.h"

#include "shell/Diverse.h"
#include "shell/IniFile.h"
#include "shell/SysVar.h"
#include "shell/KorvoError.h"
#include "store/DM.h"
#include "store/FolderPath.h"
#include "store/MailListModel.h"
#include "store/ui/FolderItems.h"
#include "store/ui/SelectFolders.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDragMoveEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QSet>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <functional>

namespace {

constexpr int OutboxTypeCode = 4;
constexpr int CollapsedContactsHeight = 15;
constexpr int SmallestRememberedContactsHeight = 20;
const QString FoldersSection = QStringLiteral("TfrmFolders");

// The folder's caption, then its unread count in colour: red for the Outbox, the link
// colour (blue, or its dark-theme counterpart) for every other folder.
class FolderCountDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static QString countText(const QModelIndex &index)
    {
        const int unread = index.data(FolderItems::UnreadRole).toInt();
        return unread > 0 ? QStringLiteral(" (%1)").arg(unread) : QString();
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        const QString count = countText(index);
        if (count.isEmpty())
            return;
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        const QStyle *style = opt.widget ? opt.widget->style() : QApplication::style();
        const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, opt.widget);
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, opt.widget) + 1;
        const QRect countRect = textRect.adjusted(margin + opt.fontMetrics.horizontalAdvance(opt.text), 0, 0, 0);
        QColor colour = index.data(FolderItems::TypeRole).toInt() == OutboxTypeCode
                ? QColor(Qt::red) : opt.palette.color(QPalette::Link);
        if (opt.state & QStyle::State_Selected)
            colour = opt.palette.color(QPalette::HighlightedText);
        painter->save();
        painter->setPen(colour);
        painter->setFont(opt.font);
        painter->drawText(countRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, count);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.rwidth() += option.fontMetrics.horizontalAdvance(countText(index)) + 4;
        return size;
    }
};

QString WithoutSlash(const QString &directory)
{
    return directory.endsWith(QLatin1Char('/')) ? directory.chopped(1) : directory;
}

// The hourglass for as long as a folder operation works.
class WaitCursor
{
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

} // namespace

FolderTreeView::FolderTreeView(TfrmFolders &owner, QWidget *parent)
    : QTreeView(parent), m_owner(owner)
{
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DropOnly);
}

int FolderTreeView::dropTarget(const QMimeData *data, const QPoint &position) const
{
    const QModelIndex index = indexAt(position);
    if (!index.isValid())
        return -1;
    const int folderId = index.data(FolderItems::FolderIdRole).toInt();
    return m_owner.canDropMessages(data, folderId) ? folderId : -1;
}

void FolderTreeView::dragEnterEvent(QDragEnterEvent *event)
{
    int folder = 0;
    QList<qint64> ids;
    if (MailListModel::readMessageIds(event->mimeData(), &folder, &ids))
        event->acceptProposedAction();
    else
        event->ignore();
}

void FolderTreeView::dragMoveEvent(QDragMoveEvent *event)
{
    const int target = dropTarget(event->mimeData(), event->position().toPoint());
    if (target < 0) {
        event->ignore();
        return;
    }
    setCurrentIndex(indexAt(event->position().toPoint()));
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void FolderTreeView::dropEvent(QDropEvent *event)
{
    const int target = dropTarget(event->mimeData(), event->position().toPoint());
    if (target < 0) {
        event->ignore();
        return;
    }
    m_owner.dropMessages(event->mimeData(), target);
    // The messages are moved here; the list they came from learns it from the store, so
    // the drag itself reports no move that its view would carry out again.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

TfrmFolders::TfrmFolders(TDM1 &dm, QWidget *parent)
    : QWidget(parent), m_dm(dm), m_model(new QStandardItemModel(this)), m_tree(new FolderTreeView(*this, this))
{
    setObjectName(QStringLiteral("frmFolders"));
    setWindowTitle(QStringLiteral("Folders"));
    m_tree->setObjectName(QStringLiteral("vstFolders"));
    m_tree->setAccessibleName(QStringLiteral("Folders"));
    m_tree->setModel(m_model);
    m_tree->setItemDelegate(new FolderCountDelegate(m_tree));
    m_tree->header()->hide();
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tree);
    setMinimumSize(140, 200);

    auto *menu = new QMenu(this);
    menu->addAction(NewAction("acOpen", QStringLiteral("Open folder"), &TfrmFolders::acOpenExecute));
    menu->addAction(NewAction("acNew", QStringLiteral("New folder"), &TfrmFolders::acNewExecute));
    menu->addAction(NewAction("acDelete", QStringLiteral("Delete folder"), &TfrmFolders::acDeleteExecute));
    menu->addAction(NewAction("acRename", QStringLiteral("Rename folder"), &TfrmFolders::acRenameExecute));
    menu->addAction(NewAction("acMove", QStringLiteral("Move folder"), &TfrmFolders::acMoveExecute));
    menu->addAction(NewAction("acTest", QStringLiteral("Reset unread"), &TfrmFolders::acTestExecute));
    findChild<QAction *>(QStringLiteral("acDelete"))->setShortcut(QKeySequence::Delete);
    findChild<QAction *>(QStringLiteral("acRename"))->setShortcut(Qt::Key_F2);
    findChild<QAction *>(QStringLiteral("acNew"))->setShortcut(QKeySequence::New);
    connect(m_tree, &QWidget::customContextMenuRequested, this,
            [this, menu](const QPoint &position) { menu->popup(m_tree->viewport()->mapToGlobal(position)); });
    connect(m_tree, &QTreeView::activated, this, [this] {
        if (focusedFolder() >= 0)
            acOpenExecute();
    });

    connect(&m_dm, &TDM1::foldersChanged, this, &TfrmFolders::RefreshFoldersWindow);
    connect(&m_dm, &TDM1::folderUnreadChanged, this, &TfrmFolders::updateUnread);
    RefreshFoldersWindow();
    m_tree->expandAll();
    selectFolder(m_dm.requiredFolderId(RequiredFolderKind::Inbox));
}

TfrmFolders::~TfrmFolders()
{
    if (!m_contactsPanel)
        return;
    IniFile ini(m_profileFolder + QLatin1String(WindowStateFileName));
    if (!ini.load())
        return;
    ini.writeInteger(FoldersSection, QStringLiteral("PanelContactsHeight"), m_panelContactsHeight);
    ini.writeBool(FoldersSection, QStringLiteral("PanelContactsVisible"), cbShowContacts->isChecked());
    ini.save();
}

void TfrmFolders::setContactsPanel(QWidget *panel, const QString &profileFolder)
{
    if (m_contactsPanel || !panel)
        return;
    m_profileFolder = profileFolder;
    IniFile ini(profileFolder + QLatin1String(WindowStateFileName));
    ini.load();
    m_panelContactsHeight = std::max(SmallestRememberedContactsHeight + 1,
                                     ini.readInteger(FoldersSection, QStringLiteral("PanelContactsHeight"), 230));
    const bool visible = ini.readBool(FoldersSection, QStringLiteral("PanelContactsVisible"), true);

    auto *host = new QWidget(this);
    host->setObjectName(QStringLiteral("pnlContactsHost"));
    cbShowContacts = new QCheckBox(QStringLiteral("Contacts"), host);
    cbShowContacts->setObjectName(QStringLiteral("cbShowContacts"));
    auto *hostLayout = new QVBoxLayout(host);
    hostLayout->setContentsMargins(2, 0, 0, 0);
    hostLayout->setSpacing(0);
    hostLayout->addWidget(cbShowContacts);
    hostLayout->addWidget(panel, 1);
    panel->setParent(host);
    m_contactsPanel = panel;
    // The check box above the panel comes before the panel's own controls.
    setTabOrder(m_tree, cbShowContacts);

    m_splitter = new QSplitter(Qt::Vertical, this);
    m_splitter->setChildrenCollapsible(false);
    m_splitter->addWidget(m_tree);
    m_splitter->addWidget(host);
    m_splitter->setStretchFactor(0, 1);
    m_splitter->setStretchFactor(1, 0);
    layout()->addWidget(m_splitter);
    connect(m_splitter, &QSplitter::splitterMoved, this, [this] {
        const int height = m_splitter->sizes().value(1);
        if (cbShowContacts->isChecked() && height > SmallestRememberedContactsHeight)
            m_panelContactsHeight = height;
    });
    cbShowContacts->setChecked(visible);
    connect(cbShowContacts, &QCheckBox::toggled, this, &TfrmFolders::showContactsPanel);
    showContactsPanel(visible);
}

void TfrmFolders::showContactsPanel(bool shown)
{
    // Collapsed, the panel keeps its header line only and the splitter cannot be dragged.
    m_contactsPanel->setVisible(shown);
    QWidget *host = m_contactsPanel->parentWidget();
    host->setMaximumHeight(shown ? QWIDGETSIZE_MAX : std::max(CollapsedContactsHeight, cbShowContacts->sizeHint().height()));
    m_splitter->handle(1)->setVisible(shown);
    const int total = std::max(m_splitter->height(), m_tree->minimumSizeHint().height() + m_panelContactsHeight);
    const int bottom = shown ? m_panelContactsHeight : host->maximumHeight();
    m_splitter->setSizes({std::max(0, total - bottom), bottom});
}

QAction *TfrmFolders::NewAction(const char *name, const QString &caption, void (TfrmFolders::*handler)())
{
    auto *action = new QAction(caption, this);
    action->setObjectName(QLatin1String(name));
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(action);
    connect(action, &QAction::triggered, this, handler);
    return action;
}

void TfrmFolders::RefreshFoldersWindow()
{
    QSet<QString> expanded;
    const std::function<void(QStandardItem *)> remember = [&](QStandardItem *item) {
        if (m_tree->isExpanded(item->index()))
            expanded.insert(item->data(FolderItems::PathRole).toString().toCaseFolded());
        for (int row = 0; row < item->rowCount(); ++row)
            remember(item->child(row));
    };
    const bool first = m_model->rowCount() == 0;
    if (!first)
        remember(m_model->item(0));
    const int focused = focusedFolder();

    FolderItems::Fill(*m_model, m_dm.FillFolderTree(FolderCheckKind::None));
    for (const TMailFolderData &folder : m_dm.folderList())
        updateUnread(folder.Id, folder.UnreadMails);
    m_tree->expand(m_model->index(0, 0));
    const std::function<void(QStandardItem *)> restore = [&](QStandardItem *item) {
        if (expanded.contains(item->data(FolderItems::PathRole).toString().toCaseFolded()))
            m_tree->expand(item->index());
        for (int row = 0; row < item->rowCount(); ++row)
            restore(item->child(row));
    };
    if (!first)
        restore(m_model->item(0));
    selectFolder(focused);
    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this, &TfrmFolders::updateActions,
            Qt::UniqueConnection);
    updateActions();
}

void TfrmFolders::updateUnread(int folderId, int unread)
{
    if (QStandardItem *item = FolderItems::Find(*m_model, folderId))
        item->setData(unread, FolderItems::UnreadRole);
}

void TfrmFolders::selectFolder(int folderId)
{
    if (QStandardItem *item = FolderItems::Find(*m_model, folderId)) {
        m_tree->setCurrentIndex(item->index());
        m_tree->scrollTo(item->index());
    }
}

QStandardItem *TfrmFolders::focusedItem() const
{
    return m_model->itemFromIndex(m_tree->currentIndex());
}

int TfrmFolders::focusedFolder() const
{
    const QStandardItem *item = focusedItem();
    return item ? item->data(FolderItems::FolderIdRole).toInt() : -1;
}

void TfrmFolders::updateActions()
{
    const int folderId = focusedFolder();
    const std::optional<TMailFolderData> folder = m_dm.folderById(folderId);
    const bool ownFolder = folder && TMailFolders::typeCodeOfPath(folder->Path) == FolderTypeOther;
    findChild<QAction *>(QStringLiteral("acOpen"))->setEnabled(folder.has_value());
    findChild<QAction *>(QStringLiteral("acDelete"))->setEnabled(ownFolder);
    findChild<QAction *>(QStringLiteral("acRename"))->setEnabled(ownFolder);
    findChild<QAction *>(QStringLiteral("acMove"))->setEnabled(ownFolder);
}

void TfrmFolders::Error(const QString &text)
{
    QMessageBox::critical(this, windowTitle(), text);
}

bool TfrmFolders::canDropMessages(const QMimeData *data, int folderId) const
{
    int source = 0;
    QList<qint64> ids;
    return folderId >= 0 && MailListModel::readMessageIds(data, &source, &ids) && source != folderId
        && folderId != m_dm.requiredFolderId(RequiredFolderKind::SearchResult) && m_dm.folderById(folderId);
}

void TfrmFolders::dropMessages(const QMimeData *data, int folderId)
{
    int source = 0;
    QList<qint64> ids;
    if (!canDropMessages(data, folderId) || !MailListModel::readMessageIds(data, &source, &ids))
        return;
    try {
        if (m_dm.moveMessages(ids, folderId).size() < ids.size())
            Error(QStringLiteral("Copy file failed."));
    } catch (const KorvoError &e) {
        Error(e.message());
    }
}

QString TfrmFolders::checkedName(const QString &name)
{
    for (const QChar refused : {QLatin1Char('\\'), QLatin1Char('/')}) {
        if (name.contains(refused)) {
            Error(QStringLiteral("A name can not have the character \"%1\"").arg(refused));
            return QString();
        }
    }
    if (!isValidFolderName(name)) {
        Error(QStringLiteral("Invalid folder path"));
        return QString();
    }
    return name;
}

void TfrmFolders::acOpenExecute()
{
    const int folderId = focusedFolder();
    if (m_dm.folderById(folderId))
        emit openFolderRequested(folderId);
}

void TfrmFolders::acNewExecute()
{
    const QStandardItem *parent = focusedItem();
    if (!parent)
        return;
    bool ok = false;
    const QString typed = QInputDialog::getText(this, QStringLiteral("New folder name"), QStringLiteral("Name"),
                                                QLineEdit::Normal, QString(), &ok);
    if (!ok || typed.isEmpty())
        return;
    const QString name = checkedName(typed);
    if (name.isEmpty())
        return;
    const QString path = parent->data(FolderItems::PathRole).toString() + name + QLatin1Char('\\');
    if (m_dm.folderIdOfPath(path) >= 0) {
        Error(QStringLiteral("There is allready a folder with this name"));
        return;
    }
    try {
        const int folderId = m_dm.EnsureFolder(path);
        selectFolder(folderId);
    } catch (const KorvoError &e) {
        Error(e.message());
    }
}

void TfrmFolders::acRenameExecute()
{
    const QStandardItem *item = focusedItem();
    const int folderId = focusedFolder();
    if (!item || !findChild<QAction *>(QStringLiteral("acRename"))->isEnabled())
        return;
    bool ok = false;
    const QString typed = QInputDialog::getText(
            this, QStringLiteral("Rename folder \"%1\"").arg(m_dm.FolderDisplayName(folderId)),
            QStringLiteral("New name"), QLineEdit::Normal, item->text(), &ok);
    if (!ok || typed.isEmpty() || typed == item->text())
        return;
    const QString name = checkedName(typed);
    if (name.isEmpty())
        return;
    const QString parentPath = item->parent() ? item->parent()->data(FolderItems::PathRole).toString() : QString();
    const QString newPath = parentPath + name + QLatin1Char('\\');
    const int existing = m_dm.folderIdOfPath(newPath);
    if (existing >= 0 && existing != folderId) {
        Error(QStringLiteral("There is allready a folder with this name"));
        return;
    }
    WaitCursor wait;
    try {
        m_dm.relocateFolder(folderId, newPath, QStringLiteral("Failed to rename directory"));
    } catch (const KorvoError &e) {
        Error(e.message());
        return;
    }
    selectFolder(folderId);
}

void TfrmFolders::acMoveExecute()
{
    const int folderId = focusedFolder();
    const std::optional<TMailFolderData> folder = m_dm.folderById(folderId);
    if (!folder || !findChild<QAction *>(QStringLiteral("acMove"))->isEnabled())
        return;
    int target = -1;
    if (!TfrmSelectFolders::selectOne(m_dm, folderId, this, &target))
        return;
    if (target == folderId) {
        Error(QStringLiteral("Source and Destination folders are same."));
        return;
    }
    QString targetPath;
    if (target != RootFolderId) {
        const std::optional<TMailFolderData> targetFolder = m_dm.folderById(target);
        if (!targetFolder) {
            Error(QStringLiteral("[int] Can not find destination folders."));
            return;
        }
        targetPath = targetFolder->Path;
    }
    // A folder cannot go inside itself.
    if (isFolderOrBelow(targetPath, folder->Path)) {
        Error(QStringLiteral("Failed to move directory"));
        return;
    }
    const QString newPath = targetPath + TDM1::FolderName(folder->Path) + QLatin1Char('\\');
    if (m_dm.folderIdOfPath(newPath) >= 0) {
        Error(QStringLiteral("There is already a folder with this name."));
        return;
    }
    WaitCursor wait;
    try {
        m_dm.relocateFolder(folderId, newPath, QStringLiteral("Failed to move directory"));
    } catch (const KorvoError &e) {
        Error(e.message());
        return;
    }
    selectFolder(folderId);
}

void TfrmFolders::acDeleteExecute()
{
    const QStandardItem *item = focusedItem();
    const int folderId = focusedFolder();
    if (!item || !findChild<QAction *>(QStringLiteral("acDelete"))->isEnabled())
        return;
    if (QMessageBox::question(this, windowTitle(),
                              QStringLiteral("Delete folder %1?\nAll mails in the folder and it's sub folders "
                                             "will be deleted!").arg(item->text()))
        != QMessageBox::Yes)
        return;
    WaitCursor wait;
    // The directory is first set aside under another name, so that the rows go only once
    // nothing can bring the folder back half, and come back with it when they cannot go.
    QString directory;
    try {
        directory = WithoutSlash(m_dm.folderDirectory(folderId));
    } catch (const KorvoError &e) {
        Error(e.message());
        return;
    }
    const QString aside = directory + QStringLiteral(".~del");
    if (QFileInfo::exists(aside) || !QDir().rename(directory, aside)) {
        Error(QStringLiteral("Failed to delete directory"));
        return;
    }
    try {
        m_dm.DeleteFolder(folderId);
    } catch (const KorvoError &e) {
        QDir().rename(aside, directory);
        Error(e.message());
        return;
    }
    if (!ShellFileOperation(QStringLiteral("DELETE"), false, QString(), aside))
        QDir(aside).removeRecursively();
}

void TfrmFolders::acTestExecute()
{
    const std::optional<TMailFolderData> folder = m_dm.folderById(focusedFolder());
    if (!folder)
        return;
    try {
        m_dm.AdjustUnread(folder->Id, -folder->UnreadMails);
    } catch (const KorvoError &e) {
        Error(e.message());
    }
}
