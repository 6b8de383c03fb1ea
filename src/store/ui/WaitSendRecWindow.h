#pragma once

#include <QDialog>
#include <QFileSystemWatcher>

class TDM1;

// TfrmWaitSendRec, "Wait...": holds the user while a send/receive run goes on, before the
// databases are closed under it. It closes when it hears the run end: the data module's
// signal for a run of this process, the lock file leaving the mail folder for a run of
// another process.
class TfrmWaitSendRec : public QDialog
{
    Q_OBJECT
public:
    TfrmWaitSendRec(TDM1 &dm, QWidget *parent = nullptr);

    // Shows the window modally while a run is in progress; returns at once when none is.
    static void waitForRun(TDM1 &dm, QWidget *parent);

    // Only the end of the run closes it.
    void reject() override { checkRun(); }

private:
    void checkRun();

    TDM1 &m_dm;
    QFileSystemWatcher m_mailFolder;
};
