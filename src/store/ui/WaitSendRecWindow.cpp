/*
 * Holds its caller in a modal dialog until the transfer is over. The data module's signal and a
 * change in the lock file's folder both lead to checkRun, which asks isTransferRunning afresh, so
 * a change that has nothing to do with the run leaves the dialog open.
 */
#include "store/ui/WaitSendRecWindow.h"

#include "store/DM.h"

#include <QFileInfo>
#include <QLabel>
#include <QVBoxLayout>

TfrmWaitSendRec::TfrmWaitSendRec(TDM1 &dm, QWidget *parent) : QDialog(parent), m_dm(dm)
{
    setObjectName(QStringLiteral("frmWaitSendRec"));
    setWindowTitle(QStringLiteral("Wait..."));
    auto *label = new QLabel(QStringLiteral("Waiting for mail send/receive to finish..."), this);
    label->setObjectName(QStringLiteral("lblWait"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(label);
    setWindowFlag(Qt::WindowCloseButtonHint, false);
    connect(&m_dm, &TDM1::transferFinished, this, &TfrmWaitSendRec::checkRun);
    m_mailFolder.addPath(QFileInfo(m_dm.runLockFilePath()).absolutePath());
    connect(&m_mailFolder, &QFileSystemWatcher::directoryChanged, this, &TfrmWaitSendRec::checkRun);
}

void TfrmWaitSendRec::checkRun()
{
    if (!m_dm.isTransferRunning())
        accept();
}

void TfrmWaitSendRec::waitForRun(TDM1 &dm, QWidget *parent)
{
    if (!dm.isTransferRunning())
        return;
    TfrmWaitSendRec window(dm, parent);
    // The run may have ended between the test and the watch.
    QMetaObject::invokeMethod(&window, &TfrmWaitSendRec::checkRun, Qt::QueuedConnection);
    // The queued check is delivered by the event loop that exec starts; called directly, its
    // accept would come before exec and not end it.
    window.exec();
}
