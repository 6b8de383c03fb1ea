#pragma once

#include "store/FolderTree.h"

#include <QIcon>
#include <QString>

class QStandardItem;
class QStandardItemModel;

// The folder tree of the data module as items of a view: one item per node, carrying the
// node's folder ID, stored path and type code.
namespace FolderItems {

enum Role {
    FolderIdRole = Qt::UserRole + 1,   // int, -1 for the root and levels without a folder
    PathRole,                          // QString, "A\B\"; empty for the root
    TypeRole,                          // int, the type code of the node's icon
    UnreadRole,                        // int
};

// Replaces the model's rows with the tree's root and its nodes.
void Fill(QStandardItemModel &model, const FolderTreeNode &root);
// The item of a folder, or nullptr.
QStandardItem *Find(const QStandardItemModel &model, int folderId);
// The icon of a folder type code, from the desktop's theme with a fallback of our own.
QIcon Icon(int typeCode);

} // namespace FolderItems
