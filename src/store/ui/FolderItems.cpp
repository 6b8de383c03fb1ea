#include "store/ui/FolderItems.h"

#include "store/MailFolders.h"

#include <QApplication>
#include <QStandardItemModel>
#include <QStyle>

namespace {

QStandardItem *newFolderItem(const FolderTreeNode &node, const QString &parentPath, bool root)
{
    auto *item = new QStandardItem(FolderItems::Icon(node.typeCode), node.caption);
    item->setEditable(false);
    item->setDragEnabled(false);
    const QString path = root ? QString() : parentPath + node.caption + QLatin1Char('\\');
    item->setData(node.folderId, FolderItems::FolderIdRole);
    item->setData(path, FolderItems::PathRole);
    item->setData(node.typeCode, FolderItems::TypeRole);
    item->setData(0, FolderItems::UnreadRole);
    item->setToolTip(node.caption);
    // A level that has no folder row of its own has nothing to check.
    if (node.checkable && node.folderId >= 0) {
        item->setCheckable(true);
        item->setCheckState(Qt::Unchecked);
    }
    for (const FolderTreeNode &child : node.children)
        item->appendRow(newFolderItem(child, path, false));
    return item;
}

QStandardItem *findBelow(QStandardItem *item, int folderId)
{
    if (item->data(FolderItems::FolderIdRole).toInt() == folderId)
        return item;
    for (int row = 0; row < item->rowCount(); ++row)
        if (QStandardItem *found = findBelow(item->child(row), folderId))
            return found;
    return nullptr;
}

} // namespace

namespace FolderItems {

void Fill(QStandardItemModel &model, const FolderTreeNode &root)
{
    model.clear();
    model.appendRow(newFolderItem(root, QString(), true));
}

QStandardItem *Find(const QStandardItemModel &model, int folderId)
{
    if (folderId < 0)
        return nullptr;
    for (int row = 0; row < model.rowCount(); ++row)
        if (QStandardItem *found = findBelow(model.item(row), folderId))
            return found;
    return nullptr;
}

QIcon Icon(int typeCode)
{
    const auto themed = [](const char *name, QStyle::StandardPixmap fallback) {
        return QIcon::fromTheme(QLatin1String(name), QApplication::style()->standardIcon(fallback));
    };
    switch (typeCode) {
    case FolderTypeRoot: return themed("mail-folder-inbox", QStyle::SP_ComputerIcon);
    case 2: return themed("mail-folder-inbox", QStyle::SP_DirHomeIcon);
    case 4: return themed("mail-folder-outbox", QStyle::SP_ArrowUp);
    case 5: return themed("user-trash", QStyle::SP_TrashIcon);
    case 6: return themed("mail-folder-sent", QStyle::SP_DialogYesButton);
    case 7: return themed("system-search", QStyle::SP_FileDialogContentsView);
    case 8: return themed("mail-mark-junk", QStyle::SP_MessageBoxWarning);
    default: return themed("folder", QStyle::SP_DirIcon);
    }
}

} // namespace FolderItems
