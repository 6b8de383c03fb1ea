#include "store/ui/RebuildDbWindow.h"

#include "shell/KorvoError.h"
#include "store/DM.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace {
constexpr int StartDelayMs = 100;   // so that the window is on screen before the work starts
}

TfrmRebuildDb::TfrmRebuildDb(TDM1 &dm, QWidget *parent)
    : QDialog(parent),
      m_dm(dm),
      m_rebuild(std::make_unique<MailDatabaseRebuild>(dm)),
      m_lblFolder(new QLabel(this)),
      m_lblMailCount(new QLabel(this)),
      m_progressFolder(new QProgressBar(this)),
      m_progressMail(new QProgressBar(this)),
      m_btnCancel(new QPushButton(QStringLiteral("Cancel"), this))
{
    setObjectName("frmRebuildDb");
    setWindowTitle(QStringLiteral("Rebuild Database"));
    setAttribute(Qt::WA_DeleteOnClose);
    m_lblFolder->setObjectName("lblFolder");
    m_lblMailCount->setObjectName("lblMailCount");
    m_progressFolder->setObjectName("ProgressFolder");
    m_progressMail->setObjectName("ProgressMail");
    m_btnCancel->setObjectName("btnCancel");
    m_progressMail->setRange(0, 100);
    m_progressFolder->setRange(0, 1);
    m_progressFolder->setValue(0);
    m_progressMail->setValue(0);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_lblFolder);
    layout->addWidget(m_lblMailCount);
    layout->addWidget(m_progressFolder);
    layout->addWidget(m_progressMail);
    layout->addWidget(m_btnCancel, 0, Qt::AlignRight);
    setMinimumWidth(420);

    connect(m_btnCancel, &QPushButton::clicked, this, [this] { m_rebuild->cancel(); });
    connect(m_rebuild.get(), &MailDatabaseRebuild::stepChanged, m_lblFolder, &QLabel::setText);
    connect(m_rebuild.get(), &MailDatabaseRebuild::folderStarted, this, &TfrmRebuildDb::onFolderStarted);
    connect(m_rebuild.get(), &MailDatabaseRebuild::mailCountChanged, m_lblMailCount, &QLabel::setText);
    connect(m_rebuild.get(), &MailDatabaseRebuild::mailProgress, m_progressMail, &QProgressBar::setValue);
    connect(m_rebuild.get(), &MailDatabaseRebuild::folderFinished, this,
            [this](int index) { m_progressFolder->setValue(index + 1); });
    connect(&m_watcher, &QFutureWatcher<Outcome>::finished, this, &TfrmRebuildDb::onFinished);
}

TfrmRebuildDb::~TfrmRebuildDb()
{
    // The worker uses m_rebuild; it must end first.
    m_rebuild->cancel();
    m_watcher.waitForFinished();
}

void TfrmRebuildDb::Execute(TDM1 &dm, QWidget *parent)
{
    auto *window = new TfrmRebuildDb(dm, parent);
    window->exec();
}

void TfrmRebuildDb::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!m_started) {
        m_started = true;
        QTimer::singleShot(StartDelayMs, this, &TfrmRebuildDb::startRebuild);
    }
}

void TfrmRebuildDb::closeEvent(QCloseEvent *event)
{
    // Closing while it works means Cancel; the window closes when the rebuild has stopped.
    if (m_running) {
        m_rebuild->cancel();
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TfrmRebuildDb::reject()
{
    if (m_running) {
        m_rebuild->cancel();
        return;
    }
    QDialog::reject();
}

void TfrmRebuildDb::startRebuild()
{
    m_running = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    MailDatabaseRebuild *rebuild = m_rebuild.get();
    m_watcher.setFuture(QtConcurrent::run([rebuild] {
        Outcome outcome;
        try {
            outcome.result = rebuild->run();
        } catch (const KorvoError &e) {
            outcome.error = e.message();
        } catch (const std::exception &e) {
            outcome.error = QString::fromUtf8(e.what());
        }
        return outcome;
    }));
}

void TfrmRebuildDb::onFolderStarted(int index, int folderCount, const QString &folderText)
{
    m_progressFolder->setRange(0, folderCount);
    m_progressFolder->setValue(index);
    m_lblFolder->setText(folderText);
    m_progressMail->setValue(0);
}

void TfrmRebuildDb::onFinished()
{
    m_running = false;
    QApplication::restoreOverrideCursor();
    const Outcome outcome = m_watcher.result();
    if (!outcome.error.isEmpty())
        report(outcome.error, true);
    else if (outcome.result.cancelled)
        report(QStringLiteral("Operation was aborted"), false);
    else if (outcome.result.failures > 0)
        report(QString::asprintf("Rebuild faild on %d mails", outcome.result.failures), true);
    emit rebuildFinished(outcome.result, outcome.error);
    close();
}

void TfrmRebuildDb::report(const QString &text, bool warning)
{
    // Shown beside the parent, not on this window, which closes now.
    auto *box = new QMessageBox(warning ? QMessageBox::Warning : QMessageBox::Information,
                                QStringLiteral("Korvo Mail"), text, QMessageBox::Ok, parentWidget());
    box->setObjectName("msgRebuildResult");
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}
