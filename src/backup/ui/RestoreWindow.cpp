/*
 * Drives a restore from the choice of file to the result text, with the reading and writing done
 * on a worker thread. Each edit of either field re-reads the chosen backup and decides whether
 * "Restore" is enabled. A click then refuses folders that overlap the running profile, asks before
 * files are replaced, and starts the worker, which verifies the whole backup before it extracts.
 * Worker and dialog share the abort flag, and the outcome comes back through the future watcher.
 * The worker uses the dialog's members, so the dialog waits for it before it closes or is
 * destroyed.
 */
#include "backup/ui/RestoreWindow.h"

#include "backup/BackupReader.h"
#include "backup/BackupSelection.h"
#include "shell/Diverse.h"
#include "shell/KorvoError.h"
#include "shell/SysVar.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace {

// Bits other than these three add nothing to the text, and 0 gives an empty string. Mails and
// Executables together give "e-mails; Korvo Mail executables"; the separator is a semicolon
// because the settings text has commas of its own.
QString partsOf(int bits)
{
    QStringList parts;
    if (bits & BackupBits::Mails)
        parts << QStringLiteral("e-mails");
    if (bits & BackupBits::Settings)
        parts << QStringLiteral("accounts, contacts, rules and other settings");
    if (bits & BackupBits::Executables)
        parts << QStringLiteral("Korvo Mail executables");
    return parts.join(QStringLiteral("; "));
}

// The test works both ways: it is also true when `outer` lies inside `folder`, since restoring
// into a parent folder could reach the files below it.
bool isSameOrInside(const QString &folder, const QString &outer)
{
    // The added slash makes the prefix test stop at whole folder names: "/data/mail2/" does not
    // start with "/data/mail/", while "/data/mail/old/" does. Both paths are made absolute and
    // cleaned first, so "x/../mail" and "mail" compare equal.
    const QString a = QDir::cleanPath(QFileInfo(folder).absoluteFilePath()) + QLatin1Char('/');
    const QString b = QDir::cleanPath(QFileInfo(outer).absoluteFilePath()) + QLatin1Char('/');
    return a.startsWith(b) || b.startsWith(a);
}

} // namespace

TfrmRestore::TfrmRestore(const Settings &settings, QWidget *parent) : QDialog(parent), m_settings(settings)
{
    setObjectName(QStringLiteral("frmRestore"));
    setWindowTitle(QStringLiteral("Restore backup"));

    m_edArchive = new QLineEdit(this);
    m_edArchive->setObjectName(QStringLiteral("edArchive"));
    m_edArchive->setMinimumWidth(360);
    auto *browseArchive = new QPushButton(QStringLiteral("..."), this);
    browseArchive->setObjectName(QStringLiteral("btnBrowseArchive"));
    browseArchive->setAccessibleName(QStringLiteral("Browse for the backup file"));
    auto *archiveRow = new QHBoxLayout;
    archiveRow->addWidget(m_edArchive, 1);
    archiveRow->addWidget(browseArchive);

    m_edFolder = new QLineEdit(this);
    m_edFolder->setObjectName(QStringLiteral("edFolder"));
    auto *browseFolder = new QPushButton(QStringLiteral("..."), this);
    browseFolder->setObjectName(QStringLiteral("btnBrowseFolder"));
    browseFolder->setAccessibleName(QStringLiteral("Browse for the folder"));
    auto *folderRow = new QHBoxLayout;
    folderRow->addWidget(m_edFolder, 1);
    folderRow->addWidget(browseFolder);

    auto *form = new QFormLayout;
    auto *archiveLabel = new QLabel(QStringLiteral("&Backup file"), this);
    archiveLabel->setBuddy(m_edArchive);
    form->addRow(archiveLabel, archiveRow);
    auto *folderLabel = new QLabel(QStringLiteral("Restore &into folder"), this);
    folderLabel->setBuddy(m_edFolder);
    form->addRow(folderLabel, folderRow);

    m_lblSummary = new QLabel(this);
    m_lblSummary->setObjectName(QStringLiteral("lblSummary"));
    // The summary can carry a note taken from the backup's manifest; as plain text, markup in it
    // is shown and not interpreted.
    m_lblSummary->setTextFormat(Qt::PlainText);
    m_lblSummary->setWordWrap(true);
    m_pbRestore = new QProgressBar(this);
    m_pbRestore->setObjectName(QStringLiteral("pbRestore"));
    m_pbRestore->setRange(0, 100);
    m_pbRestore->setValue(0);
    m_lblResult = new QLabel(this);
    m_lblResult->setObjectName(QStringLiteral("lblResult"));
    m_lblResult->setTextFormat(Qt::PlainText);
    m_lblResult->setWordWrap(true);

    m_btnOK = new QPushButton(QStringLiteral("Restore"), this);
    m_btnOK->setObjectName(QStringLiteral("btnOK"));
    m_btnOK->setDefault(true);
    m_btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_btnCancel->setObjectName(QStringLiteral("btnCancel"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_btnOK);
    buttons->addWidget(m_btnCancel);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_lblSummary);
    layout->addWidget(m_pbRestore);
    layout->addWidget(m_lblResult);
    layout->addStretch();
    layout->addLayout(buttons);

    connect(browseArchive, &QPushButton::clicked, this, &TfrmRestore::browseArchive);
    connect(browseFolder, &QPushButton::clicked, this, &TfrmRestore::browseFolder);
    // Both fields lead to the same check, because "Restore" depends on the two together.
    connect(m_edArchive, &QLineEdit::textChanged, this, &TfrmRestore::archiveChanged);
    connect(m_edFolder, &QLineEdit::textChanged, this, &TfrmRestore::archiveChanged);
    connect(m_btnOK, &QPushButton::clicked, this, &TfrmRestore::startRestore);
    connect(m_btnCancel, &QPushButton::clicked, this, &TfrmRestore::reject);
    // Connected before the first setFuture, so the end of a run cannot be missed.
    connect(&m_watcher, &QFutureWatcher<RestoreOutcome>::finished, this, &TfrmRestore::onFinished);
    // Sets the first hint and disables "Restore"; it needs the widgets created above.
    archiveChanged();
}

TfrmRestore::~TfrmRestore()
{
    // The worker reads m_abort through `this`, so the members must outlive it. The flag is set
    // first to keep the wait short.
    m_abort = true;
    m_watcher.waitForFinished();
}

void TfrmRestore::browseArchive()
{
    const QString chosen = QFileDialog::getOpenFileName(this, QStringLiteral("Backup file"), m_edArchive->text(),
                                                        QStringLiteral("Backups (*.zip);;All files (*)"));
    if (!chosen.isEmpty())
        m_edArchive->setText(chosen);
}

void TfrmRestore::browseFolder()
{
    const QString chosen = QFileDialog::getExistingDirectory(this, QStringLiteral("Restore into folder"), m_edFolder->text());
    if (!chosen.isEmpty())
        m_edFolder->setText(chosen);
}

bool TfrmRestore::isRunningProfile(const QString &folder) const
{
    // A path that is not set is skipped, so it takes no part in the comparison.
    for (const QString &inUse : {m_settings.profileFolder, m_settings.Database.MailPath, m_settings.Database.SettingsPath})
        if (!inUse.isEmpty() && isSameOrInside(folder, inUse))
            return true;
    return false;
}

// What the chosen file holds, read from its list of contents alone.
void TfrmRestore::archiveChanged()
{
    // Disabled first, so that each early return below leaves it disabled; only a backup that
    // opened without an error reaches the last line.
    m_btnOK->setEnabled(false);
    const QString archive = m_edArchive->text();
    if (archive.isEmpty() || !QFileInfo(archive).isFile()) {
        m_lblSummary->setText(QStringLiteral("Choose a backup file and a new folder to restore it into."));
        return;
    }
    try {
        BackupReader reader;
        reader.open(archive);
        const BackupManifest &m = reader.manifest();
        qint64 files = 0;
        // Folder entries are left out, so the count shown is of files alone.
        for (const BackupManifest::Entry &e : m.entries)
            files += e.isFolder() ? 0 : 1;
        // The two-argument arg fills %1 and %2 together, and the second call fills %3. The
        // manifest's ISO time is converted to local time: 10:00 UTC is shown as 12:00 where the
        // clock is two hours ahead.
        QString summary = QStringLiteral("Made %1, holds %2 (%3 files).")
                              .arg(QDateTime::fromString(m.created, Qt::ISODate).toLocalTime().toString(QStringLiteral("yyyy-MM-dd hh:mm")),
                                   partsOf(m.bits))
                              .arg(files);
        if (!m.passwordNote.isEmpty())
            summary += QLatin1Char('\n') + m.passwordNote;
        m_lblSummary->setText(summary);
    } catch (const KorvoError &e) {
        m_lblSummary->setText(e.message());
        return;
    }
    // The fields stay editable during a run, so the watcher is asked too; otherwise an edit would
    // enable a second start while the worker is busy.
    m_btnOK->setEnabled(!m_edFolder->text().trimmed().isEmpty() && !m_watcher.isRunning());
}

void TfrmRestore::startRestore()
{
    const QString archive = m_edArchive->text();
    // Trimmed as in archiveChanged, and a relative name is resolved against the current directory,
    // so the checks, the question and the worker all use one absolute path.
    const QString folder = QFileInfo(m_edFolder->text().trimmed()).absoluteFilePath();
    if (isRunningProfile(folder)) {
        QMessageBox::warning(this, windowTitle(),
                             QStringLiteral("Korvo Mail is using this folder. Choose a new folder, or close Korvo Mail "
                                            "and restore with:\nkorvomail --restore \"%1\"").arg(archive));
        return;
    }
    RestoreTarget target;
    target.folder = folder;
    try {
        // This reader serves only the questions and is gone before the worker starts, which opens
        // the archive again for itself.
        BackupReader reader;
        reader.open(archive);
        const QStringList existing = reader.existingFiles(target);
        const SetAside setAside = reader.setAside(target);
        // The question also appears when no file would be replaced but something would be set
        // aside; the text then starts with "0 files" and names no example.
        if (!existing.isEmpty() || !setAside.isEmpty()) {
            QString question = QStringLiteral("%1 files in %2 would be replaced").arg(existing.size()).arg(folder);
            if (!existing.isEmpty())
                question += QStringLiteral(", among them %1").arg(existing.first());
            question += QStringLiteral(".\n");
            if (!setAside.isEmpty())
                question += setAside.sentence(false) + QStringLiteral(".\n");
            QMessageBox ask(QMessageBox::Question, windowTitle(), question + QStringLiteral("Do you want to replace them?"),
                            QMessageBox::Yes | QMessageBox::No, this);
            ask.setObjectName(QStringLiteral("msgReplaceFiles"));
            // Enter chooses No, and whatever answer is not Yes leaves without starting a run.
            ask.setDefaultButton(QMessageBox::No);
            if (ask.exec() != QMessageBox::Yes)
                return;
        }
    } catch (const KorvoError &e) {
        QMessageBox::warning(this, windowTitle(), e.message());
        return;
    }
    // Cleared before the worker starts, since an earlier reject() leaves it set and the new run
    // would see an abort at once.
    m_abort = false;
    m_btnOK->setEnabled(false);
    m_lblResult->setText(QStringLiteral("Checking the backup..."));
    QPointer<TfrmRestore> self(this);
    // Called on the worker thread, while widgets may be touched only on the GUI thread, so each
    // report is queued to the dialog's event loop. The numbers are captured by value because the
    // call has returned by the time they are used.
    const auto progress = [self](qint64 done, qint64 total) {
        QMetaObject::invokeMethod(self, [self, done, total] {
            if (self)
                self->onProgress(done, total);
        }, Qt::QueuedConnection);
    };
    // Paths and target are captured by value, as startRestore returns while the worker still runs;
    // only m_abort is shared.
    m_watcher.setFuture(QtConcurrent::run([this, archive, target, progress]() -> RestoreOutcome {
        RestoreOutcome outcome;
        // Declared outside the try block so that setAsideDone() can still be asked after an
        // exception.
        BackupReader reader;
        try {
            reader.open(archive);
            // Verification finishes before extraction begins, so an abort or an error here comes
            // before extract has been called. Both steps report to the same bar, which therefore
            // fills once for each.
            if (!reader.verify(m_abort, progress))
                outcome.error = QStringLiteral("Restore was aborted; nothing was written.");
            else if (!reader.extract(target, m_abort, progress))
                outcome.error = QStringLiteral("Restore was aborted.");
        } catch (const KorvoError &e) {
            outcome.error = e.message();
        }
        // Filled in after an abort or an error as well, so the user learns what was moved even
        // when the restore did not finish.
        if (!reader.setAsideDone().isEmpty())
            outcome.setAside = reader.setAsideDone().sentence(true) + QLatin1Char('.');
        return outcome;
    }));
}

void TfrmRestore::onProgress(qint64 done, qint64 total)
{
    // Multiplied before dividing, because 1 / 3 in whole numbers would be 0 while 1 * 100 / 3
    // gives 33. A total of 0 has nothing to wait for and shows a full bar.
    m_pbRestore->setValue(total > 0 ? int(done * 100 / total) : 100);
}

void TfrmRestore::onFinished()
{
    const RestoreOutcome outcome = m_watcher.result();
    // After an error or an abort the bar stays where it stopped; success sets it to 100 even if
    // the last report fell short.
    m_pbRestore->setValue(outcome.error.isEmpty() ? 100 : m_pbRestore->value());
    QString result = outcome.error.isEmpty() ? QStringLiteral("DONE") : outcome.error;
    if (!outcome.setAside.isEmpty())
        result += QLatin1Char('\n') + outcome.setAside;
    m_lblResult->setText(result);
    // The run is over, so this can enable "Restore" again. It rewrites the summary but not the
    // result text set above.
    archiveChanged();
}

// Cancel during a run is also the abort: the window blocks until the worker has noticed the flag
// and returned, and closes after that.
void TfrmRestore::reject()
{
    m_abort = true;
    m_watcher.waitForFinished();
    QDialog::reject();
}
