#pragma once

#include <QWidget>

#include <memory>

class QLabel;
class QStandardItemModel;
class QThread;
class QTreeView;
class TDM1;

// The pane "Previous correspondence with": the messages exchanged with the shown message's
// address, read by one indexed query of the store on a thread of lower priority. A new
// search waits for the one before; what a search finds after it was replaced is dropped.
class PreviousCorrespondence : public QWidget
{
    Q_OBJECT
public:
    enum Column { ColAttachment, ColFolder, ColSubject, ColDate, ColumnCount };
    // The message ID of each row.
    static constexpr int MessageIdRole = Qt::UserRole + 1;

    explicit PreviousCorrespondence(TDM1 &dm, QWidget *parent = nullptr);
    ~PreviousCorrespondence() override;

    // Empties the list and looks for the messages exchanged with the address, without the
    // shown message and "Search result".
    void Scan(const QString &address, qint64 shownId);
    // Empties the list; the caption is "Previous correspondence with".
    void Clear();
    // True while a search runs.
    bool isScanning() const;

signals:
    // A double click on an entry: the message to show in the preview.
    void messageChosen(qint64 messageId);
    void scanFinished(int count);

private:
    void stopScan();

    TDM1 &m_dm;
    QLabel *m_caption;
    QTreeView *m_grid;
    QStandardItemModel *m_model;
    QThread *m_scanner = nullptr;
    quint64 m_generation = 0;
};
