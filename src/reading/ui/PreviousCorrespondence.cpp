/*
 * Fills a sortable list with the messages exchanged with one address, without blocking the window
 * while the store is read. Scan clears the pane and starts a worker thread that runs only the
 * query; the rows come back through a queued call, so the model, the caption and the signal are
 * touched on the widget's own thread. m_generation ties a result to the search that asked for it:
 * stopScan raises it, and a result carrying an older number is dropped. m_scanner is set from the
 * start of a search until its result is taken or stopScan has waited for it.
 */
#include "reading/ui/PreviousCorrespondence.h"

#include "store/DM.h"
#include "shell/KorvoError.h"

#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QStandardItemModel>
#include <QThread>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Sort keys are kept apart from the shown texts. MessageIdRole already takes UserRole + 1, so this
// role must differ from it.
constexpr int SortRole = Qt::UserRole + 2;
const QString CaptionText = QStringLiteral("Previous correspondence with");

QList<QStandardItem *> itemsOf(const MailRow &row, const QString &folder)
{
    auto *attachment = new QStandardItem;
    attachment->setData(row.attachment, SortRole);
    if (row.attachment) {
        attachment->setIcon(QIcon::fromTheme(QStringLiteral("mail-attachment")));
        // The icon theme may have no such icon; a plus sign then marks the row.
        if (attachment->icon().isNull())
            attachment->setText(QStringLiteral("+"));
        attachment->setToolTip(QStringLiteral("Has attachments"));
    }
    auto *folderItem = new QStandardItem(folder);
    // Case-folded, so that "inbox" and "Inbox" sort as equals.
    folderItem->setData(folder.toCaseFolded(), SortRole);
    folderItem->setToolTip(folder);
    auto *subject = new QStandardItem(row.subject);
    subject->setData(row.subject.toCaseFolded(), SortRole);
    subject->setToolTip(row.subject);
    const QLocale locale;
    const QDateTime local = row.received.toLocalTime();
    auto *date = new QStandardItem(locale.toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ')
                                   + locale.toString(local.time(), QStringLiteral("HH:mm:ss")));
    // The time itself is the key: the shown text depends on the locale and would sort by its
    // characters, not by date.
    date->setData(row.received, SortRole);
    const QList<QStandardItem *> items{attachment, folderItem, subject, date};
    for (QStandardItem *item : items) {
        // Each cell carries the ID, so the activated index yields it whichever column was hit.
        item->setData(row.id, PreviousCorrespondence::MessageIdRole);
        item->setEditable(false);
    }
    return items;
}

} // namespace

PreviousCorrespondence::PreviousCorrespondence(TDM1 &dm, QWidget *parent)
    : QWidget(parent),
      m_dm(dm),
      m_caption(new QLabel(CaptionText, this)),
      m_grid(new QTreeView(this)),
      m_model(new QStandardItemModel(0, ColumnCount, this))
{
    setObjectName(QStringLiteral("pnlPrevious"));
    m_caption->setObjectName(QStringLiteral("lblPrevious"));
    m_caption->setTextFormat(Qt::PlainText);
    m_caption->setWordWrap(true);
    m_model->setHorizontalHeaderLabels({QString(), QStringLiteral("Folder"), QStringLiteral("Subject"),
                                        QStringLiteral("Sent/Rec.")});
    m_model->setSortRole(SortRole);
    m_grid->setObjectName(QStringLiteral("gridPrev"));
    m_grid->setAccessibleName(CaptionText);
    m_grid->setModel(m_model);
    m_grid->setRootIsDecorated(false);
    m_grid->setUniformRowHeights(true);
    m_grid->setAllColumnsShowFocus(true);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setTextElideMode(Qt::ElideRight);
    m_grid->setSortingEnabled(true);
    QHeaderView *header = m_grid->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(ColAttachment, QHeaderView::Fixed);
    header->resizeSection(ColAttachment, 24);
    header->setMinimumSectionSize(24);
    // The folder and date columns take what their texts need, the subject the rest.
    header->setSectionResizeMode(ColFolder, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(ColSubject, QHeaderView::Stretch);
    header->setSectionResizeMode(ColDate, QHeaderView::ResizeToContents);
    // Newest first until the user clicks another header; Scan reads the column and order back from
    // here.
    header->setSortIndicator(ColDate, Qt::DescendingOrder);
    connect(m_grid, &QAbstractItemView::activated, this, [this](const QModelIndex &index) {
        emit messageChosen(index.data(MessageIdRole).toLongLong());
    });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 0);
    layout->addWidget(m_caption);
    layout->addWidget(m_grid, 1);
}

PreviousCorrespondence::~PreviousCorrespondence()
{
    // The worker uses this object and the store reference, so it has to end before the members go.
    stopScan();
}

bool PreviousCorrespondence::isScanning() const
{
    return m_scanner != nullptr;
}

void PreviousCorrespondence::stopScan()
{
    // Raised even when no thread is left. A result may already wait in the event queue, and when
    // it runs, m_scanner is null or belongs to a newer search; the changed number keeps it from
    // touching either.
    ++m_generation;
    if (!m_scanner)
        return;
    // The query is one indexed statement with a limit: waiting for it is short.
    m_scanner->wait();
    delete m_scanner;
    m_scanner = nullptr;
}

void PreviousCorrespondence::Clear()
{
    stopScan();
    m_model->removeRows(0, m_model->rowCount());
    m_caption->setText(CaptionText);
}

void PreviousCorrespondence::Scan(const QString &address, qint64 shownId)
{
    Clear();
    m_caption->setText(CaptionText + QLatin1Char(' ') + address);
    // Taken after Clear, which raises the number; a copy made earlier would never match.
    const quint64 generation = m_generation;
    TDM1 *dm = &m_dm;
    m_scanner = QThread::create([this, dm, address, shownId, generation] {
        QList<MailRow> rows;
        try {
            rows = dm->PreviousCorrespondence(address, shownId);
        } catch (const KorvoError &) {
            // The table could not be read: the pane stays empty, as for no correspondence.
        }
        QMetaObject::invokeMethod(this, [this, rows = std::move(rows), generation] {
            if (generation != m_generation)
                return;
            // The result is posted from inside the thread's function, which may still be
            // returning. A QThread must not be deleted while it runs.
            m_scanner->wait();
            delete m_scanner;
            m_scanner = nullptr;
            for (const MailRow &row : rows)
                m_model->appendRow(itemsOf(row, m_dm.FolderDisplayName(row.folderId)));
            // Appended rows are not sorted in by the model, so the order chosen in the header is
            // applied again.
            m_grid->sortByColumn(m_grid->header()->sortIndicatorSection(), m_grid->header()->sortIndicatorOrder());
            m_caption->setText(m_caption->text() + QStringLiteral(" (%1)").arg(rows.size()));
            emit scanFinished(int(rows.size()));
        }, Qt::QueuedConnection);
    });
    m_scanner->start(QThread::LowPriority);
}
