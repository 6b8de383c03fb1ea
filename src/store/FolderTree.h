#pragma once

#include <QString>

#include <vector>

class TMailFolders;

// One node of a folder tree as the windows show it: plain data, no widgets.
struct FolderTreeNode
{
    QString caption;            // one path level; "Korvo Mail" for the root
    int folderId = -1;          // -1 for the root and for levels that have no folder row
    int typeCode = 0;           // 0 root / no folder, 3 other folder, 2-8 required folders
    bool checkable = false;
    std::vector<FolderTreeNode> children;
};

enum class FolderCheckKind { None, CheckBox };

// The tree of the folder list: a root "Korvo Mail" with one node per path level.
FolderTreeNode FillFolderTree(const TMailFolders &folders, FolderCheckKind checkKind);
