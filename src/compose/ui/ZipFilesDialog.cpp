#include "compose/ui/ZipFilesDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

TfrmZipFiles::TfrmZipFiles(const ZipQuestion &question, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TfrmZipFiles"));
    setWindowTitle(QStringLiteral("Zip files"));
    auto *text = new QLabel(QStringLiteral("Do you want to compress the file(s) into a ZIP archive?"), this);
    text->setWordWrap(true);
    auto *nameLabel = new QLabel(QStringLiteral("ZIP archive &name"), this);
    cbZipName = new QComboBox(this);
    cbZipName->setObjectName(QStringLiteral("cbZipName"));
    cbZipName->setEditable(true);
    cbZipName->setInsertPolicy(QComboBox::NoInsert);
    cbZipName->addItems(question.existingZips);
    cbZipName->setCurrentIndex(-1);
    cbZipName->setEditText(question.presetName);
    cbZipName->setAccessibleName(QStringLiteral("ZIP archive name"));
    cbZipName->setMinimumContentsLength(30);
    nameLabel->setBuddy(cbZipName);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Yes | QDialogButtonBox::No | QDialogButtonBox::Cancel, this);
    connect(buttons->button(QDialogButtonBox::Yes), &QPushButton::clicked, this,
            [this] { Answer(ZipAnswer::Button::Yes); });
    connect(buttons->button(QDialogButtonBox::No), &QPushButton::clicked, this,
            [this] { Answer(ZipAnswer::Button::No); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addWidget(nameLabel);
    layout->addWidget(cbZipName);
    layout->addWidget(buttons);
    cbZipName->setFocus();
}

void TfrmZipFiles::Answer(ZipAnswer::Button button)
{
    const QString name = cbZipName->currentText().trimmed();
    if (button == ZipAnswer::Button::Yes && name.isEmpty()) {
        QMessageBox::critical(this, windowTitle(), QStringLiteral("Filename is missing"));
        cbZipName->setFocus();
        return;
    }
    m_answer = ZipAnswer{button, name};
    accept();
}

ZipAnswer TfrmZipFiles::Ask(const ZipQuestion &question, QWidget *parent)
{
    TfrmZipFiles dialog(question, parent);
    // Escape and the window's close button cancel, as the Cancel button does.
    return dialog.exec() == QDialog::Accepted ? dialog.answer() : ZipAnswer{};
}
