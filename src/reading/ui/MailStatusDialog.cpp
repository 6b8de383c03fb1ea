/*
 * Lets the user set or clear status bits on a group of messages. The constructor reads the current
 * statuses, from which m_choice proposes the state of each box. Clicks are recorded in m_choice
 * alone, and the store is not touched until OK, which turns the changes into one mask to set and
 * one to clear and applies both message by message.
 */
#include "reading/ui/MailStatusDialog.h"

#include "shell/KorvoError.h"
#include "shell/ui/ShowHelp.h"
#include "store/DM.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace {

// The status of each message that is still there.
QList<int> statusesOf(const TDM1 &dm, const QList<qint64> &ids)
{
    QList<int> statuses;
    for (const qint64 id : ids) {
        try {
            statuses << dm.StatusOfRecord(id);
        } catch (const KorvoError &) {
            // Gone meanwhile: it has no say in what the boxes propose.
        }
    }
    return statuses;
}

} // namespace

TfrmMailStatus::TfrmMailStatus(TDM1 &dm, const QList<qint64> &messageIds, QWidget *parent)
    : QDialog(parent), m_dm(dm), m_ids(messageIds), m_choice(statusesOf(dm, messageIds))
{
    setObjectName(QStringLiteral("frmMailStatus"));
    setWindowTitle(QStringLiteral("Mail status"));
    auto *grid = new QGridLayout;
    int index = 0;
    for (const MailStatusChoice::Box &entry : MailStatusChoice::kBoxes) {
        auto *box = new QCheckBox(QLatin1String(entry.caption), this);
        box->setObjectName(QStringLiteral("cb") + QLatin1String(entry.caption));
        box->setChecked(m_choice.isChecked(entry.bit));
        // clicked fires for the user's action but not for setChecked, so the proposed state is not
        // recorded as a change.
        connect(box, &QCheckBox::clicked, this, [this, box, bit = entry.bit] { boxClicked(box, bit); });
        // Fills the grid down its columns, four boxes to each: index 5 goes to row 1, column 1.
        grid->addWidget(box, index % 4, index / 4);
        ++index;
    }
    auto *note = new QLabel(QStringLiteral("Only changed (clicked) status will be set."), this);
    note->setObjectName(QStringLiteral("lblNote"));
    note->setWordWrap(true);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btnOK"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("btnCancel"));
    buttons->button(QDialogButtonBox::Help)->setObjectName(QStringLiteral("btnHelp"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::helpRequested, this, [] { showHelpTopic(QStringLiteral("MailStatus")); });

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(note);
    layout->addStretch();
    layout->addWidget(buttons);
    setMinimumWidth(280);
}

bool TfrmMailStatus::run(TDM1 &dm, const QList<qint64> &messageIds, QWidget *parent)
{
    // With no messages there is nothing to ask, and the result is the same as for Cancel.
    if (messageIds.isEmpty())
        return false;
    TfrmMailStatus dialog(dm, messageIds, parent);
    return dialog.exec() == QDialog::Accepted;
}

void TfrmMailStatus::boxClicked(QCheckBox *box, int bit)
{
    m_choice.setChecked(bit, box->isChecked());
    // Bold marks the boxes that were clicked, as the note below them refers to. A second click
    // does not take it back.
    QFont font = box->font();
    font.setBold(true);
    box->setFont(font);
}

// Writes before the base class closes the dialog, so the progress window and the error box still
// have a visible parent.
void TfrmMailStatus::accept()
{
    if (m_choice.hasChanges())
        applyChanges();
    QDialog::accept();
}

void TfrmMailStatus::applyChanges()
{
    const int set = m_choice.bitsToSet();
    const int clear = m_choice.bitsToClear();
    std::unique_ptr<QProgressDialog> progress;
    if (m_ids.size() >= kProgressFrom) {
        progress = std::make_unique<QProgressDialog>(QStringLiteral("Updating status..."), QStringLiteral("Cancel"), 0,
                                                     int(m_ids.size()), this);
        progress->setObjectName(QStringLiteral("frmProgress"));
        progress->setWindowModality(Qt::WindowModal);
        progress->setMinimumDuration(0);
    }
    QString error;
    for (qsizetype i = 0; i < m_ids.size(); ++i) {
        if (progress) {
            // For a window-modal progress dialog setValue also processes events, which is how a
            // click on Cancel is noticed. Messages handled before the cancel keep their new
            // status.
            progress->setValue(int(i));
            if (progress->wasCanceled())
                break;
        }
        const qint64 id = m_ids.at(i);
        if (!m_dm.LocateMessage(id))
            continue;
        try {
            // An empty mask is skipped. When setting throws, clearing is not tried for this
            // message, and the loop goes on with the next.
            if (set)
                m_dm.SetStatusBits(id, set);
            if (clear)
                m_dm.ClearStatusBits(id, clear);
        } catch (const KorvoError &e) {
            if (error.isEmpty())
                error = e.message();
        }
    }
    // Takes the progress window away before the error box opens, so the two do not stand on top of
    // each other.
    progress.reset();
    if (!error.isEmpty())
        QMessageBox::critical(this, windowTitle(), error);
}
