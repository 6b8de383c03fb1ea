#include "store/FolderTree.h"

#include "store/FolderPath.h"
#include "store/MailFolders.h"

FolderTreeNode FillFolderTree(const TMailFolders &folders, FolderCheckKind checkKind)
{
    FolderTreeNode root;
    root.caption = QStringLiteral("Korvo Mail");
    root.typeCode = FolderTypeRoot;
    for (int i = 0; i < folders.count(); ++i) {
        const TMailFolderData &folder = folders.at(i);
        if (!folder.Path.endsWith('\\'))
            continue;
        FolderTreeNode *node = &root;
        const QStringList levels = folderPathLevels(folder.Path);
        for (const QString &level : levels) {
            // Only the last child is reused: the list is in path order, so a level's
            // sub folders follow it directly.
            if (node->children.empty() || node->children.back().caption != level) {
                FolderTreeNode child;
                child.caption = level;
                child.checkable = checkKind == FolderCheckKind::CheckBox;
                node->children.push_back(std::move(child));
            }
            node = &node->children.back();
        }
        node->folderId = folder.Id;
        node->typeCode = TMailFolders::typeCodeOfPath(node->caption + '\\');
    }
    return root;
}
