#include "reading/ui/MailFolderWindow.h"

#include "reading/MIMEMessage.h"
#include "reading/MessageExport.h"
#include "reading/RemoteContentPolicy.h"
#include "reading/RemoteImageFetcher.h"
#include "reading/ui/MailPropertiesDialog.h"
#include "reading/ui/MailStatusDialog.h"
#include "reading/ui/MessageView.h"
#include "reading/ui/PreviousCorrespondence.h"
#include "rules/RuleSteps.h"
#include "rules/Rules.h"
#include "shell/Diverse.h"
#include "shell/KorvoError.h"
#include "shell/SysVar.h"
#include "shell/ui/ShowHelp.h"
#include "shell/ui/WindowState.h"
#include "spam/Junksift.h"
#include "spam/SpamCheck.h"
#include "store/DM.h"
#include "store/MailFileName.h"
#include "store/MailListModel.h"
#include "store/ui/FilterFolderDialog.h"
#include "store/ui/SelectFolders.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QSplitter>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <functional>
#include <limits>

namespace {

// What the preview shows of a message that has no plain text; larger files are cut.
constexpr int IconColumnWidth = 24;

qint64 steadyMilliseconds()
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

StatusMark markOf(int column, int status, bool attachment)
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

    // The marker column draws its piece of the bracket that joins the rows of the focused
    // row's correspondent: the top, a middle piece, or the bottom.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        if (index.column() != MailListModel::ColMarker)
            return;
        const int marker = index.data(MailListModel::MarkerRole).toInt();
        if (marker == MailListModel::MarkerNone)
            return;
        const QRect r = option.rect.adjusted(0, 1, 0, -1);
        const int x = r.center().x();
        const int top = marker == MailListModel::MarkerFirst ? r.center().y() : option.rect.top();
        const int bottom = marker == MailListModel::MarkerLast ? r.center().y() : option.rect.bottom();
        painter->save();
        QPen pen(option.state & QStyle::State_Selected ? option.palette.color(QPalette::HighlightedText)
                                                      : option.palette.color(QPalette::Text));
        pen.setWidth(2);
        painter->setPen(pen);
        painter->drawLine(x, top, x, bottom);
        if (marker != MailListModel::MarkerMiddle)
            painter->drawLine(x, r.center().y(), r.right() - 3, r.center().y());
        painter->restore();
    }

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
        const StatusMark mark = markOf(index.column(), status, index.data(MailListModel::AttachmentRole).toBool());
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
      m_groupPanel(new QLabel(this)),
      m_previous(new PreviousCorrespondence(dm, this)),
      m_showPrev(new QToolButton(this)),
      m_previewTimer(new QTimer(this)),
      m_markReadTimer(new QTimer(this)),
      m_markRead(MarkReadTracker::modeOf(settings.MailView.MarkReadNext, settings.MailView.MarkReadMan),
                 settings.MailView.MarkReadTime * 1000, steadyMilliseconds)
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
    m_grid->model()->setHeaderData(MailListModel::ColMarker, Qt::Horizontal,
                                   QStringLiteral("Same correspondent"), Qt::ToolTipRole);
    header->resizeSection(MailListModel::ColCorrespondent, 220);
    header->setSectionResizeMode(MailListModel::ColSubject, QHeaderView::Stretch);
    QFont bold = m_grid->font();
    bold.setBold(true);
    const QString widestDate = QLocale().toString(QDate(2000, 12, 28), QLocale::ShortFormat) + QStringLiteral(" 00:00:00");
    header->resizeSection(MailListModel::ColDate, QFontMetrics(bold).horizontalAdvance(widestDate) + 2 * IconColumnWidth);
    header->setSortIndicator(m_model->sortColumn(), m_model->sortOrder());
    m_grid->setSortingEnabled(true);

    buildPreview();

    m_statusBar->setObjectName(QStringLiteral("StatusBar"));
    m_statusBar->addWidget(m_countPanel);
    m_groupPanel->setObjectName(QStringLiteral("lblGroupSize"));
    m_groupPanel->setToolTip(QStringLiteral("Messages of the same correspondent"));
    m_statusBar->addWidget(m_groupPanel);
    auto *bottom = new QSplitter(Qt::Horizontal, this);
    bottom->setObjectName(QStringLiteral("splitterBottom"));
    bottom->addWidget(m_preview);
    bottom->addWidget(m_previous);
    bottom->setStretchFactor(0, 2);
    bottom->setStretchFactor(1, 1);
    bottom->setSizes({480, 380});
    bottom->setChildrenCollapsible(false);
    m_splitter->addWidget(m_grid);
    m_splitter->addWidget(bottom);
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
    keepWindowState(this, m_settings.profileFolder);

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
            &QAction::triggered, this, [this] { requestReply(false); });
    connect(NewAction("acReplyAll", QStringLiteral("Reply all"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R), nullptr),
            &QAction::triggered, this, [this] { requestReply(true); });
    connect(NewAction("acForward", QStringLiteral("Forward"), QKeySequence(Qt::CTRL | Qt::Key_L), nullptr),
            &QAction::triggered, this, [this] {
                if (const qint64 id = firstSelectedForAnswer(); id >= 0)
                    emit forwardRequested(id);
            });
    connect(NewAction("acSendTo", QStringLiteral("Send to..."), {}, nullptr), &QAction::triggered, this, [this] {
        if (const qint64 id = firstSelectedForAnswer(); id >= 0)
            emit sendToRequested(id);
    });
    connect(m_grid, &QAbstractItemView::doubleClicked, this, [this] { requestReply(false); });
    connect(NewAction("acProperties", QStringLiteral("Properties"), QKeySequence(Qt::ALT | Qt::Key_Return), nullptr),
            &QAction::triggered, this, [this] {
                if (m_shownId >= 0)
                    TfrmMailProperties::run(m_dm, m_shownId, this);
            });
    connect(NewAction("acMailStatus", QStringLiteral("Mail status"), QKeySequence(), nullptr), &QAction::triggered,
            this, [this] { TfrmMailStatus::run(m_dm, selectedIds(), this); });
    NewAction("acFilter", QStringLiteral("Filter"), QKeySequence(Qt::Key_F11), &TfrmMailFolder2::acFilterExecute)
            ->setCheckable(true);
    NewAction("acHelp", QStringLiteral("Help"), QKeySequence::HelpContents, nullptr);
    connect(findChild<QAction *>(QStringLiteral("acHelp")), &QAction::triggered, this,
            [] { showHelpTopic(QStringLiteral("FolderWindow2")); });
    NewAction("acSelectAll", QStringLiteral("Select all"), QKeySequence::SelectAll,
              &TfrmMailFolder2::acSelectAllExecute);
    NewAction("acDeleteSameSender", QStringLiteral("Delete all from same sender"), QKeySequence(),
              &TfrmMailFolder2::acDeleteSameSenderExecute);
    NewAction("acExport", QStringLiteral("Export..."), QKeySequence(Qt::CTRL | Qt::Key_E),
              &TfrmMailFolder2::acExportExecute);
    NewAction("acSaveToFile", QStringLiteral("Save to file..."), QKeySequence(),
              &TfrmMailFolder2::acSaveToFileExecute);
    NewAction("acPrint", QStringLiteral("Print"), QKeySequence::Print, &TfrmMailFolder2::acPrintExecute);
    NewAction("acPrintPreview", QStringLiteral("Print preview..."), QKeySequence(),
              &TfrmMailFolder2::acPrintPreviewExecute);
    NewAction("acSpamCheck", QStringLiteral("Spam check"), QKeySequence(), &TfrmMailFolder2::acSpamCheckExecute);
    m_rulesMenu = new QMenu(QStringLiteral("Execute rules"), this);
    m_rulesMenu->setObjectName(QStringLiteral("mnuExecuteRules"));
    QAction *selectionOnly = m_rulesMenu->addAction(QStringLiteral("Only apply rule to selection"));
    selectionOnly->setObjectName(QStringLiteral("acOnlyApplyToSelection"));
    selectionOnly->setCheckable(true);
    selectionOnly->setChecked(true);
    m_rulesMenu->addSeparator();
    connect(m_rulesMenu, &QMenu::aboutToShow, this, &TfrmMailFolder2::fillRulesMenu);
    QAction *rulesAction = m_rulesMenu->menuAction();
    rulesAction->setObjectName(QStringLiteral("acExecuteRules"));
    addAction(rulesAction);
    connect(NewAction("acClose", QStringLiteral("Close"), QKeySequence::Close, nullptr), &QAction::triggered, this,
            &QWidget::close);
    m_grid->addActions(actions());

    m_previewTimer->setObjectName(QStringLiteral("Timer"));
    m_previewTimer->setSingleShot(true);
    m_previewTimer->setInterval(PreviewDelayMs);
    connect(m_previewTimer, &QTimer::timeout, this, [this] { showPreview(m_shownId); });
    connect(m_previous, &PreviousCorrespondence::messageChosen, this, &TfrmMailFolder2::showPreviousMessage);
    m_markReadTimer->setObjectName(QStringLiteral("TimerMailRead"));
    m_markReadTimer->setSingleShot(true);
    connect(m_markReadTimer, &QTimer::timeout, this, &TfrmMailFolder2::markReadTimerFired);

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
    connect(m_grid->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TfrmMailFolder2::updateActions);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &TfrmMailFolder2::updateCount);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &TfrmMailFolder2::updateCount);
    connect(m_model, &QAbstractItemModel::modelReset, this, &TfrmMailFolder2::updateCount);
    connect(m_model, &MailListModel::dropFailed, this,
            [this](const QString &message) { QMessageBox::critical(this, windowTitle(), message); });
    connect(&m_dm, &TDM1::foldersChanged, this, &TfrmMailFolder2::updateCaption);

    updateCaption();
    updateCount();
    if (m_model->rowCount() == 0) {
        showEmptyPreview();
    } else {
        m_grid->selectionModel()->setCurrentIndex(m_model->index(0, 0),
                                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    updateActions();
    m_grid->setFocus();
    // The newest rows are up and previewed; the rest of a large folder follows.
    if (m_model->isPartial())
        QTimer::singleShot(0, this, &TfrmMailFolder2::finishLoading);
}

void TfrmMailFolder2::finishLoading()
{
    // The first rows are the newest by table order; the whole list, sorted, may begin with
    // another message. The focus goes there unless the user has moved it meanwhile.
    const QModelIndex current = m_grid->currentIndex();
    const bool untouched = current.isValid() && current.row() == 0
                           && m_grid->selectionModel()->selectedRows().size() == 1;
    reloadList();
    if (untouched && m_model->rowCount() > 0 && m_grid->currentIndex().row() != 0) {
        // The row focused while loading was never the user's choice: it is not marked read.
        m_markRead.focusChanged(MarkReadTracker::NoMessage, false, false);
        focusMessage(m_model->messageId(0));
    }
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

void TfrmMailFolder2::buildPreview()
{
    m_preview->setObjectName(QStringLiteral("pnlPreview"));
    m_lblMimeError = new QLabel(QStringLiteral("MIME Error"), m_preview);
    m_lblMimeError->setObjectName(QStringLiteral("lblMIMEError"));
    m_lblMimeError->setStyleSheet(QStringLiteral("color: red"));
    m_lblMimeError->hide();
    m_view = new MessageView(m_preview);
    m_view->setAllowHtml(m_settings.MailView.AllowHTML);
    m_view->setRemoteContentMode(RemoteContentPolicy::modeFromSetting(m_settings.MailView.AllowHTMLDownload));
    m_view->setAllAttachments(m_settings.MailView.AllAttachments);
    connect(m_view, &MessageView::mailtoClicked, this, &TfrmMailFolder2::mailtoClicked);
    connect(m_view, &MessageView::newContactRequested, this, &TfrmMailFolder2::newContactRequested);
    connect(m_view, &MessageView::editContactRequested, this, &TfrmMailFolder2::editContactRequested);
    m_showPrev->setObjectName(QStringLiteral("btnShowPrev"));
    m_showPrev->setText(QStringLiteral("Back to the selected mail"));
    m_showPrev->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_showPrev->setIcon(QIcon::fromTheme(QStringLiteral("go-previous")));
    m_showPrev->setAutoRaise(true);
    m_showPrev->hide();
    connect(m_showPrev, &QToolButton::clicked, this, &TfrmMailFolder2::showFocusedAgain);
    auto *layout = new QVBoxLayout(m_preview);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_showPrev, 0, Qt::AlignLeft);
    layout->addWidget(m_lblMimeError);
    layout->addWidget(m_view, 1);
}

void TfrmMailFolder2::updateCaption()
{
    setWindowTitle(QStringLiteral(" Folder [%1]").arg(m_dm.FolderDisplayName(m_folderId)));
}

void TfrmMailFolder2::updateCount()
{
    m_countPanel->setText(QStringLiteral("%1 Items").arg(m_model->rowCount()));
}

void TfrmMailFolder2::updateActions()
{
    const bool selected = m_grid->selectionModel()->hasSelection();
    const bool searchResult = m_folderId == m_dm.requiredFolderId(RequiredFolderKind::SearchResult);
    findChild<QAction *>(QStringLiteral("acDelete"))->setEnabled(selected && !searchResult);
    findChild<QAction *>(QStringLiteral("acDeletePermanent"))->setEnabled(selected);
    findChild<QAction *>(QStringLiteral("acMoveToFolder"))->setEnabled(selected);
    // A Search result row marks the message its link names.
    findChild<QAction *>(QStringLiteral("acMarkRead"))->setEnabled(selected);
    findChild<QAction *>(QStringLiteral("acMarkUnread"))->setEnabled(selected);
    // A Search result row is a link; its message is answered from its own folder.
    for (const char *name : {"acReply", "acReplyAll", "acForward", "acSendTo"})
        findChild<QAction *>(QLatin1String(name))->setEnabled(selected && !searchResult);
    const QModelIndex current = m_grid->currentIndex();
    findChild<QAction *>(QStringLiteral("acDeleteSameSender"))
            ->setEnabled(!searchResult && current.isValid()
                         && current.data(MailListModel::MarkerRole).toInt() != MailListModel::MarkerNone);
    findChild<QAction *>(QStringLiteral("acSpamCheck"))->setEnabled(m_model->rowCount() > 0);
    // A rule would read and move the link files themselves.
    m_rulesMenu->menuAction()->setEnabled(!searchResult);
}

qint64 TfrmMailFolder2::firstSelectedForAnswer() const
{
    if (!findChild<QAction *>(QStringLiteral("acReply"))->isEnabled())
        return -1;
    const QList<qint64> ids = selectedIds();
    return ids.isEmpty() ? -1 : ids.first();
}

void TfrmMailFolder2::requestReply(bool replyAll)
{
    if (const qint64 id = firstSelectedForAnswer(); id >= 0)
        emit replyRequested(id, replyAll);
}

void TfrmMailFolder2::reloadList()
{
    const qint64 focused = m_grid->currentIndex().isValid() ? m_model->messageId(m_grid->currentIndex().row()) : -1;
    try {
        m_model->reload();
    } catch (const KorvoError &e) {
        QMessageBox::critical(this, windowTitle(), e.message());
        return;
    }
    if (m_model->rowOfMessage(focused) >= 0)
        focusMessage(focused);
    else if (m_model->rowCount() > 0)
        focusMessage(m_model->messageId(0));
    else
        showEmptyPreview();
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

qint64 TfrmMailFolder2::neighbourOfSelection() const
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

void TfrmMailFolder2::focusMessage(qint64 messageId)
{
    const int row = m_model->rowOfMessage(messageId);
    if (row < 0) {
        if (m_model->rowCount() == 0) {
            m_grid->selectionModel()->clear();
            m_markRead.focusChanged(MarkReadTracker::NoMessage, false, false);
            showEmptyPreview();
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
        m_model->markCorrespondentGroup(-1);
        m_groupPanel->clear();
        return;
    }
    const qint64 id = m_model->messageId(current.row());
    const bool unread = current.data(MailListModel::UnreadRole).toBool();
    const bool plainMove = !(QGuiApplication::keyboardModifiers() & (Qt::ShiftModifier | Qt::ControlModifier));
    const qint64 left = m_markRead.focusChanged(id, unread, plainMove);
    if (left != MarkReadTracker::NoMessage)
        markRead(left);
    const int groupSize = m_model->markCorrespondentGroup(current.row());
    m_groupPanel->setText(groupSize > 1 ? QString::number(groupSize) : QString());
    updateActions();
    if (id != m_shownId) {
        m_shownId = id;
        m_showPrev->hide();
        m_previewTimer->start();
    }
    const qint64 due = m_markRead.msUntilDue();
    if (due >= 0)
        m_markReadTimer->start(int(std::min<qint64>(due, std::numeric_limits<int>::max())));
    else
        m_markReadTimer->stop();
}

void TfrmMailFolder2::markRead(qint64 messageId)
{
    try {
        m_dm.ClearStatusBits(messageId, MailStatus::Unread);
    } catch (const KorvoError &) {
        // The message left the folder or the store meanwhile: there is nothing to mark.
    }
}

void TfrmMailFolder2::markReadTimerFired()
{
    const qint64 due = m_markRead.takeDue();
    if (due != MarkReadTracker::NoMessage)
        markRead(due);
    else if (m_markRead.msUntilDue() >= 0)
        m_markReadTimer->start(int(m_markRead.msUntilDue()));
}

void TfrmMailFolder2::showEmptyPreview()
{
    m_shownId = -1;
    m_previewTimer->stop();
    m_lblMimeError->hide();
    m_showPrev->hide();
    m_previous->Clear();
    if (m_model->rowCount() == 0)
        m_view->showNote(QStringLiteral("Folder is empty"));
    else
        m_view->clear();
}

void TfrmMailFolder2::showPreview(qint64 messageId)
{
    m_previewTimer->stop();
    if (messageId < 0) {
        showEmptyPreview();
        return;
    }
    m_shownId = messageId;
    const std::optional<MailRow> row = m_dm.LocateMessage(messageId);
    if (!row)
        return;
    // The correspondent of the list row: in Sent Items the recipient.
    if (const int listRow = m_model->rowOfMessage(messageId); listRow >= 0)
        m_previous->Scan(m_model->rowAt(listRow).address, messageId);
    const QString path = readableFile(messageId);
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        m_view->clear();
        QMessageBox::critical(this, windowTitle(), QStringLiteral("Can not find the mail"));
        return;
    }
    const bool quarantine = row->folderId == m_dm.requiredFolderId(RequiredFolderKind::Quarantine);
    m_view->fetcher().setProxy(RemoteImageFetcher::proxyFromSettings(
        m_settings.NetworkProxie.On, m_settings.NetworkProxie.Server, m_settings.NetworkProxie.Port));
    m_view->showMessageFile(path, StatusOfFileName(QFileInfo(path).fileName()), quarantine);
    m_lblMimeError->setVisible(m_view->message() && !m_view->message()->ErrorLog().isEmpty());
}

QString TfrmMailFolder2::readableFile(qint64 messageId) const
{
    const std::optional<MailRow> row = m_dm.LocateMessage(messageId);
    if (!row)
        return {};
    if (row->folderId != m_dm.requiredFolderId(RequiredFolderKind::SearchResult))
        return m_dm.messageFilePath(*row);
    try {
        return m_dm.ReadSearchResultLink(row->mailFile);
    } catch (const KorvoError &) {
        return {};
    }
}

void TfrmMailFolder2::showPreviousMessage(qint64 messageId)
{
    const std::optional<MailRow> row = m_dm.LocateMessage(messageId);
    const QString path = row ? m_dm.messageFilePath(*row) : QString();
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        QMessageBox::critical(this, windowTitle(), QStringLiteral("Can not find the mail"));
        return;
    }
    m_previewTimer->stop();
    const bool quarantine = row->folderId == m_dm.requiredFolderId(RequiredFolderKind::Quarantine);
    m_view->showMessageFile(path, StatusOfFileName(row->mailFile), quarantine);
    m_lblMimeError->setVisible(m_view->message() && !m_view->message()->ErrorLog().isEmpty());
    // The next focus change, or btnShowPrev, shows the list's message again.
    m_shownId = -1;
    m_showPrev->show();
}

void TfrmMailFolder2::showFocusedAgain()
{
    m_showPrev->hide();
    m_grid->setFocus();
    FocusChanged(m_grid->currentIndex());
}

void TfrmMailFolder2::removeSelected(const std::function<QList<qint64>(const QList<qint64> &)> &remove)
{
    const QList<qint64> ids = selectedIds();
    if (ids.isEmpty())
        return;
    const qint64 neighbour = neighbourOfSelection();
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
    focusMessage(m_model->rowOfMessage(neighbour) >= 0 ? neighbour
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
    removeSelected([this](const QList<qint64> &ids) { return m_dm.trashMessages(m_folderId, ids); });
}

void TfrmMailFolder2::acDeletePermanentExecute()
{
    if (!m_grid->selectionModel()->hasSelection()
        || QMessageBox::question(this, windowTitle(), QStringLiteral("Do you want to delete seleced items permanently?"))
               != QMessageBox::Yes)
        return;
    removeSelected([this](const QList<qint64> &ids) { return m_dm.deleteMessages(ids); });
}

void TfrmMailFolder2::acMoveToFolderExecute()
{
    if (!m_grid->selectionModel()->hasSelection())
        return;
    int target = -1;
    if (!TfrmSelectFolders::selectOne(m_dm, -1, this, &target) || target == RootFolderId || target == m_folderId)
        return;
    removeSelected([this, target](const QList<qint64> &ids) { return m_dm.moveMessages(ids, target); });
}

void TfrmMailFolder2::acMarkReadExecute()
{
    try {
        m_dm.changeStatusBits(selectedIds(), MailStatus::Unread, false);
    } catch (const KorvoError &e) {
        QMessageBox::critical(this, windowTitle(), e.message());
    }
}

void TfrmMailFolder2::acMarkUnreadExecute()
{
    try {
        m_dm.changeStatusBits(selectedIds(), MailStatus::Unread, true);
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
            focusMessage(m_model->messageId(0));
        else
            focusMessage(-1);
    }
    action->setChecked(m_model->filter().isActive());
}

void TfrmMailFolder2::acSelectAllExecute()
{
    m_grid->selectAll();
}

void TfrmMailFolder2::acDeleteSameSenderExecute()
{
    if (!findChild<QAction *>(QStringLiteral("acDeleteSameSender"))->isEnabled())
        return;
    QItemSelection group;
    for (const int row : m_model->markedRows())
        group.select(m_model->index(row, 0), m_model->index(row, MailListModel::ColumnCount - 1));
    m_grid->selectionModel()->select(group, QItemSelectionModel::ClearAndSelect);
    removeSelected([this](const QList<qint64> &ids) { return m_dm.trashMessages(m_folderId, ids); });
}

void TfrmMailFolder2::acExportExecute()
{
    TMIMEMessage *message = m_view->message();
    if (!message)
        return;
    const QString textFilter = QString::fromLatin1(MessageExport::TextFilter);
    const QString htmlFilter = QString::fromLatin1(MessageExport::HtmlFilter);
    QString filter = textFilter;
    const QString chosen = QFileDialog::getSaveFileName(this, QStringLiteral("Export"), QString(),
                                                        textFilter + QStringLiteral(";;") + htmlFilter, &filter);
    if (chosen.isEmpty())
        return;
    const MessageExport::Format format = MessageExport::formatOfFilter(filter);
    QString error;
    if (!MessageExport::writeExport(*message, format, MessageExport::completeFileName(chosen, format), &error))
        QMessageBox::critical(this, windowTitle(), error);
}

void TfrmMailFolder2::acSaveToFileExecute()
{
    if (m_shownId < 0)
        return;
    const QString source = readableFile(m_shownId);
    if (source.isEmpty() || !QFileInfo(source).isFile()) {
        QMessageBox::critical(this, windowTitle(), QStringLiteral("Can not find the mail"));
        return;
    }
    QString filter = QString::fromLatin1(MessageExport::RawFilters[0].filter);
    const QString chosen = QFileDialog::getSaveFileName(this, QStringLiteral("Save to file..."), QString(),
                                                        MessageExport::rawFilterList(), &filter);
    if (chosen.isEmpty())
        return;
    // The dialog asked about the name it was given; a name completed here may exist too.
    const QString path = MessageExport::completeRawFileName(chosen, filter);
    if (path != chosen && QFileInfo::exists(path)
        && QMessageBox::question(this, windowTitle(),
                                 QStringLiteral("There is allready a file named %1. Overwrite?")
                                         .arg(QFileInfo(path).fileName()))
                   != QMessageBox::Yes)
        return;
    QString error;
    if (!MessageExport::copyMessageFile(source, path, &error))
        QMessageBox::critical(this, windowTitle(), error);
}

std::unique_ptr<QTextDocument> TfrmMailFolder2::printDocument() const
{
    auto document = std::make_unique<QTextDocument>();
    // A copy whose parent is the shown document: every picture it asks for is asked of that
    // document and so of the view's own loader, and a document whose parent is a document
    // never reads a file by itself.
    if (QTextDocument *shown = m_view->shownDocument())
        document.reset(shown->clone(shown));
    // The header lines go on top, as plain text: they come from the sender.
    QTextCursor cursor(document.get());
    cursor.movePosition(QTextCursor::Start);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    const QStringList headers = m_view->headerLines();
    for (const QString &line : headers) {
        cursor.insertText(line, bold);
        cursor.insertBlock();
    }
    if (!headers.isEmpty())
        cursor.insertBlock();
    return document;
}

void TfrmMailFolder2::printTo(QPrinter &printer)
{
    printDocument()->print(&printer);
}

void TfrmMailFolder2::acPrintExecute()
{
    if (!m_view->message())
        return;
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() == QDialog::Accepted)
        printTo(printer);
}

void TfrmMailFolder2::acPrintPreviewExecute()
{
    if (!m_view->message())
        return;
    QPrintPreviewDialog preview(this);
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter *printer) { printTo(*printer); });
    preview.exec();
}

void TfrmMailFolder2::acSpamCheckExecute()
{
    // The marks are shown only, never stored: the check is the user's question, not a verdict.
    QStringList files;
    QList<qint64> ids;
    const int checked = std::min(m_model->rowCount(), ManualSpamCheckLimit);
    for (int row = 0; row < checked; ++row) {
        ids << m_model->messageId(row);
        files << readableFile(ids.last());
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QList<FolderSpamVerdict> verdicts =
            spamCheckFiles(files, m_settings.acceptedAddresses,
                           m_junksiftLibrary.isEmpty() ? junksiftLibraryPath() : m_junksiftLibrary);
    QApplication::restoreOverrideCursor();
    QSet<qint64> spam;
    for (const FolderSpamVerdict &verdict : verdicts)
        spam.insert(ids.at(verdict.index));
    m_model->setSpamCheckResult(spam);
    QItemSelection selection;
    for (const qint64 id : std::as_const(spam))
        if (const int row = m_model->rowOfMessage(id); row >= 0)
            selection.select(m_model->index(row, 0), m_model->index(row, MailListModel::ColumnCount - 1));
    m_grid->selectionModel()->select(selection, QItemSelectionModel::Select);
}

void TfrmMailFolder2::setRules(std::shared_ptr<TRulesExec> rules, std::function<RuleSendContext()> sendContext)
{
    m_rules = std::move(rules);
    m_sendContext = std::move(sendContext);
}

void TfrmMailFolder2::fillRulesMenu()
{
    const QList<QAction *> items = m_rulesMenu->actions();
    // The first item and the separator stay; the rules are listed as they are now.
    for (qsizetype i = 2; i < items.size(); ++i) {
        m_rulesMenu->removeAction(items[i]);
        delete items[i];
    }
    if (!m_rules)
        return;
    for (const auto &[id, name] : m_rules->rulesOf(RuleExecute::Manually)) {
        QAction *item = m_rulesMenu->addAction(name);
        item->setObjectName(QStringLiteral("acRule%1").arg(id));
        connect(item, &QAction::triggered, this, [this, ruleId = id] { executeRule(ruleId); });
    }
}

void TfrmMailFolder2::executeRule(int ruleId)
{
    if (!m_rules)
        return;
    const bool selectionOnly = findChild<QAction *>(QStringLiteral("acOnlyApplyToSelection"))->isChecked();
    QList<qint64> ids;
    if (selectionOnly) {
        ids = selectedIds();
    } else {
        for (int row = 0; row < m_model->rowCount(); ++row)
            ids << m_model->messageId(row);
    }
    if (ids.isEmpty())
        return;
    const qint64 neighbour = neighbourOfSelection();
    m_markRead.focusChanged(MarkReadTracker::NoMessage, false, false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_removing = true;
    const ManualRunResult result = runRuleOverMessages(m_dm, *m_rules, ruleId, m_folderId, ids,
                                                       m_sendContext ? m_sendContext() : RuleSendContext());
    m_removing = false;
    QApplication::restoreOverrideCursor();
    if (!result.removed.isEmpty()) {
        m_shownId = -1;
        focusMessage(m_model->rowOfMessage(neighbour) >= 0 ? neighbour
                     : m_model->rowCount() > 0           ? m_model->messageId(0)
                                                         : -1);
    }
    if (!result.log.isEmpty())
        QMessageBox::warning(this, windowTitle(), result.log.join(QLatin1Char('\n')));
}

void TfrmMailFolder2::closeEvent(QCloseEvent *event)
{
    m_previewTimer->stop();
    m_markReadTimer->stop();
    QWidget::closeEvent(event);
}
