/*
 * Lets the user choose what to back up and where, and runs the backup in a BackupTask thread while
 * the window stays responsive. startBackup() builds the request and starts the task, whose signals
 * come back queued: onProgress() during the run, onFinished() with the result, onTaskEnded() when
 * the thread is over. A non-null m_task means a run is not yet put away; it blocks a second start,
 * and the late slots check it. One button serves as both "Abort" and "Errors >> ", and its text
 * decides what a click does.
 */
#include "backup/ui/BackupWindow.h"

#include "backup/BackupSelection.h"
#include "backup/BackupTask.h"
#include "shell/Diverse.h"
#include "shell/ProfileFolder.h"
#include "shell/SysVar.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Plain text keeps Qt from reading markup into the note.
QLabel *noteLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

TfrmBackup::TfrmBackup(const Settings &settings, QWidget *parent) : QDialog(parent), m_settings(settings)
{
    setObjectName(QStringLiteral("frmBackup"));
    setWindowTitle(QStringLiteral("Backup"));

    auto *group = new QGroupBox(QStringLiteral("Select what to backup"), this);
    m_cbMails = new QCheckBox(QStringLiteral("E-mails."), group);
    m_cbMails->setObjectName(QStringLiteral("cbMails"));
    m_cbMails->setChecked(true);
    m_cbSettings = new QCheckBox(QStringLiteral("Accounts, contacts, rules and other settings."), group);
    m_cbSettings->setObjectName(QStringLiteral("cbSettings"));
    m_cbSettings->setChecked(true);
    m_cbExe = new QCheckBox(QStringLiteral("Korvo Mail executables."), group);
    m_cbExe->setObjectName(QStringLiteral("cbExe"));
    auto *groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(m_cbMails);
    groupLayout->addWidget(m_cbSettings);
    groupLayout->addWidget(m_cbExe);
    groupLayout->addWidget(noteLabel(QStringLiteral("If all of above are selected, the backup will be a complete installation, ready to run."), group));

    auto *fileLabel = new QLabel(QStringLiteral("&Backup file"), this);
    m_edFileName = new QLineEdit(this);
    m_edFileName->setObjectName(QStringLiteral("edFileName"));
    m_edFileName->setMinimumWidth(360);
    fileLabel->setBuddy(m_edFileName);
    m_btnBrowse = new QPushButton(QStringLiteral("..."), this);
    m_btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
    m_btnBrowse->setAccessibleName(QStringLiteral("Browse"));
    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(m_edFileName, 1);
    fileRow->addWidget(m_btnBrowse);

    auto *note = noteLabel(QStringLiteral("The backup file is a ZIP archive. In order to re-install, open it with "
                                             "File > Restore backup..., or run: korvomail --restore FILE"), this);
    auto *passwords = noteLabel(QLatin1String(BackupPasswordNote), this);
    passwords->setObjectName(QStringLiteral("lblPasswords"));

    m_pbBackup = new QProgressBar(this);
    m_pbBackup->setObjectName(QStringLiteral("pbBackup"));
    m_pbBackup->setRange(0, 100);
    m_pbBackup->setValue(0);
    m_lblResult = new QLabel(this);
    m_lblResult->setObjectName(QStringLiteral("lblResult"));
    m_lblResult->setTextFormat(Qt::PlainText);
    m_lblResult->setWordWrap(true);

    m_btnOK = new QPushButton(QStringLiteral("OK"), this);
    m_btnOK->setObjectName(QStringLiteral("btnOK"));
    m_btnOK->setDefault(true);
    m_btnReturn = new QPushButton(QStringLiteral("Return"), this);
    m_btnReturn->setObjectName(QStringLiteral("btnReturn"));
    m_btnErrors = new QPushButton(QStringLiteral("Errors >> "), this);
    m_btnErrors->setObjectName(QStringLiteral("btnErrors"));
    // Hidden until the first run: setRunning() shows it as "Abort", and onFinished() turns it into
    // "Errors >> " or hides it again.
    m_btnErrors->hide();
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_btnOK);
    buttons->addWidget(m_btnReturn);
    buttons->addWidget(m_btnErrors);

    m_lbErrors = new QListWidget(this);
    m_lbErrors->setObjectName(QStringLiteral("lbErrors"));
    m_lbErrors->hide();

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(fileLabel);
    layout->addLayout(fileRow);
    layout->addWidget(note);
    layout->addWidget(passwords);
    layout->addWidget(m_pbBackup);
    layout->addWidget(m_lblResult);
    layout->addLayout(buttons);
    layout->addWidget(m_lbErrors, 1);

    for (QCheckBox *box : {m_cbMails, m_cbSettings, m_cbExe})
        connect(box, &QCheckBox::toggled, this, &TfrmBackup::selectionChanged);
    connect(m_btnBrowse, &QPushButton::clicked, this, &TfrmBackup::browse);
    connect(m_btnOK, &QPushButton::clicked, this, &TfrmBackup::startBackup);
    connect(m_btnReturn, &QPushButton::clicked, this, &TfrmBackup::reject);
    connect(m_btnErrors, &QPushButton::clicked, this, &TfrmBackup::errorsClicked);

    // A name without a folder would land wherever the program was started from.
    m_edFileName->setText(QDir::homePath() + QLatin1Char('/'));
    // Has to follow the line above, because it builds the full name from the folder part of the
    // field. It also sets the first state of the OK button.
    selectionChanged();
}

// BackupTask is a complete type here, which deleting m_task requires.
TfrmBackup::~TfrmBackup() = default;

// Combines the ticked boxes into one value: mails and settings ticked give BackupBits::Mails |
// BackupBits::Settings. 0 means nothing is selected, and no backup starts then.
int TfrmBackup::selection() const
{
    return (m_cbMails->isChecked() ? BackupBits::Mails : 0) | (m_cbSettings->isChecked() ? BackupBits::Settings : 0)
        | (m_cbExe->isChecked() ? BackupBits::Executables : 0);
}

// Runs on each toggle of a box. Only the folder part of the field is carried over, so a file name
// typed by hand is replaced by the one for the new selection.
void TfrmBackup::selectionChanged()
{
    m_edFileName->setText(backupFileName(backupFolderPart(m_edFileName->text()), selection()));
    m_btnOK->setEnabled(selection() != 0 && !m_task);
}

void TfrmBackup::browse()
{
    // The dialog does not ask about overwriting because startBackup() does, also for names typed
    // into the field; otherwise the user would be asked twice. Cancelling returns an empty string
    // and leaves the field alone.
    const QString chosen = QFileDialog::getSaveFileName(this, QStringLiteral("Backup file"), m_edFileName->text(),
                                                        QStringLiteral("Backups (*.zip);;All files (*)"), nullptr,
                                                        QFileDialog::DontConfirmOverwrite);
    if (!chosen.isEmpty())
        m_edFileName->setText(chosen);
}

// The Errors button is not in the list, since it has to stay usable as "Abort". When a run ends
// its text is left alone: onFinished() has already set it.
void TfrmBackup::setRunning(bool running)
{
    for (QWidget *w : std::initializer_list<QWidget *>{m_cbMails, m_cbSettings, m_cbExe, m_edFileName, m_btnBrowse,
                                                       m_btnOK, m_btnReturn})
        w->setEnabled(!running);
    // The loop has just enabled OK with the rest; with no box ticked it must go off again.
    if (!running)
        m_btnOK->setEnabled(selection() != 0);
    if (running) {
        m_btnErrors->setText(QStringLiteral("Abort"));
        m_btnErrors->show();
    }
}

void TfrmBackup::startBackup()
{
    if (selection() == 0 || m_task)
        return;
    // Makes a relative name absolute, so the checks, the question and the task all mean the same
    // file.
    const QString target = QFileInfo(m_edFileName->text()).absoluteFilePath();
    // The second test catches a path such as "/tmp/new/" whose folder does not exist: isDir() is
    // false there, but the file name is empty.
    if (QFileInfo(target).isDir() || QFileInfo(target).fileName().isEmpty()) {
        QMessageBox::warning(this, windowTitle(), QStringLiteral("Please enter the name of the backup file."));
        return;
    }
    if (QFileInfo::exists(target)
        && QMessageBox::question(this, windowTitle(), QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(target))
            != QMessageBox::Yes)
        return;
    m_lbErrors->clear();
    m_pbBackup->setValue(0);
    m_lblResult->setText(QStringLiteral("Preparing..."));
    // Takes the choices and paths now, on the window's thread, so the run does not depend on the
    // widgets.
    BackupRequest request;
    request.bits = selection();
    request.targetFile = target;
    request.profileFolder = m_settings.profileFolder;
    request.mailPath = m_settings.Database.MailPath;
    request.settingsPath = m_settings.Database.SettingsPath;
    request.programFolder = ProgramFolder();
    m_task = std::make_unique<BackupTask>(request);
    // Queued, so the slots run in the window's thread and may touch widgets. The connections are
    // made before start(), or a short run could end unheard.
    connect(m_task.get(), &BackupTask::progress, this, &TfrmBackup::onProgress, Qt::QueuedConnection);
    connect(m_task.get(), &BackupTask::finishedWith, this, &TfrmBackup::onFinished, Qt::QueuedConnection);
    connect(m_task.get(), &QThread::finished, this, &TfrmBackup::onTaskEnded, Qt::QueuedConnection);
    setRunning(true);
    m_task->start();
}

// 30 MB of 120 MB gives 30 * 100 / 120 = 25 percent, multiplied first because integer division
// would give 0. A total of 0 shows 100 and avoids dividing by zero.
void TfrmBackup::onProgress(qint64 done, qint64 total)
{
    m_pbBackup->setValue(total > 0 ? int(done * 100 / total) : 100);
    m_lblResult->setText(QStringLiteral("Compressed %1 of %2...").arg(FormatSize(done), FormatSize(total)));
}

// The result shows as soon as the backup has ended; the controls come back when its thread
// has also put away the links it read from.
void TfrmBackup::onFinished(bool done, bool aborted, const QString &error)
{
    // A run stopped by closing the window reports after it is gone.
    if (!m_task)
        return;
    if (done) {
        m_pbBackup->setValue(100);
        m_lblResult->setText(QStringLiteral("DONE"));
    } else {
        // A failure shows this text too; its reason goes into the error list below.
        m_lblResult->setText(QStringLiteral("Backup was aborted"));
    }
    if (!error.isEmpty()) {
        m_lbErrors->addItem(error);
        // The new text also changes what a click does: from here on it opens the list, even while
        // the thread is still clearing up.
        m_btnErrors->setText(QStringLiteral("Errors >> "));
    } else if (aborted || done) {
        m_btnErrors->hide();
    }
    // The click on "Abort" had disabled the button.
    m_btnErrors->setEnabled(true);
}

// Finds m_task null if reject() has already put the task away.
void TfrmBackup::onTaskEnded()
{
    if (!m_task)
        return;
    // finished() is emitted from the thread just before it ends, and destroying a QThread that
    // still runs is fatal, so wait first.
    m_task->wait();
    m_task.reset();
    setRunning(false);
}

void TfrmBackup::errorsClicked()
{
    if (m_task && m_btnErrors->text() == QLatin1String("Abort")) {
        // One click is enough; the button stays off until onFinished() reports.
        m_btnErrors->setEnabled(false);
        m_task->abort();
        return;
    }
    m_lbErrors->show();
}

// Reached from the Return button, and from Esc or the window's close button even while Return is
// disabled. wait() blocks the window until the thread has ended. Resetting m_task then makes
// signals still in the queue harmless to onFinished() and onTaskEnded().
void TfrmBackup::reject()
{
    // Closing while a backup runs stops it first; its file is then not left behind.
    if (m_task) {
        m_task->abort();
        m_task->wait();
        m_task.reset();
    }
    QDialog::reject();
}
