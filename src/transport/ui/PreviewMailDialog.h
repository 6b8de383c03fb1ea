#pragma once

#include "mailflow/PreviewSpamCheck.h"
#include "transport/HeaderData.h"
#include "transport/PreviewMailModel.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QFutureWatcher>

#include <atomic>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QTableView;
class QIdentityProxyModel;

// TfrmSelectMail ("Preview Mail"): what the download pass does with each message on the
// server. Changes go straight into the header list, which the worker reads once the dialog
// has closed.
class TfrmSelectMail : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmSelectMail(THeaderList &headers, QWidget *parent = nullptr);

    PreviewMailModel *model() const { return m_model; }

    // The spam filters and blacklists asked on a thread of their own over a copy of the list.
    using SpamCheck = std::function<QList<PreviewVerdict>(const THeaderList &, const std::function<bool()> &cancelled)>;
    // Shows "Spam check", the explicit preview's way to run the checks once.
    void setSpamCheck(SpamCheck check);
    // The names the second status panel gives the blacklist and the spam filters that hit
    // the current row.
    void setHitNames(PreviewHitNames names);
    bool isChecking() const { return m_checking.isRunning(); }
    void done(int result) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QList<int> SelectedRows() const;
    void SetAction(int action);
    void gridOkDblClick();
    void gridOkContextMenu(const QPoint &pos);
    void showHeader();
    void runSpamCheck();
    void showHits();

    PreviewMailModel *m_model;
    QIdentityProxyModel *m_viewModel;
    QTableView *m_gridOk;
    QList<int> m_rowsAtPress;   // the selection when a selected row was pressed
    QElapsedTimer m_pressClock;
    int m_pressRow = -1;
    SpamCheck m_spamCheck;
    QPushButton *m_btnSpamCheck = nullptr;
    QLabel *m_lblCheck = nullptr;   // status panels: the blacklist check, the current row's hits
    QLabel *m_lblHits = nullptr;
    PreviewHitNames m_hitNames;
    QFutureWatcher<QList<PreviewVerdict>> m_checking;
    std::shared_ptr<std::atomic<bool>> m_cancelCheck;
};
