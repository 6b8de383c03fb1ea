#include "transport/ui/PreviewMailDialog.h"

#include <QApplication>
#include <QColor>
#include <QIcon>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <algorithm>

namespace {

constexpr quint16 FlaggedBit = 0x10;
constexpr quint16 SpamBit = 0x20;
constexpr quint16 BlacklistedBit = 0x40;

// The look of the preview rows: an icon in the Action cell and rows to be deleted in red.
class PreviewMailLook : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role == Qt::ForegroundRole
            && index.data(PreviewMailModel::ActionRole).toInt() == int(TTransferAction::taDelete))
            return QColor(Qt::red);
        if (role == Qt::DecorationRole && index.column() == PreviewMailModel::ColAction)
            return iconFor(index);
        return QIdentityProxyModel::data(index, role);
    }

private:
    static QIcon iconFor(const QModelIndex &index)
    {
        const int flags = index.data(PreviewMailModel::StatusFlagsRole).toInt();
        const QStyle *style = QApplication::style();
        if (flags & BlacklistedBit)
            return QIcon::fromTheme(QStringLiteral("dialog-error"), style->standardIcon(QStyle::SP_MessageBoxCritical));
        if (flags & SpamBit)
            return QIcon::fromTheme(QStringLiteral("mail-mark-junk"), style->standardIcon(QStyle::SP_MessageBoxWarning));
        if (flags & FlaggedBit)
            return QIcon::fromTheme(QStringLiteral("mail-mark-important"), style->standardIcon(QStyle::SP_MessageBoxInformation));
        switch (TTransferAction(index.data(PreviewMailModel::ActionRole).toInt())) {
        case TTransferAction::taDownloadDelete: return QIcon::fromTheme(QStringLiteral("mail-receive"), style->standardIcon(QStyle::SP_ArrowDown));
        case TTransferAction::taDownloadKeep: return QIcon::fromTheme(QStringLiteral("document-save"), style->standardIcon(QStyle::SP_DialogSaveButton));
        case TTransferAction::taDelete: return QIcon::fromTheme(QStringLiteral("edit-delete"), style->standardIcon(QStyle::SP_TrashIcon));
        case TTransferAction::taKeep: return QIcon::fromTheme(QStringLiteral("mail-read"), style->standardIcon(QStyle::SP_DialogNoButton));
        default: return QIcon::fromTheme(QStringLiteral("dialog-warning"), style->standardIcon(QStyle::SP_MessageBoxWarning));
        }
    }
};

} // namespace

TfrmSelectMail::TfrmSelectMail(THeaderList &headers, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmSelectMail"));
    setWindowTitle(QStringLiteral("Preview Mail"));

    m_model = new PreviewMailModel(headers, this);
    m_viewModel = new PreviewMailLook(this);
    m_viewModel->setSourceModel(m_model);
    m_gridOk = new QTableView(this);
    m_gridOk->setObjectName(QStringLiteral("gridOk"));
    m_gridOk->setModel(m_viewModel);
    m_gridOk->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_gridOk->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_gridOk->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_gridOk->setTextElideMode(Qt::ElideRight);
    m_gridOk->setWordWrap(false);
    // The rows stay in server order until a header is clicked; each click on the same
    // header turns the order round.
    QHeaderView *header = m_gridOk->horizontalHeader();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setSortIndicator(-1, Qt::AscendingOrder);
    connect(header, &QHeaderView::sortIndicatorChanged, m_viewModel,
            [this](int section, Qt::SortOrder order) { m_viewModel->sort(section, order); });
    m_gridOk->verticalHeader()->hide();
    m_gridOk->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_gridOk->verticalHeader()->setDefaultSectionSize(m_gridOk->fontMetrics().height() + 6);
    m_gridOk->horizontalHeader()->resizeSection(PreviewMailModel::ColAction, 184);
    m_gridOk->horizontalHeader()->resizeSection(PreviewMailModel::ColSize, 70);
    m_gridOk->horizontalHeader()->resizeSection(PreviewMailModel::ColFrom, 160);
    m_gridOk->horizontalHeader()->resizeSection(PreviewMailModel::ColTo, 130);
    m_gridOk->horizontalHeader()->resizeSection(PreviewMailModel::ColSubject, 188);
    m_gridOk->horizontalHeader()->setStretchLastSection(true);
    m_gridOk->setContextMenuPolicy(Qt::CustomContextMenu);
    m_gridOk->installEventFilter(this);
    m_gridOk->viewport()->installEventFilter(this);
    connect(m_gridOk, &QTableView::doubleClicked, this, &TfrmSelectMail::gridOkDblClick);
    connect(m_gridOk, &QTableView::customContextMenuRequested, this, &TfrmSelectMail::gridOkContextMenu);

    auto *actions = new QHBoxLayout;
    const struct { const char *name; const char *caption; TTransferAction action; } buttons[] = {
        {"btnDownloadDelete", "Download && delete", TTransferAction::taDownloadDelete},
        {"btnDownloadKeep", "Download && keep", TTransferAction::taDownloadKeep},
        {"btnDelete", "Delete", TTransferAction::taDelete},
        {"btnKeep", "Keep", TTransferAction::taKeep},
    };
    for (const auto &b : buttons) {
        auto *button = new QPushButton(QLatin1String(b.caption), this);
        button->setObjectName(QLatin1String(b.name));
        button->setAutoDefault(false);
        const int action = int(b.action);
        connect(button, &QPushButton::clicked, this, [this, action] { SetAction(action); });
        actions->addWidget(button);
    }
    m_btnSpamCheck = new QPushButton(QStringLiteral("Spam check"), this);
    m_btnSpamCheck->setObjectName(QStringLiteral("btnSpamCheck"));
    m_btnSpamCheck->setAutoDefault(false);
    m_btnSpamCheck->hide();
    connect(m_btnSpamCheck, &QPushButton::clicked, this, &TfrmSelectMail::runSpamCheck);
    actions->addWidget(m_btnSpamCheck);
    actions->addStretch();
    auto *close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("btnClose"));
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &TfrmSelectMail::accept);
    connect(&m_checking, &QFutureWatcher<QList<PreviewVerdict>>::finished, this, [this] {
        m_lblCheck->clear();
        if (m_cancelCheck && m_cancelCheck->load())
            return;
        for (const PreviewVerdict &verdict : m_checking.result())
            m_model->markEntry(verdict.entryIndex, int(verdict.action), verdict.statusFlags, verdict.blacklistId,
                               verdict.spamHits);
        showHits();
    });
    actions->addWidget(close);

    // The texts come from the server's messages and the user's lists: never rich text.
    auto *statusBar = new QStatusBar(this);
    statusBar->setObjectName(QStringLiteral("StatusBar"));
    statusBar->setSizeGripEnabled(false);
    m_lblCheck = new QLabel(statusBar);
    m_lblCheck->setObjectName(QStringLiteral("lblCheck"));
    m_lblCheck->setTextFormat(Qt::PlainText);
    m_lblCheck->setMinimumWidth(m_lblCheck->fontMetrics().horizontalAdvance(QStringLiteral("Blacklist check...")) + 12);
    m_lblHits = new QLabel(statusBar);
    m_lblHits->setObjectName(QStringLiteral("lblHits"));
    m_lblHits->setTextFormat(Qt::PlainText);
    statusBar->addWidget(m_lblCheck);
    statusBar->addWidget(m_lblHits, 1);
    connect(m_gridOk->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &TfrmSelectMail::showHits);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_gridOk, 1);
    layout->addLayout(actions);
    layout->addWidget(statusBar);
    resize(900, 480);
    setMinimumSize(560, 260);
    if (m_model->rowCount() > 0)
        m_gridOk->selectRow(0);
}

QList<int> TfrmSelectMail::SelectedRows() const
{
    QList<int> rows;
    for (const QModelIndex &index : m_gridOk->selectionModel()->selectedRows())
        rows.append(m_viewModel->mapToSource(index).row());
    return rows;
}

void TfrmSelectMail::setSpamCheck(SpamCheck check)
{
    m_spamCheck = std::move(check);
    m_btnSpamCheck->setVisible(bool(m_spamCheck));
}

void TfrmSelectMail::setHitNames(PreviewHitNames names)
{
    m_hitNames = std::move(names);
    showHits();
}

void TfrmSelectMail::showHits()
{
    const QModelIndex current = m_viewModel->mapToSource(m_gridOk->currentIndex());
    m_lblHits->setText(current.isValid() ? previewHitText(m_model->entry(current.row()), m_hitNames) : QString());
}

void TfrmSelectMail::runSpamCheck()
{
    if (!m_spamCheck || m_checking.isRunning())
        return;
    // One check per dialog: a second would only ask the same again.
    m_btnSpamCheck->setEnabled(false);
    m_lblCheck->setText(QStringLiteral("Blacklist check..."));
    m_cancelCheck = std::make_shared<std::atomic<bool>>(false);
    m_checking.setFuture(QtConcurrent::run([check = m_spamCheck, headers = m_model->headers(), cancel = m_cancelCheck] {
        return check(headers, [cancel] { return cancel->load(); });
    }));
}

void TfrmSelectMail::done(int result)
{
    // The worker goes on with the list only once the check has let go of it.
    if (m_checking.isRunning()) {
        m_cancelCheck->store(true);
        m_lblHits->setText(QStringLiteral("Waiting for Blacklist DNS check to terminate..."));
        m_lblHits->repaint();
        m_checking.waitForFinished();
    }
    QDialog::done(result);
}

void TfrmSelectMail::SetAction(int action)
{
    m_model->setAction(SelectedRows(), action);
}

void TfrmSelectMail::gridOkDblClick()
{
    // The first click of the double click has narrowed the selection to the clicked row;
    // the rows selected before it are meant.
    const QModelIndex current = m_viewModel->mapToSource(m_gridOk->currentIndex());
    const QList<int> rows = m_rowsAtPress.contains(current.row()) ? m_rowsAtPress : SelectedRows();
    // One range per run of neighbouring rows: a range per row makes selecting thousands slow.
    QList<int> viewRows;
    viewRows.reserve(rows.size());
    for (int row : rows)
        viewRows.append(m_viewModel->mapFromSource(m_model->index(row, 0)).row());
    std::sort(viewRows.begin(), viewRows.end());
    QItemSelection selection;
    for (qsizetype i = 0; i < viewRows.size();) {
        qsizetype end = i;
        while (end + 1 < viewRows.size() && viewRows[end + 1] == viewRows[end] + 1)
            ++end;
        selection.append(QItemSelectionRange(m_viewModel->index(viewRows[i], 0), m_viewModel->index(viewRows[end], 0)));
        i = end + 1;
    }
    m_gridOk->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_model->cycleAction(rows);
}

void TfrmSelectMail::gridOkContextMenu(const QPoint &pos)
{
    QMenu menu(this);
    for (int action = 0; action < PreviewMailModel::ActionCount; ++action)
        menu.addAction(PreviewMailModel::actionCaption(action), this, [this, action] { SetAction(action); });
    menu.addSeparator();
    QAction *header = menu.addAction(QStringLiteral("Show header"), this, &TfrmSelectMail::showHeader);
    header->setEnabled(SelectedRows().size() == 1);
    menu.exec(m_gridOk->viewport()->mapToGlobal(pos));
}

void TfrmSelectMail::showHeader()
{
    const QList<int> rows = SelectedRows();
    if (rows.size() != 1)
        return;
    const THeaderData &entry = m_model->entry(rows.first());
    QDialog viewer(this);
    viewer.setObjectName(QStringLiteral("frmTextViewer"));
    viewer.setWindowTitle(entry.SubjectText.trimmed());
    auto *text = new QPlainTextEdit(&viewer);
    text->setReadOnly(true);
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    text->setPlainText(QString::fromUtf8(entry.HeaderText));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, &viewer);
    connect(buttons, &QDialogButtonBox::rejected, &viewer, &QDialog::reject);
    auto *layout = new QVBoxLayout(&viewer);
    layout->addWidget(text);
    layout->addWidget(buttons);
    viewer.resize(640, 420);
    viewer.exec();
}

bool TfrmSelectMail::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_gridOk->viewport() && event->type() == QEvent::MouseButtonPress) {
        const QModelIndex pressed = m_gridOk->indexAt(static_cast<QMouseEvent *>(event)->position().toPoint());
        // The second press of a double click finds the selection already narrowed.
        const bool secondPress = m_pressClock.isValid() && pressed.row() == m_pressRow
            && m_pressClock.elapsed() <= QApplication::doubleClickInterval();
        if (!secondPress) {
            const bool onSelection = pressed.isValid() && m_gridOk->selectionModel()->isRowSelected(pressed.row());
            m_rowsAtPress = onSelection ? SelectedRows() : QList<int>();
        }
        m_pressRow = pressed.row();
        m_pressClock.start();
    }
    if (watched == m_gridOk && event->type() == QEvent::KeyPress) {
        const QString key = static_cast<QKeyEvent *>(event)->text();
        QItemSelectionModel *selection = m_gridOk->selectionModel();
        const QItemSelection all(m_viewModel->index(0, 0),
                                 m_viewModel->index(m_viewModel->rowCount() - 1, m_viewModel->columnCount() - 1));
        if (key == QLatin1String("+")) {
            selection->select(all, QItemSelectionModel::Select | QItemSelectionModel::Rows);
            return true;
        }
        if (key == QLatin1String("-")) {
            selection->clearSelection();
            return true;
        }
        if (key == QLatin1String("x") || key == QLatin1String("X")) {
            selection->select(all, QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
