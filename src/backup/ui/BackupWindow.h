#pragma once

#include <QDialog>

#include <memory>

class BackupTask;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
struct Settings;

// "Backup": what to back up, the file to write, and the run itself on a worker thread with
// its progress, "Abort" and the errors. Opened modally from the main window.
class TfrmBackup : public QDialog
{
    Q_OBJECT
public:
    TfrmBackup(const Settings &settings, QWidget *parent = nullptr);
    ~TfrmBackup() override;

    int selection() const;

protected:
    void reject() override;

private:
    void selectionChanged();
    void browse();
    void startBackup();
    void errorsClicked();
    void onProgress(qint64 done, qint64 total);
    void onFinished(bool done, bool aborted, const QString &error);
    void onTaskEnded();
    void setRunning(bool running);

    const Settings &m_settings;
    std::unique_ptr<BackupTask> m_task;
    QCheckBox *m_cbMails;
    QCheckBox *m_cbSettings;
    QCheckBox *m_cbExe;
    QLineEdit *m_edFileName;
    QPushButton *m_btnBrowse;
    QProgressBar *m_pbBackup;
    QLabel *m_lblResult;
    QPushButton *m_btnOK;
    QPushButton *m_btnReturn;
    QPushButton *m_btnErrors;
    QListWidget *m_lbErrors;
};
