#pragma once

#include <QDialog>

class QStandardItemModel;
class QTreeView;
class TDM1;

// TfrmSelectFolders in its one-folder form, "Select folder": the folder tree with the
// top node "Korvo Mail" standing for the top level.
class TfrmSelectFolders : public QDialog
{
    Q_OBJECT
public:
    TfrmSelectFolders(const TDM1 &dm, int presetFolderId, QWidget *parent = nullptr);

    // The folder of the focused node; RootFolderId for the top node (or a node without a
    // folder); -1 when no node is focused.
    int chosenFolder() const;

    // Asks for one folder; false on Cancel or with no node focused.
    static bool SelectOne(const TDM1 &dm, int presetFolderId, QWidget *parent, int *folderId);

private:
    QStandardItemModel *m_model;
    QTreeView *m_tree;
};
