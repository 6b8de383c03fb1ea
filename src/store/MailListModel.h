#pragma once

#include "store/DM.h"

#include <QAbstractTableModel>
#include <QDate>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <vector>

class QMimeData;

// One message of a folder's list, as much of its row as the list shows and sorts by (a
// folder of 100,000 rows holds nothing more): the correspondent as the list shows it and
// that correspondent's address, and the status byte of its file name without the
// read-receipt bit.
struct MailListRow
{
    qint64 id = 0;
    QDateTime received;
    QString subject;
    QString correspondent;
    QString address;
    int status = 0;
    bool attachment = false;
};

// Which rows of a folder's list are shown. Rows are hidden, never removed.
struct MailListFilter
{
    // In the order of the filter dialog's list.
    enum class Field { ShowAll, Unread, From, Subject, BeforeDate, AfterDate, Status };
    Field field = Field::ShowAll;
    QString text;                // From, Subject: looked for without regard to case
    QDate date;                  // BeforeDate, AfterDate: compared with the day's start
    bool hasAttachment = false;  // every field but ShowAll: the row must have one too
    int statusMask = 0;          // Status: the row's status must equal it exactly

    bool isActive() const { return field != Field::ShowAll; }
    bool matches(const MailListRow &row) const;
};

// The message list of one folder for a view: every row read with one query, sorted and
// filtered here, so that a folder of any size costs one read and no item per row. Unread
// rows, the status icons and the message IDs are given through roles; the view decides how
// they look. Drags carry the folder and the message IDs; a drop of another folder's
// messages moves them into this one.
class MailListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column {
        ColStatus, ColFlag, ColRead, ColAttachment, ColMarker, ColCorrespondent, ColSubject, ColDate,
        ColumnCount
    };
    enum Role {
        MessageIdRole = Qt::UserRole + 1,
        StatusRole,       // int: the status byte without the read-receipt bit
        UnreadRole,       // bool
        AttachmentRole,   // bool
        MarkerRole,       // int: the row's Marker in the same-correspondent group
    };
    // Where a row stands in the group of rows with the focused row's correspondent.
    enum Marker { MarkerNone = 0, MarkerLast = 1, MarkerFirst = 2, MarkerMiddle = 3 };
    // How many rows, from the top of the list as shown, the group is looked for in.
    static constexpr int MarkerRows = 500;
    static constexpr const char *MessageIdsMimeType = "application/x-korvomail-message-ids";

    MailListModel(TDM1 &dm, int folderId, QObject *parent = nullptr);

    int folderId() const { return m_folderId; }
    // In Sent Items the list shows and sorts by the recipient instead of the sender.
    bool showsRecipient() const { return m_showsRecipient; }

    // Reads the folder's rows again and sorts them by the current sort column; with
    // newest > 0 only the newest that many, so that a large folder shows its first rows at
    // once (isPartial() tells until a whole reload). Throws KorvoError when the table
    // cannot be read.
    void reload(int newest = 0);
    bool isPartial() const { return m_partial; }
    // Rows that arrived or moved in: read and put in their sorted places.
    void addMessages(const QList<qint64> &messageIds);
    // Rows that left the folder.
    void removeMessages(const QList<qint64> &messageIds);
    // Rows whose file names (and so their status) changed.
    void refreshMessages(const QList<qint64> &messageIds);

    // The same-correspondent group of the row: among the first MarkerRows rows as shown, the
    // rows whose correspondent text equals the row's exactly. With more than one row, the
    // first gets MarkerFirst, the last MarkerLast and those between MarkerMiddle; every other
    // row loses its marker. Returns the group's size (0 for no row, 1 for a row alone).
    int markCorrespondentGroup(int row);
    // The rows that carry a marker, in list order.
    QList<int> markedRows() const;
    // "Spam check": the spam and blacklist bits the rows show are those of the check (the
    // given messages are spam), not the stored ones, until the next reload. Display only.
    void setSpamCheckResult(const QSet<qint64> &spamIds);

    void setFilter(const MailListFilter &filter);
    const MailListFilter &filter() const { return m_filter; }

    int totalCount() const { return int(m_rows.size()); }
    const MailListRow &rowAt(int row) const { return m_rows[size_t(m_visible[size_t(row)])]; }
    qint64 messageId(int row) const { return rowAt(row).id; }
    int rowOfMessage(qint64 messageId) const { return m_rowOfId.value(messageId, -1); }
    int sortColumn() const { return m_sortColumn; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }

    // The folder and message IDs a drag of this list carries; false for anything else.
    static bool readMessageIds(const QMimeData *data, int *folderId, QList<qint64> *messageIds);
    static QString correspondentText(const QString &name, const QString &address);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;

signals:
    // A drop could not be moved here; the text is the store's.
    void dropFailed(const QString &message);

private:
    // The status comes from the file name; none when the name carries no status byte.
    MailListRow listRow(const MailRow &mail) const;
    MailListRow listRow(const MailRow &mail, int status) const;
    void sortRows();
    void rebuildVisible();
    QString dateText(const QDateTime &received) const;

    TDM1 &m_dm;
    int m_folderId;
    bool m_showsRecipient;
    std::vector<MailListRow> m_rows;   // in sort order
    std::vector<int> m_visible;        // indexes into m_rows of the rows the filter shows
    QHash<qint64, int> m_rowOfId;      // message ID -> row of the view
    MailListFilter m_filter;
    int m_sortColumn = ColDate;
    Qt::SortOrder m_sortOrder = Qt::DescendingOrder;
    QList<qint64> m_pendingArrivals;
    QHash<qint64, int> m_markers;      // message ID -> Marker, for the marked rows only
    bool m_spamChecked = false;
    QSet<qint64> m_spamCheckIds;
    bool m_partial = false;
};
