#pragma once

#include "transport/HeaderData.h"

#include <QAbstractTableModel>
#include <QList>
#include <QString>

#include <functional>
#include <vector>

// The names the Preview Mail dialog shows for what the spam checks found.
struct PreviewHitNames
{
    std::function<QString(int listId)> blacklistName;   // the Name of a BlacklistHosts row
    std::function<QString(int hitId)> filterName;        // the name of a spam filter hit
};

// The second status panel for one entry: "Blacklisted by: " and the list's name when a
// blacklist listed it, else the names of the spam filters that fired joined with " + ",
// else nothing.
QString previewHitText(const THeaderData &entry, const PreviewHitNames &names);

// The rows of the Preview Mail dialog over the server-header list of the account in
// progress: one row per entry, in list order until sorted. Changing a row's action changes
// its entry's action too; the list belongs to the dialog only while the worker waits.
class PreviewMailModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { ColAction, ColSize, ColFrom, ColTo, ColSubject, ColReceived, ColumnCount };
    enum Role { ActionRole = Qt::UserRole + 1, EntryIndexRole, StatusFlagsRole };

    static constexpr int ActionCount = 5;
    static QString actionCaption(int action);

    explicit PreviewMailModel(THeaderList &headers, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    int action(int row) const { return m_rows[size_t(row)].action; }
    void setAction(const QList<int> &rows, int action);
    // The double click: the action most of the rows have (the lowest on a tie), then the one
    // after it for all of them (after the last comes the first).
    void cycleAction(const QList<int> &rows);
    // Sets the action of the entry and of the row that shows it, and adds the verdicts of a
    // spam check to the entry: status bits, the blacklist that listed it (when one did) and
    // the spam filters that fired (when any did).
    void markEntry(int entryIndex, int action, quint16 statusFlags, int blacklistId = -1,
                   const QList<int> &spamHits = {});
    const THeaderList &headers() const { return m_headers; }
    // The header list entry a row shows.
    const THeaderData &entry(int row) const;

private:
    struct Row
    {
        int entryIndex = 0;
        int action = 0;
        qint64 size = 0;
        QString sizeText;
        QString from;
        QString to;
        QString subject;
        QString received;
    };

    THeaderList &m_headers;
    std::vector<Row> m_rows;
};
