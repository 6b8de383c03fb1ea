#include "store/MailListModel.h"

#include "shell/KorvoError.h"
#include "store/MailFileName.h"

#include <QLocale>
#include <QMimeData>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <numeric>
#include <utility>

namespace {

// A drag never names more messages than a folder can hold rows; anything larger is not ours.
constexpr qsizetype MaxDraggedIds = 10'000'000;

int compareValues(qint64 a, qint64 b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

} // namespace

bool MailListFilter::matches(const MailListRow &row) const
{
    using enum Field;
    if (field == ShowAll)
        return true;
    if (hasAttachment && !row.attachment)
        return false;
    switch (field) {
    case ShowAll:
        return true;
    case Unread:
        return (row.status & MailStatus::Unread) != 0;
    case From:
        return row.correspondent.contains(text, Qt::CaseInsensitive);
    case Subject:
        return row.subject.contains(text, Qt::CaseInsensitive);
    case BeforeDate:
        return row.received < date.startOfDay();
    case AfterDate:
        return row.received > date.startOfDay();
    case Status:
        return row.status == statusMask;
    }
    return true;
}

MailListModel::MailListModel(TDM1 &dm, int folderId, QObject *parent)
    : QAbstractTableModel(parent),
      m_dm(dm),
      m_folderId(folderId),
      m_showsRecipient(folderId == dm.requiredFolderId(RequiredFolderKind::SentItems))
{
    connect(&dm, &TDM1::messagesAdded, this, [this](int folder, const QList<qint64> &ids) {
        if (folder == m_folderId)
            addMessages(ids);
    });
    connect(&dm, &TDM1::messagesRemoved, this, [this](int folder, const QList<qint64> &ids) {
        if (folder == m_folderId)
            removeMessages(ids);
    });
    connect(&dm, &TDM1::messageRemoved, this, [this](int folder, qint64 id) {
        if (folder == m_folderId)
            removeMessages({id});
    });
    connect(&dm, &TDM1::messageChanged, this, [this](int folder, qint64 id) {
        if (folder == m_folderId)
            refreshMessages({id});
    });
    connect(&dm, &TDM1::messagesChanged, this, [this](int folder, const QList<qint64> &ids) {
        if (folder == m_folderId)
            refreshMessages(ids);
    });
    // Arrivals come one signal per message during a run; they are put in their places
    // together, so that a long run does not sort a large list once per message.
    connect(&dm, &TDM1::messageAdded, this, [this](int folder, qint64 id) {
        if (folder != m_folderId)
            return;
        if (m_pendingArrivals.isEmpty())
            QTimer::singleShot(0, this, [this] { addMessages(std::exchange(m_pendingArrivals, {})); });
        m_pendingArrivals << id;
    });
}

QString MailListModel::correspondentText(const QString &name, const QString &address)
{
    return name.isEmpty() ? address : QStringLiteral("%1 (%2)").arg(name, address);
}

MailListRow MailListModel::listRow(const MailRow &mail) const
{
    // A file name that carries no status byte would keep the message out of the list (or
    // stop the whole folder from opening); such a row is shown with no status bits.
    return listRow(mail, statusOfFileNameOr(mail.mailFile, 0));
}

MailListRow MailListModel::listRow(const MailRow &mail, int status) const
{
    MailListRow row;
    row.id = mail.id;
    row.received = mail.received;
    row.subject = mail.subject;
    row.correspondent = m_showsRecipient ? correspondentText(mail.toName, mail.toAddress)
                                         : correspondentText(mail.fromName, mail.fromAddress);
    row.address = m_showsRecipient ? mail.toAddress : mail.fromAddress;
    row.status = status & ~MailStatus::ReceiptRequested;
    row.attachment = mail.attachment;
    return row;
}

void MailListModel::reload(int newest)
{
    QList<MailRow> mails = m_dm.folderMessages(m_folderId, newest);
    std::vector<MailListRow> rows;
    rows.reserve(size_t(mails.size()));
    for (const MailRow &mail : std::as_const(mails))
        rows.push_back(listRow(mail));
    mails.clear();
    beginResetModel();
    m_spamChecked = false;
    m_spamCheckIds.clear();
    m_partial = newest > 0 && qsizetype(rows.size()) >= newest;
    m_rows = std::move(rows);
    m_visible.clear();
    sortRows();
    rebuildVisible();
    endResetModel();
}

void MailListModel::rebuildVisible()
{
    m_visible.clear();
    m_visible.reserve(m_rows.size());
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_filter.matches(m_rows[i]))
            m_visible.push_back(int(i));
    m_rowOfId.clear();
    m_rowOfId.reserve(qsizetype(m_visible.size()));
    for (size_t row = 0; row < m_visible.size(); ++row)
        m_rowOfId.insert(m_rows[size_t(m_visible[row])].id, int(row));
}

// Orders m_rows by the sort column, rows that compare equal by date and then by ID, and
// carries the shown rows over, so that sorting never shows or hides a row.
void MailListModel::sortRows()
{
    const size_t n = m_rows.size();
    std::vector<QString> keys;
    if (m_sortColumn == ColCorrespondent || m_sortColumn == ColSubject) {
        keys.reserve(n);
        for (const MailListRow &row : m_rows)
            keys.push_back((m_sortColumn == ColCorrespondent ? row.correspondent : row.subject).toCaseFolded());
    }
    std::vector<qint64> dates;
    dates.reserve(n);
    for (const MailListRow &row : m_rows)
        dates.push_back(row.received.isValid() ? row.received.toMSecsSinceEpoch() : 0);

    const auto compare = [&](int a, int b) {
        int c = 0;
        if (m_sortColumn == ColAttachment)
            c = int(m_rows[size_t(a)].attachment) - int(m_rows[size_t(b)].attachment);
        else if (!keys.empty())
            c = keys[size_t(a)].compare(keys[size_t(b)]);
        if (c == 0)
            c = compareValues(dates[size_t(a)], dates[size_t(b)]);
        if (c == 0)
            c = compareValues(m_rows[size_t(a)].id, m_rows[size_t(b)].id);
        return c;
    };
    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    const bool descending = m_sortOrder == Qt::DescendingOrder;
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        const int c = compare(a, b);
        return descending ? c > 0 : c < 0;
    });

    std::vector<int> newIndexOf(n);
    std::vector<MailListRow> sorted;
    sorted.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        newIndexOf[size_t(order[i])] = int(i);
        sorted.push_back(std::move(m_rows[size_t(order[i])]));
    }
    m_rows.swap(sorted);
    for (int &index : m_visible)
        index = newIndexOf[size_t(index)];
    std::sort(m_visible.begin(), m_visible.end());
    m_rowOfId.clear();
    for (size_t row = 0; row < m_visible.size(); ++row)
        m_rowOfId.insert(m_rows[size_t(m_visible[row])].id, int(row));
}

void MailListModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= ColumnCount)
        return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    QList<qint64> ids;
    ids.reserve(before.size());
    for (const QModelIndex &index : before)
        ids << (index.isValid() ? messageId(index.row()) : -1);
    m_sortColumn = column;
    m_sortOrder = order;
    sortRows();
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i) {
        const int row = rowOfMessage(ids[i]);
        after << (row < 0 ? QModelIndex() : index(row, before[i].column()));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void MailListModel::addMessages(const QList<qint64> &messageIds)
{
    QSet<qint64> present;
    present.reserve(qsizetype(m_rows.size()));
    for (const MailListRow &row : m_rows)
        present.insert(row.id);
    std::vector<MailListRow> added;
    for (const qint64 id : messageIds) {
        if (present.contains(id))
            continue;
        present.insert(id);
        const std::optional<MailRow> mail = m_dm.LocateMessage(id);
        if (!mail || mail->folderId != m_folderId)
            continue;
        added.push_back(listRow(*mail));
    }
    if (added.empty())
        return;
    std::vector<int> shown;
    for (size_t i = 0; i < added.size(); ++i)
        if (m_filter.matches(added[i]))
            shown.push_back(int(m_rows.size() + i));
    const int first = int(m_visible.size());
    if (!shown.empty())
        beginInsertRows({}, first, first + int(shown.size()) - 1);
    for (MailListRow &row : added)
        m_rows.push_back(std::move(row));
    for (const int index : shown) {
        m_rowOfId.insert(m_rows[size_t(index)].id, int(m_visible.size()));
        m_visible.push_back(index);
    }
    if (!shown.empty())
        endInsertRows();
    sort(m_sortColumn, m_sortOrder);
}

void MailListModel::removeMessages(const QList<qint64> &messageIds)
{
    const QSet<qint64> gone(messageIds.cbegin(), messageIds.cend());
    // Shown rows leave the view in runs of neighbours, from the bottom up, so that the view
    // keeps its selection and current row wherever they survive.
    std::vector<int> rows;
    for (const qint64 id : gone)
        if (const int row = rowOfMessage(id); row >= 0)
            rows.push_back(row);
    std::sort(rows.begin(), rows.end(), std::greater<>());
    for (size_t i = 0; i < rows.size();) {
        size_t j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] - 1)
            ++j;
        const int first = rows[j];
        const int last = rows[i];
        beginRemoveRows({}, first, last);
        m_visible.erase(m_visible.begin() + first, m_visible.begin() + last + 1);
        endRemoveRows();
        i = j + 1;
    }
    std::vector<int> newIndexOf(m_rows.size(), -1);
    std::vector<MailListRow> kept;
    kept.reserve(m_rows.size());
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (gone.contains(m_rows[i].id))
            continue;
        newIndexOf[i] = int(kept.size());
        kept.push_back(std::move(m_rows[i]));
    }
    m_rows.swap(kept);
    for (int &index : m_visible)
        index = newIndexOf[size_t(index)];
    m_rowOfId.clear();
    for (size_t row = 0; row < m_visible.size(); ++row)
        m_rowOfId.insert(m_rows[size_t(m_visible[row])].id, int(row));
}

void MailListModel::refreshMessages(const QList<qint64> &messageIds)
{
    QHash<qint64, size_t> indexOf;
    if (messageIds.size() > 1) {
        indexOf.reserve(qsizetype(m_rows.size()));
        for (size_t i = 0; i < m_rows.size(); ++i)
            indexOf.insert(m_rows[i].id, i);
    }
    QList<qint64> gone;
    int first = -1;
    int last = -1;
    for (const qint64 messageId : messageIds) {
        const std::optional<MailRow> mail = m_dm.LocateMessage(messageId);
        if (!mail || mail->folderId != m_folderId) {
            gone << messageId;
            continue;
        }
        size_t at = m_rows.size();
        if (messageIds.size() > 1) {
            at = indexOf.value(messageId, m_rows.size());
        } else {
            const auto found = std::find_if(m_rows.begin(), m_rows.end(),
                                            [messageId](const MailListRow &r) { return r.id == messageId; });
            at = size_t(found - m_rows.begin());
        }
        if (at >= m_rows.size())
            continue;
        m_rows[at] = listRow(*mail);
        if (const int row = rowOfMessage(messageId); row >= 0) {
            first = first < 0 ? row : std::min(first, row);
            last = std::max(last, row);
        }
    }
    // One report for the rows between the first and the last changed: the view repaints
    // what it shows of them once.
    if (first >= 0)
        emit dataChanged(index(first, 0), index(last, ColumnCount - 1));
    if (!gone.isEmpty())
        removeMessages(gone);
}

int MailListModel::markCorrespondentGroup(int row)
{
    QList<int> changed;
    for (auto it = m_markers.cbegin(); it != m_markers.cend(); ++it)
        if (const int shown = rowOfMessage(it.key()); shown >= 0)
            changed << shown;
    m_markers.clear();
    QList<int> group;
    if (row >= 0 && row < rowCount()) {
        const QString &correspondent = rowAt(row).correspondent;
        const int scanned = std::min(rowCount(), MarkerRows);
        for (int r = 0; r < scanned; ++r)
            if (rowAt(r).correspondent == correspondent)
                group << r;
    }
    if (group.size() > 1) {
        for (const int r : std::as_const(group))
            m_markers.insert(messageId(r), MarkerMiddle);
        m_markers.insert(messageId(group.first()), MarkerFirst);
        m_markers.insert(messageId(group.last()), MarkerLast);
        changed << group;
    }
    for (const int r : std::as_const(changed))
        emit dataChanged(index(r, ColMarker), index(r, ColMarker), {MarkerRole});
    return row >= 0 && row < rowCount() ? std::max<int>(int(group.size()), 1) : 0;
}

QList<int> MailListModel::markedRows() const
{
    QList<int> rows;
    for (auto it = m_markers.cbegin(); it != m_markers.cend(); ++it)
        if (const int shown = rowOfMessage(it.key()); shown >= 0)
            rows << shown;
    std::sort(rows.begin(), rows.end());
    return rows;
}

void MailListModel::setSpamCheckResult(const QSet<qint64> &spamIds)
{
    m_spamChecked = true;
    m_spamCheckIds = spamIds;
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1), {StatusRole});
}

void MailListModel::setFilter(const MailListFilter &filter)
{
    beginResetModel();
    m_filter = filter;
    rebuildVisible();
    endResetModel();
}

int MailListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_visible.size());
}

int MailListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString MailListModel::dateText(const QDateTime &received) const
{
    const QLocale locale;
    return locale.toString(received.date(), QLocale::ShortFormat) + QLatin1Char(' ')
         + locale.toString(received.time(), QStringLiteral("HH:mm:ss"));
}

QVariant MailListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_visible.size()))
        return {};
    const MailListRow &row = rowAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        switch (index.column()) {
        case ColCorrespondent: return row.correspondent;
        case ColSubject: return row.subject;
        case ColDate: return role == Qt::DisplayRole ? dateText(row.received) : QVariant();
        default: return {};
        }
    case MessageIdRole: return row.id;
    case StatusRole:
        if (m_spamChecked)
            return (row.status & ~(MailStatus::Spam | MailStatus::Blacklist))
                 | (m_spamCheckIds.contains(row.id) ? MailStatus::Spam : 0);
        return row.status;
    case UnreadRole: return (row.status & MailStatus::Unread) != 0;
    case AttachmentRole: return row.attachment;
    case MarkerRole: return m_markers.value(row.id, MarkerNone);
    default: return {};
    }
}

QVariant MailListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::ToolTipRole && section == ColStatus)
        return QStringLiteral("Mail is marked as Spam");
    if (role != Qt::DisplayRole)
        return {};
    switch (section) {
    case ColCorrespondent: return m_showsRecipient ? QStringLiteral("To") : QStringLiteral("From");
    case ColSubject: return QStringLiteral("Subject");
    case ColDate: return m_showsRecipient ? QStringLiteral("Sent") : QStringLiteral("Received");
    default: return QString();
    }
}

Qt::ItemFlags MailListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
}

QStringList MailListModel::mimeTypes() const
{
    return {QString::fromLatin1(MessageIdsMimeType)};
}

QMimeData *MailListModel::mimeData(const QModelIndexList &indexes) const
{
    QList<int> rows;
    for (const QModelIndex &index : indexes)
        if (index.isValid())
            rows << index.row();
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    QByteArray payload = QByteArray::number(m_folderId);
    for (const int row : std::as_const(rows))
        payload += '\n' + QByteArray::number(messageId(row));
    auto *data = new QMimeData;
    data->setData(QString::fromLatin1(MessageIdsMimeType), payload);
    return data;
}

bool MailListModel::readMessageIds(const QMimeData *data, int *folderId, QList<qint64> *messageIds)
{
    if (!data || !data->hasFormat(QString::fromLatin1(MessageIdsMimeType)))
        return false;
    const QList<QByteArray> lines = data->data(QString::fromLatin1(MessageIdsMimeType)).split('\n');
    if (lines.size() < 2 || lines.size() > MaxDraggedIds)
        return false;
    bool ok = false;
    const int folder = lines.first().toInt(&ok);
    if (!ok || folder <= 0)
        return false;
    QList<qint64> ids;
    ids.reserve(lines.size() - 1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qint64 id = lines[i].toLongLong(&ok);
        if (!ok || id <= 0)
            return false;
        ids << id;
    }
    *folderId = folder;
    *messageIds = std::move(ids);
    return true;
}

Qt::DropActions MailListModel::supportedDragActions() const
{
    return Qt::MoveAction;
}

Qt::DropActions MailListModel::supportedDropActions() const
{
    return Qt::MoveAction;
}

bool MailListModel::canDropMimeData(const QMimeData *data, Qt::DropAction action, int, int, const QModelIndex &) const
{
    int folder = 0;
    QList<qint64> ids;
    return action == Qt::MoveAction && readMessageIds(data, &folder, &ids) && folder != m_folderId;
}

bool MailListModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                                 const QModelIndex &parent)
{
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    int folder = 0;
    QList<qint64> ids;
    readMessageIds(data, &folder, &ids);
    try {
        // The moved rows arrive here, and leave their own list, through the store's signals.
        m_dm.moveMessages(ids, m_folderId);
    } catch (const KorvoError &e) {
        emit dropFailed(e.message());
        return false;
    }
    // The source view must not remove rows itself: the store has told it what left.
    return false;
}
