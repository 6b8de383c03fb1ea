#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One row of the transfer status list: an account's receive pass or the sending pass.
struct TransferTaskRow
{
    QString task;
    QString status;
    QString count;       // "Msg:s"
    QString connection;
};

// What the transfer status window shows, worked out from the run's status messages alone
// (see TransferStatus for the codes), so that the window only copies it onto its controls.
struct TransferStatusView
{
    QList<TransferTaskRow> rows;   // the last row is the current one
    QStringList errorLog;          // one entry a line
    bool errorPageShown = false;
    bool mailProgressShown = false; // lblMail and pbMail
    bool detailShown = false;       // From, Subject, mail size and the bytes progress
    QString mailText;
    int mailMaximum = 0;
    int mailPosition = 0;
    QString fromText;
    QString subjectText;
    QString mailSizeText;
    QString bytesText;
    qint64 bytesMaximum = 0;
    qint64 bytesPosition = 0;
    bool abortEnabled = true;
};

// Reduces a run's status messages to the view above: the task rows, the progress and the
// error log with one heading per account.
class TransferStatusBoard
{
public:
    static constexpr int SeparatorLength = 29;

    // An empty list and log, the detail area hidden.
    void reset();
    // One status message of the run. The Preview Mail dialog is asked for through the
    // hand-off, not here.
    void apply(int code, qint64 value, const QString &text);
    // The Abort button was pressed.
    void markAborting();

    const TransferStatusView &view() const { return m_view; }

private:
    void addRow(const QString &task, const QString &connection);
    // Sets the current row's status (and its count, when given) unless it repeats the last
    // status shown; `always` redraws a repeat too.
    void setStatus(const QString &status, const QString *count = nullptr, bool always = false);
    void addError(const QString &text);
    void hideDetail();

    TransferStatusView m_view;
    QString m_accountName;
    QString m_lastStatus;
    bool m_sending = false;
};
