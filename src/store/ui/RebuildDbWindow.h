#pragma once

#include "store/RebuildDb.h"

#include <QDialog>
#include <QFutureWatcher>

#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class TDM1;

// "Rebuild Database": runs the rebuild on a worker thread 100 ms after it appears, shows
// its progress and offers Cancel. The caller has confirmed with the user and made sure no
// send/receive run is active. Frees itself when closed.
class TfrmRebuildDb : public QDialog
{
    Q_OBJECT
public:
    TfrmRebuildDb(TDM1 &dm, QWidget *parent = nullptr);
    ~TfrmRebuildDb() override;

    // Shows the window modally and returns once it has closed.
    static void Execute(TDM1 &dm, QWidget *parent);

signals:
    // The rebuild ended (result.cancelled when the user stopped it); error is empty unless it failed.
    void rebuildFinished(const RebuildResult &result, const QString &error);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    struct Outcome
    {
        RebuildResult result;
        QString error;
    };

    void startRebuild();
    void onFolderStarted(int index, int folderCount, const QString &folderText);
    void onFinished();
    void report(const QString &text, bool warning);

    TDM1 &m_dm;
    std::unique_ptr<MailDatabaseRebuild> m_rebuild;
    QFutureWatcher<Outcome> m_watcher;
    bool m_started = false;
    bool m_running = false;
    QLabel *m_lblFolder;
    QLabel *m_lblMailCount;
    QProgressBar *m_progressFolder;
    QProgressBar *m_progressMail;
    QPushButton *m_btnCancel;
};
