/*
 * Asks whether a received file is to be opened or saved, and reports the answer as a Choice. The
 * static ask() builds the dialog, runs it modally and reads choice() once it closes. The virus
 * flag only steers the defaults: it selects and focuses the save button and shows the warning, yet
 * leaves opening available.
 */
#include "reading/ui/OpenFileDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

// Both radio buttons share this dialog as parent, which makes them exclusive by Qt's default:
// checking one unchecks the other, so exactly one is set from here on.
TfrmOpenFile::TfrmOpenFile(bool virus, QWidget *parent)
    : QDialog(parent), m_open(new QRadioButton(QStringLiteral("&Open it"), this)),
      m_save(new QRadioButton(QStringLiteral("&Save it to disk"), this))
{
    setObjectName(QStringLiteral("frmOpenFile"));
    setWindowTitle(QStringLiteral("Open file"));
    m_open->setObjectName(QStringLiteral("rbOpen"));
    m_save->setObjectName(QStringLiteral("rbSave"));
    (virus ? m_save : m_open)->setChecked(true);

    auto *question = new QLabel(QStringLiteral("What do you want to do?"), this);
    question->setObjectName(QStringLiteral("lblQuestion"));
    auto *note = new QLabel(QStringLiteral("Note that file sent to you over the internet might "
                                           "contain viruses. This is especially true to executable "
                                           "files and files relying on Microsoft scripting technologies."),
                            this);
    note->setObjectName(QStringLiteral("lblNote"));
    note->setWordWrap(true);
    auto *warning = new QLabel(QStringLiteral("Warnig! This mail may contain virus!"), this);
    warning->setObjectName(QStringLiteral("lblVirus"));
    QFont bold = warning->font();
    bold.setBold(true);
    warning->setFont(bold);
    warning->setStyleSheet(QStringLiteral("color: #c00000"));
    // Hidden explicitly, the label stays hidden when the dialog is shown, and the layout gives it
    // no space.
    warning->setVisible(virus);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btnOK"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("btnCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(question);
    layout->addWidget(m_open);
    layout->addWidget(m_save);
    layout->addSpacing(6);
    layout->addWidget(note);
    layout->addWidget(warning);
    layout->addStretch();
    layout->addWidget(buttons);
    setMinimumWidth(360);
    (virus ? m_save : m_open)->setFocus();
}

TfrmOpenFile::Choice TfrmOpenFile::ask(bool virus, QWidget *parent)
{
    TfrmOpenFile dialog(virus, parent);
    // Escape and the window's close button also end as Rejected, so they count as Cancel.
    if (dialog.exec() != QDialog::Accepted)
        return Choice::Cancelled;
    return dialog.choice();
}

// Until the dialog is accepted, result() is Rejected, so an early call yields Cancelled rather
// than the preselected button.
TfrmOpenFile::Choice TfrmOpenFile::choice() const
{
    if (result() != QDialog::Accepted)
        return Choice::Cancelled;
    return m_save->isChecked() ? Choice::Save : Choice::Open;
}
