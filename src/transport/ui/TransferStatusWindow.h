#pragma once

#include "mailflow/TransferStatusBoard.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QWidget;

// TfrmRxTxStatus ("Send/Receive Mail"): the progress of the run in progress and its error
// log. One instance lives as long as the program; closing it only hides it.
class TfrmRxTxStatus : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmRxTxStatus(QWidget *parent = nullptr);

    // An empty list and log, the Status page in front.
    void Reset();
    // One status message of the run (see TransferStatus).
    void TransferStatus(int code, qint64 value, const QString &text);
    bool hasErrors() const { return m_board.view().errorPageShown; }

signals:
    void abortRequested();

protected:
    void reject() override;

private:
    void Show();
    void btnStopClick();

    TransferStatusBoard m_board;
    QTabWidget *m_pages;
    QWidget *m_tsError;
    QTreeWidget *m_lvStatus;
    QPlainTextEdit *m_memError;
    QWidget *m_detail;
    QLabel *m_lblMail;
    QProgressBar *m_pbMail;
    QLabel *m_lblFrom;
    QLabel *m_lblSubject;
    QLabel *m_lblMailSize;
    QLabel *m_lblBytes;
    QProgressBar *m_pbBytes;
    QPushButton *m_btnStop;
    QPushButton *m_btnHide;
};
