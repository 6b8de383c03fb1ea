#pragma once

#include <QDialog>
#include <QFutureWatcher>

#include <atomic>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
struct Settings;

// "Restore backup": a backup file restored into a folder of its own (a new profile). The
// running program keeps its own profile open, so that one is refused here; it is restored
// with "korvomail --restore FILE" while Korvo Mail is closed.
class TfrmRestore : public QDialog
{
    Q_OBJECT
public:
    TfrmRestore(const Settings &settings, QWidget *parent = nullptr);
    ~TfrmRestore() override;

protected:
    void reject() override;

private:
    void browseArchive();
    void browseFolder();
    void archiveChanged();
    void startRestore();
    void onProgress(qint64 done, qint64 total);
    void onFinished();
    bool isRunningProfile(const QString &folder) const;

    const Settings &m_settings;
    QLineEdit *m_edArchive;
    QLineEdit *m_edFolder;
    QLabel *m_lblSummary;
    QProgressBar *m_pbRestore;
    QLabel *m_lblResult;
    QPushButton *m_btnOK;
    QPushButton *m_btnCancel;
    struct RestoreOutcome
    {
        QString error;     // empty when it was done
        QString setAside;  // what was moved out of the way, if anything
    };
    QFutureWatcher<RestoreOutcome> m_watcher;
    std::atomic<bool> m_abort{false};
};
