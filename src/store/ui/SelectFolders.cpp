#include "store/ui/SelectFolders.h"

#include "store/DM.h"
#include "store/ui/FolderItems.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

TfrmSelectFolders::TfrmSelectFolders(const TDM1 &dm, int presetFolderId, QWidget *parent)
    : QDialog(parent), m_model(new QStandardItemModel(this)), m_tree(new QTreeView(this))
{
    setObjectName(QStringLiteral("frmSelectFolders"));
    setWindowTitle(QStringLiteral("Select folder"));
    FolderItems::Fill(*m_model, dm.FillFolderTree(FolderCheckKind::None));
    m_tree->setObjectName(QStringLiteral("vstFolders"));
    m_tree->setAccessibleName(QStringLiteral("Folders"));
    m_tree->setModel(m_model);
    m_tree->header()->hide();
    m_tree->expandAll();
    if (QStandardItem *preset = FolderItems::Find(*m_model, presetFolderId))
        m_tree->setCurrentIndex(preset->index());
    connect(m_tree, &QTreeView::doubleClicked, this, &QDialog::accept);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_tree);
    layout->addWidget(buttons);
    setMinimumSize(260, 320);
}

int TfrmSelectFolders::chosenFolder() const
{
    const QModelIndex current = m_tree->currentIndex();
    if (!current.isValid())
        return -1;
    const int folderId = current.data(FolderItems::FolderIdRole).toInt();
    return folderId < 0 ? RootFolderId : folderId;
}

bool TfrmSelectFolders::SelectOne(const TDM1 &dm, int presetFolderId, QWidget *parent, int *folderId)
{
    TfrmSelectFolders dialog(dm, presetFolderId, parent);
    if (dialog.exec() != QDialog::Accepted || dialog.chosenFolder() < 0)
        return false;
    *folderId = dialog.chosenFolder();
    return true;
}
