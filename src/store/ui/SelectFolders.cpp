#include "store/ui/SelectFolders.h"

#include "store/DM.h"
#include "store/ui/FolderItems.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

#include <functional>

namespace {

// Every item of the model, parents before their children, in the order the tree shows them.
void forEachItem(const QStandardItemModel &model, const std::function<void(QStandardItem *)> &act)
{
    const std::function<void(QStandardItem *)> walk = [&](QStandardItem *item) {
        act(item);
        for (int row = 0; row < item->rowCount(); ++row)
            walk(item->child(row));
    };
    for (int row = 0; row < model.rowCount(); ++row)
        walk(model.item(row));
}

} // namespace

TfrmSelectFolders::TfrmSelectFolders(const TDM1 &dm, bool several, QWidget *parent)
    : QDialog(parent), m_model(new QStandardItemModel(this)), m_tree(new QTreeView(this))
{
    setObjectName(QStringLiteral("frmSelectFolders"));
    setWindowTitle(several ? QStringLiteral("Select folders") : QStringLiteral("Select folder"));
    FolderItems::Fill(*m_model, dm.FillFolderTree(several ? FolderCheckKind::CheckBox : FolderCheckKind::None));
    m_tree->setObjectName(QStringLiteral("vstFolders"));
    m_tree->setAccessibleName(QStringLiteral("Folders"));
    m_tree->setModel(m_model);
    m_tree->header()->hide();
    m_tree->expandAll();

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    if (several) {
        QPushButton *clear = buttons->addButton(QStringLiteral("C&lear"), QDialogButtonBox::ResetRole);
        clear->setObjectName(QStringLiteral("btnClear"));
        connect(clear, &QPushButton::clicked, this, &TfrmSelectFolders::btnClearClick);
    } else {
        connect(m_tree, &QTreeView::doubleClicked, this, &QDialog::accept);
    }
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btnOK"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("btnCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_tree);
    layout->addWidget(buttons);
    setMinimumSize(280, 340);
}

TfrmSelectFolders::TfrmSelectFolders(const TDM1 &dm, int presetFolderId, QWidget *parent)
    : TfrmSelectFolders(dm, false, parent)
{
    if (QStandardItem *preset = FolderItems::Find(*m_model, presetFolderId))
        m_tree->setCurrentIndex(preset->index());
}

TfrmSelectFolders::TfrmSelectFolders(const TDM1 &dm, const QList<int> &checkedFolderIds, QWidget *parent)
    : TfrmSelectFolders(dm, true, parent)
{
    for (const int id : checkedFolderIds)
        if (QStandardItem *item = FolderItems::Find(*m_model, id); item && item->isCheckable())
            item->setCheckState(Qt::Checked);
    m_tree->setCurrentIndex(m_model->index(0, 0));
}

void TfrmSelectFolders::btnClearClick()
{
    forEachItem(*m_model, [](QStandardItem *item) {
        if (item->isCheckable())
            item->setCheckState(Qt::Unchecked);
    });
}

int TfrmSelectFolders::chosenFolder() const
{
    const QModelIndex current = m_tree->currentIndex();
    if (!current.isValid())
        return -1;
    const int folderId = current.data(FolderItems::FolderIdRole).toInt();
    return folderId < 0 ? RootFolderId : folderId;
}

QList<int> TfrmSelectFolders::checkedFolders() const
{
    QList<int> ids;
    forEachItem(*m_model, [&ids](QStandardItem *item) {
        const int id = item->data(FolderItems::FolderIdRole).toInt();
        if (item->isCheckable() && item->checkState() == Qt::Checked && id >= 0)
            ids << id;
    });
    return ids;
}

bool TfrmSelectFolders::selectOne(const TDM1 &dm, int presetFolderId, QWidget *parent, int *folderId)
{
    TfrmSelectFolders dialog(dm, presetFolderId, parent);
    if (dialog.exec() != QDialog::Accepted || dialog.chosenFolder() < 0)
        return false;
    *folderId = dialog.chosenFolder();
    return true;
}

bool TfrmSelectFolders::selectSeveral(const TDM1 &dm, QList<int> *folderIds, QWidget *parent, const QString &caption)
{
    TfrmSelectFolders dialog(dm, *folderIds, parent);
    if (!caption.isEmpty())
        dialog.setWindowTitle(caption);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    *folderIds = dialog.checkedFolders();
    return true;
}
