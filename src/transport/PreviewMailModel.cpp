#include "transport/PreviewMailModel.h"

#include "shell/Diverse.h"

#include <QLocale>

#include <algorithm>
#include <array>

QString PreviewMailModel::actionCaption(int action)
{
    static const std::array<const char *, ActionCount> captions = {
        "Download and delete", "Download and keep", "Delete", "Keep", "Download & Quarantine"};
    return action >= 0 && action < ActionCount ? QString::fromLatin1(captions[size_t(action)]) : QString();
}

QString previewHitText(const THeaderData &entry, const PreviewHitNames &names)
{
    if (entry.BlacklistId >= 0)
        return QStringLiteral("Blacklisted by: ")
             + (names.blacklistName ? names.blacklistName(entry.BlacklistId) : QString());
    QStringList filters;
    for (const int id : entry.SpamHits)
        filters << (names.filterName ? names.filterName(id) : QString());
    return filters.join(QLatin1String(" + "));
}

PreviewMailModel::PreviewMailModel(THeaderList &headers, QObject *parent)
    : QAbstractTableModel(parent), m_headers(headers)
{
    const QLocale locale;
    m_rows.reserve(size_t(headers.size()));
    for (qsizetype i = 0; i < headers.size(); ++i) {
        const THeaderData &h = headers.at(i);
        Row row;
        row.entryIndex = int(i);
        row.action = int(h.Action) < ActionCount ? int(h.Action) : int(TTransferAction::taKeep);
        row.size = h.Size;
        row.sizeText = FormatSize(h.Size);
        row.from = h.FromText.trimmed();
        row.to = h.ToText.trimmed().replace(QLatin1Char('\n'), QLatin1String(", "));
        row.subject = h.SubjectText.trimmed();
        row.received = h.Date.isValid() ? locale.toString(h.Date.toLocalTime(), QLocale::ShortFormat) : QString();
        m_rows.push_back(std::move(row));
    }
}

int PreviewMailModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int PreviewMailModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

const THeaderData &PreviewMailModel::entry(int row) const
{
    return m_headers.at(m_rows[size_t(row)].entryIndex);
}

QVariant PreviewMailModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const Row &row = m_rows[size_t(index.row())];
    switch (role) {
    case ActionRole:
        return row.action;
    case EntryIndexRole:
        return row.entryIndex;
    case StatusFlagsRole:
        return int(m_headers.at(row.entryIndex).StatusFlags);
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        switch (index.column()) {
        case ColAction: return actionCaption(row.action);
        case ColSize: return row.sizeText;
        case ColFrom: return row.from;
        case ColTo: return row.to;
        case ColSubject: return row.subject;
        case ColReceived: return row.received;
        default: return {};
        }
    case Qt::TextAlignmentRole:
        if (index.column() == ColSize)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    default:
        return {};
    }
}

QVariant PreviewMailModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const std::array<const char *, ColumnCount> titles = {"Action", "Size", "From", "To", "Subject",
                                                                 "Received"};
    return section >= 0 && section < ColumnCount ? QString::fromLatin1(titles[size_t(section)]) : QVariant();
}

void PreviewMailModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= ColumnCount)
        return;
    const auto textOf = [column](const Row &row) -> const QString & {
        switch (column) {
        case ColFrom: return row.from;
        case ColTo: return row.to;
        case ColSubject: return row.subject;
        default: return row.received;
        }
    };
    const auto less = [&](const Row &a, const Row &b) {
        switch (column) {
        case ColAction: return a.action < b.action;
        case ColSize: return a.size < b.size;
        case ColReceived: {
            const QDateTime &da = m_headers.at(a.entryIndex).Date;
            const QDateTime &db = m_headers.at(b.entryIndex).Date;
            return da < db;
        }
        default: return textOf(a).compare(textOf(b), Qt::CaseInsensitive) < 0;
        }
    };
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    QList<int> entriesBefore;
    for (const QModelIndex &index : before)
        entriesBefore.append(m_rows[size_t(index.row())].entryIndex);
    if (order == Qt::AscendingOrder)
        std::stable_sort(m_rows.begin(), m_rows.end(), less);
    else
        std::stable_sort(m_rows.begin(), m_rows.end(), [&](const Row &a, const Row &b) { return less(b, a); });
    std::vector<int> rowOfEntry(m_rows.size());
    for (size_t r = 0; r < m_rows.size(); ++r)
        rowOfEntry[size_t(m_rows[r].entryIndex)] = int(r);
    QModelIndexList after;
    for (qsizetype i = 0; i < before.size(); ++i)
        after.append(index(rowOfEntry[size_t(entriesBefore[i])], before[i].column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void PreviewMailModel::setAction(const QList<int> &rows, int action)
{
    if (action < 0 || action >= ActionCount)
        return;
    int first = int(m_rows.size());
    int last = -1;
    for (int r : rows) {
        if (r < 0 || r >= int(m_rows.size()))
            continue;
        Row &row = m_rows[size_t(r)];
        row.action = action;
        m_headers[row.entryIndex].Action = TTransferAction(action);
        first = std::min(first, r);
        last = std::max(last, r);
    }
    // One signal for the whole span: a selection of thousands of rows changes at once.
    if (last >= 0)
        emit dataChanged(index(first, 0), index(last, ColumnCount - 1));
}

void PreviewMailModel::markEntry(int entryIndex, int action, quint16 statusFlags, int blacklistId,
                                  const QList<int> &spamHits)
{
    if (entryIndex < 0 || entryIndex >= m_headers.size() || action < 0 || action >= ActionCount)
        return;
    THeaderData &entry = m_headers[entryIndex];
    entry.StatusFlags |= statusFlags;
    if (blacklistId >= 0)
        entry.BlacklistId = blacklistId;
    if (!spamHits.isEmpty())
        entry.SpamHits = spamHits;
    for (size_t r = 0; r < m_rows.size(); ++r) {
        if (m_rows[r].entryIndex != entryIndex)
            continue;
        m_rows[r].action = action;
        m_headers[entryIndex].Action = TTransferAction(action);
        emit dataChanged(index(int(r), 0), index(int(r), ColumnCount - 1));
    }
}

void PreviewMailModel::cycleAction(const QList<int> &rows)
{
    std::array<int, ActionCount> votes{};
    for (int r : rows)
        if (r >= 0 && r < int(m_rows.size()))
            ++votes[size_t(m_rows[size_t(r)].action)];
    // max_element returns the first of equal maxima: the lowest action wins a tie.
    const auto most = std::max_element(votes.cbegin(), votes.cend());
    if (*most == 0)
        return;
    setAction(rows, (int(most - votes.cbegin()) + 1) % ActionCount);
}
