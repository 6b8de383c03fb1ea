#include "reading/ui/MailFolderWindow.h"

#include "reading/MIMEMessage.h"
#include "reading/RemoteContentPolicy.h"
#include "reading/ui/MessageView.h"
#include "shell/Diverse.h"
#include "shell/KorvoError.h"
#include "shell/SysVar.h"
#include "shell/ui/ShowHelp.h"
#include "shell/ui/WindowState.h"
#include "store/DM.h"
#include "store/MailFileName.h"
#include "store/MailListModel.h"
#include "store/ui/FilterFolderDialog.h"
#include "store/ui/SelectFolders.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QSplitter>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <functional>
#include <limits>

namespace {

// What the preview shows of a message that has no plain text; larger files are cut.
constexpr int IconColumnWidth = 24;

qint64 SteadyMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A status icon from the desktop's theme, or, where the theme has none, a sign in the
// cell's text.
struct StatusMark
{
    const char *iconName;
    const char *sign;
};

StatusMark MarkOf(int column, int status, bool attachment)
{
    using namespace MailStatus;
    switch (column) {
    case MailListModel::ColStatus:
        if (status & Virus)
            return {"dialog-warning", "!"};
        if (status & Blacklist)
            return {"dialog-error", "\u2298"};
        if (status & Spam)
            return {"mail-mark-junk", "\u2298"};
        return {nullptr, nullptr};
    case MailListModel::ColFlag:
        return status & Flag ? StatusMark{"mail-mark-important", "\u2691"} : StatusMark{nullptr, nullptr};
    case MailListModel::ColRead:
        if (status & Forward)
            return {"mail-forwarded", "\u21aa"};
        if (status & Reply)
            return {"mail-replied", "\u21a9"};
        if (status & Unread)
            return {"mail-unread", "\u25cf"};
        return {"mail-read", nullptr};
    case MailListModel::ColAttachment:
        return attachment ? StatusMark{"mail-attachment", "+"} : StatusMark{nullptr, nullptr};
    default:
        return {nullptr, nullptr};
    }
}

// Unread rows in bold, rows with the virus bit in red, and the status columns as icons.
class MailListDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        const int status = index.data(MailListModel::StatusRole).toInt();
        if (status & MailStatus::Unread)
            option->font.setBold(true);
        if (status & MailStatus::Virus) {
            option->palette.setColor(QPalette::Text, Qt::red);
            option->palette.setColor(QPalette::HighlightedText, Qt::red);
        }
        const StatusMark mark = MarkOf(index.column(), status, index.data(MailListModel::AttachmentRole).toBool());
        if (!mark.iconName)
            return;
        if (QIcon::hasThemeIcon(QLatin1String(mark.iconName))) {
            option->icon = QIcon::fromTheme(QLatin1String(mark.iconName));
            option->features |= QStyleOptionViewItem::HasDecoration;
            option->decorationAlignment = Qt::AlignCenter;
        } else if (mark.sign) {
            option->text = QString::fromUtf8(mark.sign);
            option->displayAlignment = Qt::AlignCenter;
        }
    }
};

} // namespace

TfrmMailFolder2::TfrmMailFolder2(TDM1 &dm, const Settings &settings, int folderId, QWidget *parent)
    : QWidget(parent),
      m_dm(dm),
      m_settings(settings),
      m_folderId(folderId),
      m_model(new MailListModel(dm, folderId, this)),
      m_grid(new QTreeView(this)),
      m_splitter(new QSplitter(Qt::Vertical, this)),
      m_preview(new QWidget(this)),
      m_statusBar(new QStatusBar(this)),
      m_countPanel(new QLabel(this)),
      m_previewTimer(new QTimer(this)),
      m_markReadTimer(new QTimer(this)),
      m_markRead(MarkReadTracker::modeOf(settings.MailView.MarkReadNext, settings.MailView.MarkReadMan),
                 settings.MailView.MarkReadTime * 1000, SteadyMilliseconds)
{
    setObjectName(QStringLiteral("frmMailFolder2"));
    setWindowFlag(Qt::Window);
    try {
        m_model->reload(FirstRowsShown);
    } catch (const KorvoError &) {
        throw KorvoError(QStringLiteral("Can not open folder"));
    }

    m_grid->setObjectName(QStringLiteral("gridMail"));
    m_grid->setAccessibleName(QStringLiteral("Messages"));
    m_grid->setModel(m_model);
    m_grid->setItemDelegate(new MailListDelegate(m_grid));
    m_grid->setRootIsDecorated(false);
    m_grid->setUniformRowHeights(true);
    m_grid->setAllColumnsShowFocus(true);
    m_grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setTextElideMode(Qt::ElideRight);
    m_grid->setDragEnabled(true);
    m_grid->setAcceptDrops(true);
    m_grid->setDragDropMode(QAbstractItemView::DragDrop);
    m_grid->setDefaultDropAction(Qt::MoveAction);
    m_grid->setContextMenuPolicy(Qt::ActionsContextMenu);
    QHeaderView *header = m_grid->header();
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(IconColumnWidth);
    for (int column = MailListModel::ColStatus; column <= MailListModel::ColMarker; ++column) {
        header->setSectionResizeMode(column, QHeaderView::Fixed);
        header->resizeSection(column, IconColumnWidth);
    }
    header->setSectionHidden(MailListModel::ColMarker, true);
    header->resizeSection(MailListModel::ColCorrespondent, 220);
    header->setSectionResizeMode(MailListModel::ColSubject, QHeaderView::Stretch);
    QFont bold = m_grid->font();
    bold.setBold(true);
    const QString widestDate = QLocale().toString(QDate(2000, 12, 28), QLocale::ShortFormat) + QStringLiteral(" 00:00:00");
    header->resizeSection(MailListModel::ColDate, QFontMetrics(bold).horizontalAdvance(widestDate) + 2 * IconColumnWidth);
    header->setSortIndicator(m_model->sortColumn(), m_model->sortOrder());
    m_grid->setSortingEnabled(true);

    BuildPreview();

    m_statusBar->setObjectName(QStringLiteral("StatusBar"));
    m_statusBar->addWidget(m_countPanel);
    m_splitter->addWidget(m_grid);
    m_splitter->addWidget(m_preview);
    m_splitter->setChildrenCollapsible(false);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_splitter);
    layout->addWidget(m_statusBar);
    setMinimumSize(420, 320);
    resize(860, 640);
    m_splitter->setObjectName(QStringLiteral("splitterPreview"));
    // Placement, panel heights, column widths and the sort column of the last window of
    // this kind; the list is sorted by that column here.
    KeepWindowState(this, m_settings.profileFolder);

    NewAction("acMarkRead", QStringLiteral("Mark as read"), QKeySequence(Qt::CTRL | Qt::Key_Q),
              &TfrmMailFolder2::acMarkReadExecute);
    NewAction("acMarkUnread", QStringLiteral("Mark as unread"), QKeySequence(Qt::CTRL | Qt::Key_U),
              &TfrmMailFolder2::acMarkUnreadExecute);
    NewAction("acMoveToFolder", QStringLiteral("Move to folder..."), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V),
              &TfrmMailFolder2::acMoveToFolderExecute);
    NewAction("acDelete", QStringLiteral("Delete"), QKeySequence::Delete, &TfrmMailFolder2::acDeleteExecute);
    NewAction("acDeletePermanent", QStringLiteral("Delete permanent"), QKeySequence(Qt::SHIFT | Qt::Key_Delete),
              &TfrmMailFolder2::acDeletePermanentExecute);
    connect(NewAction("acReply", QStringLiteral("Reply"), QKeySequence(Qt::CTRL | Qt::Key_R), nullptr),
            &QAction::triggered, this, [this] { RequestReply(false); });
    connect(NewAction("acReplyAll", QStringLiteral("Reply all"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R), nullptr),
            &QAction::triggered, this, [this] { RequestReply(true); });
    connect(NewAction("acForward", QStringLiteral("Forward"), QKeySequence(Qt::CTRL | Qt::Key_L), nullptr),
            &QAction::triggered, this, [this] {
                if (const qint64 id = FirstSelectedForAnswer(); id >= 0)
                    emit forwardRequested(id);
            });
    connect(NewAction("acSendTo", QStringLiteral("Send to..."), {}, nullptr), &QAction::triggered, this, [this] {
        if (const qint64 id = FirstSelectedForAnswer(); id >= 0)
            emit sendToRequested(id);
    });
    connect(m_grid, &QAbstractItemView::doubleClicked, this, [this] { RequestReply(false); });
    NewAction("acFilter", QStringLiteral("Filter"), QKeySequence(Qt::Key_F11), &TfrmMailFolder2::acFilterExecute)
            ->setCheckable(true);
    NewAction("acHelp", QStringLiteral("Help"), QKeySequence::HelpContents, nullptr);
    connect(findChild<QAction *>(QStringLiteral("acHelp")), &QAction::triggered, this,
            [] { ShowHelpTopic(QStringLiteral("FolderWindow2")); });
    NewAction("acSelectAll", QStringLiteral("Select all"), QKeySequence::SelectAll,
              &TfrmMailFolder2::acSelectAllExecute);
    connect(NewAction("acClose", QStringLiteral("Close"), QKeySequence::Close, nullptr), &QAction::triggered, this,
            &QWidget::close);
    m_grid->addActions(actions());

    m_previewTimer->setObjectName(QStringLiteral("Timer"));
    m_previewTimer->setSingleShot(true);
    m_previewTimer->setInterval(PreviewDelayMs);
    connect(m_previewTimer, &QTimer::timeout, this, [this] { showPreview(m_shownId); });
    m_markReadTimer->setObjectName(QStringLiteral("TimerMailRead"));
    m_markReadTimer->setSingleShot(true);
    connect(m_markReadTimer, &QTimer::timeout, this, &TfrmMailFolder2::MarkReadTimerFired);

    connect(m_grid->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] {
                // While messages leave the list the view moves its focus row by row; the
                // row to focus afterwards is chosen once they are gone.
                if (m_removing)
                    return;
                // The view moves the focus before it extends the selection (Shift, Ctrl):
                // the change is looked at once the selection is complete.
                QMetaObject::invokeMethod(
                        this, [this] { FocusChanged(m_grid->currentIndex()); }, Qt::QueuedConnection);
            });
    connect(m_grid->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TfrmMailFolder2::UpdateActions);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &TfrmMailFolder2::UpdateCount);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &TfrmMailFolder2::UpdateCount);
    connect(m_model, &QAbstractItemModel::modelReset, this, &TfrmMailFolder2::UpdateCount);
    connect(m_model, &MailListModel::dropFailed, this,
            [this](const QString &message) { QMessageBox::critical(this, windowTitle(), message); });
    connect(&m_dm, &TDM1::foldersChanged, this, &TfrmMailFolder2::UpdateCaption);

    UpdateCaption();
    UpdateCount();
    if (m_model->rowCount() == 0) {
        ShowEmptyPreview();
    } else {
        m_grid->selectionModel()->setCurrentIndex(m_model->index(0, 0),
                                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    UpdateActions();
    m_grid->setFocus();
    // The newest rows are up and previewed; the rest of a large folder follows.
    if (m_model->isPartial())
        QTimer::singleShot(0, this, &TfrmMailFolder2::ReloadList);
}

TfrmMailFolder2::~TfrmMailFolder2() = default;

QAction *TfrmMailFolder2::NewAction(const char *name, const QString &caption, const QKeySequence &key,
                                    void (TfrmMailFolder2::*handler)())
{
    auto *action = new QAction(caption, this);
    action->setObjectName(QLatin1String(name));
    action->setShortcut(key);
    action->setShortcutContext(Qt::WindowShortcut);
    addAction(action);
    if (handler)
        connect(action, &QAction::triggered, this, handler);
    return action;
}

void TfrmMailFolder2::BuildPreview()
{
    m_preview->setObjectName(QStringLiteral("pnlPreview"));
    m_lblMimeError = new QLabel(QStringLiteral("MIME Error"), m_preview);
    m_lblMimeError->setObjectName(QStringLiteral("lblMIMEError"));
    m_lblMimeError->setStyleSheet(QStringLiteral("color: red"));
    m_lblMimeError->hide();
    m_view = new TMessageView(m_preview);
    m_view->setAllowHtml(m_settings.MailView.AllowHTML);
    m_view->setRemoteContentMode(RemoteContentPolicy::modeFromSetting(m_settings.MailView.AllowHTMLDownload));
    m_view->setAllAttachments(m_settings.MailView.AllAttachments);
    connect(m_view, &TMessageView::mailtoClicked, this, &TfrmMailFolder2::mailtoClicked);
    connect(m_view, &TMessageView::newContactRequested, this, &TfrmMailFolder2::newContactRequested);
    connect(m_view, &TMessageView::editContactRequested, this, &TfrmMailFolder2::editContactRequested);
    auto *layout = new QVBoxLayout(m_preview);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_lblMimeError);
    layout->addWidget(m_view, 1);
}

void TfrmMailFolder2::UpdateCaption()
{
    setWindowTitle(QStringLiteral(" Folder [%1]").arg(m_dm.FolderDisplayName(m_folderId)));
}

void TfrmMailFolder2::UpdateCount()
{
    m_countPanel->setText(QStringLiteral("%1 Items").arg(m_model->rowCount()));
}

void TfrmMailFolder2::UpdateActions()
{
    const bool selected = m_grid->selectionModel()->hasSelection();
    const bool searchResult = m_folderId == m_dm.requiredFolderId(RequiredFolderKind::SearchResult);
    findChild<QAction *>(QStringLiteral("acDelete"))->setEnabled(selected && !searchResult);
    findChild<QAction *>(QStringLiteral("acDeletePermanent"))->setEnabled(selected);
    findChild<QAction *>(QStringLiteral("acMoveToFolder"))->setEnabled(selected);
    findChild<QAction *>(QStringLiteral("acMarkRead"))->setEnabled(selected && !searchResult);
    findChild<QAction *>(QStringLiteral("acMarkUnread"))->setEnabled(selected && !searchResult);
    // A Search result row is a link; its message is answered from its own folder.
    for (const char *name : {"acReply", "acReplyAll", "acForward", "acSendTo"})
        findChild<QAction *>(QLatin1String(name))->setEnabled(selected && !searchResult);
}

qint64 TfrmMailFolder2::FirstSelectedForAnswer() const
{
    if (!findChild<QAction *>(QStringLiteral("acReply"))->isEnabled())
        return -1;
    const QList<qint64> ids = selectedIds();
    return ids.isEmpty() ? -1 : ids.first();
}

void TfrmMailFolder2::RequestReply(bool replyAll)
{
    if (const qint64 id = FirstSelectedForAnswer(); id >= 0)
        emit replyRequested(id, replyAll);
}

void TfrmMailFolder2::ReloadList()
{
    const qint64 focused = m_grid->currentIndex().isValid() ? m_model->messageId(m_grid->currentIndex().row()) : -1;
    try {
        m_model->reload();
    } catch (const KorvoError &e) {
        QMessageBox::critical(this, windowTitle(), e.message());
        return;
    }
    if (m_model->rowOfMessage(focused) >= 0)
        FocusMessage(focused);
    else if (m_model->rowCount() > 0)
        FocusMessage(m_model->messageId(0));
    else
        ShowEmptyPreview();
}

QList<qint64> TfrmMailFolder2::selectedIds() const
{
    QList<int> rows;
    for (const QModelIndex &index : m_grid->selectionModel()->selectedRows())
        rows << index.row();
    std::sort(rows.begin(), rows.end());
    QList<qint64> ids;
    ids.reserve(rows.size());
    for (const int row : std::as_const(rows))
        ids << m_model->messageId(row);
    return ids;
}

qint64 TfrmMailFolder2::NeighbourOfSelection() const
{
    const QItemSelectionModel *selection = m_grid->selectionModel();
    int first = m_model->rowCount();
    for (const QModelIndex &index : selection->selectedRows())
        first = std::min(first, index.row());
    if (first >= m_model->rowCount())
        return -1;
    if (first > 0)
        return m_model->messageId(first - 1);
    for (int row = first + 1; row < m_model->rowCount(); ++row)
        if (!selection->isRowSelected(row))
            return m_model->messageId(row);
    return -1;
}

void TfrmMailFolder2::FocusMessage(qint64 messageId)
{
    const int row = m_model->rowOfMessage(messageId);
    if (row < 0) {
        if (m_model->rowCount() == 0) {
            m_grid->selectionModel()->clear();
            m_markRead.focusChanged(MarkReadTracker::NoMessage, false, false);
            ShowEmptyPreview();
        }
        return;
    }
    const QModelIndex index = m_model->index(row, MailListModel::ColSubject);
    m_grid->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_grid->scrollTo(index);
    // When the view had already put its focus there, no change was reported.
    FocusChanged(index);
}

void TfrmMailFolder2::FocusChanged(const QModelIndex &current)
{
    if (m_grid->selectionModel()->selectedRows().size() > 1)
        return;
    if (!current.isValid()) {
        m_markRead.focusChanged(MarkReadTracker::NoMessage, false, false);
        m_markReadTimer->stop();
        return;
    }
    const qint64 id = m_model->messageId(current.row());
    const bool unread = current.data(MailListModel::UnreadRole).toBool();
    const bool plainMove = !(QGuiApplication::keyboardModifiers() & (Qt::ShiftModifier | Qt::ControlModifier));
    const qint64 left = m_markRead.focusChanged(id, unread, plainMove);
    if (left != MarkReadTracker::NoMessage)
        MarkRead(left);
    if (id != m_shownId) {
        m_shownId = id;
        m_previewTimer->start();
    }
    const qint64 due = m_markRead.msUntilDue();
    if (due >= 0)
        m_markReadTimer->start(int(std::min<qint64>(due, std::numeric_limits<int>::max())));
    else
        m_markReadTimer->stop();
}

void TfrmMailFolder2::MarkRead(qint64 messageId)
{
    try {
        m_dm.ClearStatusBits(messageId, MailStatus::Unread);
    } catch (const KorvoError &) {
        // The message left the folder or the store meanwhile: there is nothing to mark.
    }
}

void TfrmMailFolder2::MarkReadTimerFired()
{
    const qint64 due = m_markRead.takeDue();
    if (due != MarkReadTracker::NoMessage)
        MarkRead(due);
    else if (m_markRead.msUntilDue() >= 0)
        m_markReadTimer->start(int(m_markRead.msUntilDue()));
}

void TfrmMailFolder2::ShowEmptyPreview()
{
    m_shownId = -1;
    m_previewTimer->stop();
    m_lblMimeError->hide();
    if (m_model->rowCount() == 0)
        m_view->showNote(QStringLiteral("Folder is empty"));
    else
        m_view->clear();
}

void TfrmMailFolder2::showPreview(qint64 messageId)
{
    m_previewTimer->stop();
    if (messageId < 0) {
        ShowEmptyPreview();
        return;
    }
    m_shownId = messageId;
    const std::optional<MailRow> row = m_dm.LocateMessage(messageId);
    if (!row)
        return;
    QString path = m_dm.messageFilePath(*row);
    if (row->folderId == m_dm.requiredFolderId(RequiredFolderKind::SearchResult)) {
        try {
            path = m_dm.ReadSearchResultLink(row->mailFile);
        } catch (const KorvoError &) {
            path.clear();
        }
    }
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        m_view->clear();
        QMessageBox::critical(this, windowTitle(), QStringLiteral("Can not find the mail"));
        return;
    }
    const bool quarantine = row->folderId == m_dm.requiredFolderId(RequiredFolderKind::Quarantine);
    m_view->showMessageFile(path, StatusOfFileName(QFileInfo(path).fileName()), quarantine);
    m_lblMimeError->setVisible(m_view->message() && !m_view->message()->ErrorLog().isEmpty());
}

void TfrmMailFolder2::RemoveSelected(const std::function<QList<qint64>(const QList<qint64> &)> &remove)
{
    const QList<qint64> ids = selectedIds();
    if (ids.isEmpty())
        return;
    const qint64 neighbour = NeighbourOfSelection();
    // A message that leaves the folder is not marked read by the focus leaving it.
    m_markRead.focusChanged(MarkReadTracker::NoMessage, false, false);
    QString error;
    m_removing = true;
    try {
        if (remove(ids).size() < ids.size())
            error = QStringLiteral("Copy file failed.");
    } catch (const KorvoError &e) {
        error = e.message();
    }
    m_removing = false;
    if (!error.isEmpty())
        QMessageBox::critical(this, windowTitle(), error);
    m_shownId = -1;
    FocusMessage(m_model->rowOfMessage(neighbour) >= 0 ? neighbour
                 : m_model->rowCount() > 0           ? m_model->messageId(0)
                                                     : -1);
}

void TfrmMailFolder2::acDeleteExecute()
{
    if (!findChild<QAction *>(QStringLiteral("acDelete"))->isEnabled())
        return;
    // In Deleted Items "Delete" deletes for good, so it asks first.
    if (m_folderId == m_dm.requiredFolderId(RequiredFolderKind::DeletedItems)) {
        acDeletePermanentExecute();
        return;
    }
    RemoveSelected([this](const QList<qint64> &ids) { return m_dm.TrashMessages(m_folderId, ids); });
}

void TfrmMailFolder2::acDeletePermanentExecute()
{
    if (!m_grid->selectionModel()->hasSelection()
        || QMessageBox::question(this, windowTitle(), QStringLiteral("Do you want to delete seleced items permanently?"))
               != QMessageBox::Yes)
        return;
    RemoveSelected([this](const QList<qint64> &ids) { return m_dm.DeleteMessages(ids); });
}

void TfrmMailFolder2::acMoveToFolderExecute()
{
    if (!m_grid->selectionModel()->hasSelection())
        return;
    int target = -1;
    if (!TfrmSelectFolders::SelectOne(m_dm, -1, this, &target) || target == RootFolderId || target == m_folderId)
        return;
    RemoveSelected([this, target](const QList<qint64> &ids) { return m_dm.MoveMessages(ids, target); });
}

void TfrmMailFolder2::acMarkReadExecute()
{
    for (const qint64 id : selectedIds())
        MarkRead(id);
}

void TfrmMailFolder2::acMarkUnreadExecute()
{
    const QList<qint64> ids = selectedIds();
    try {
        for (const qint64 id : ids)
            m_dm.SetStatusBits(id, MailStatus::Unread);
    } catch (const KorvoError &e) {
        QMessageBox::critical(this, windowTitle(), e.message());
    }
    m_markRead.markedUnreadByHand();
    m_markReadTimer->stop();
}

void TfrmMailFolder2::acFilterExecute()
{
    auto *action = findChild<QAction *>(QStringLiteral("acFilter"));
    if (!m_filterDialog)
        m_filterDialog = new TfrmFilterFolder(this);
    if (m_filterDialog->exec() == QDialog::Accepted) {
        m_model->setFilter(m_filterDialog->filter());
        if (m_model->rowCount() > 0)
            FocusMessage(m_model->messageId(0));
        else
            FocusMessage(-1);
    }
    action->setChecked(m_model->filter().isActive());
}

void TfrmMailFolder2::acSelectAllExecute()
{
    m_grid->selectAll();
}

void TfrmMailFolder2::closeEvent(QCloseEvent *event)
{
    m_previewTimer->stop();
    m_markReadTimer->stop();
    QWidget::closeEvent(event);
}
