#pragma once

#include "transport/HeaderData.h"

#include <QDialog>
#include <QElapsedTimer>

class QTableView;
class TPreviewMailModel;
class QIdentityProxyModel;

// TfrmSelectMail ("Preview Mail"): what the download pass does with each message on the
// server. Changes go straight into the header list, which the worker reads once the dialog
// has closed.
class TfrmSelectMail : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmSelectMail(THeaderList &headers, QWidget *parent = nullptr);

    TPreviewMailModel *model() const { return m_model; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QList<int> SelectedRows() const;
    void SetAction(int action);
    void gridOkDblClick();
    void gridOkContextMenu(const QPoint &pos);
    void ShowHeader();

    TPreviewMailModel *m_model;
    QIdentityProxyModel *m_viewModel;
    QTableView *m_gridOk;
    QList<int> m_rowsAtPress;   // the selection when a selected row was pressed
    QElapsedTimer m_pressClock;
    int m_pressRow = -1;
};
