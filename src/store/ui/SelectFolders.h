#pragma once

#include <QDialog>
#include <QList>

class QStandardItemModel;
class QTreeView;
class TDM1;

// TfrmSelectFolders, the folder tree with the top node "Korvo Mail" standing for the top
// level. In its one-folder form ("Select folder") the focused node is the answer; in its
// several-folders form ("Select folders") the nodes have check boxes, "Clear" unchecks
// them all, and the checked folders are the answer.
class TfrmSelectFolders : public QDialog
{
    Q_OBJECT
public:
    // One folder, the preset one focused.
    TfrmSelectFolders(const TDM1 &dm, int presetFolderId, QWidget *parent = nullptr);
    // Several folders, the preset ones checked.
    TfrmSelectFolders(const TDM1 &dm, const QList<int> &checkedFolderIds, QWidget *parent = nullptr);

    // The folder of the focused node; RootFolderId for the top node (or a node without a
    // folder); -1 when no node is focused.
    int chosenFolder() const;
    // The checked folders in tree order.
    QList<int> checkedFolders() const;

    // Asks for one folder; false on Cancel or with no node focused.
    static bool selectOne(const TDM1 &dm, int presetFolderId, QWidget *parent, int *folderId);
    // Asks for several folders, starting with `folderIds` checked; on OK they are replaced
    // by the checked ones. False on Cancel. An empty caption keeps "Select folders".
    static bool selectSeveral(const TDM1 &dm, QList<int> *folderIds, QWidget *parent,
                              const QString &caption = QString());

private:
    TfrmSelectFolders(const TDM1 &dm, bool several, QWidget *parent);
    void btnClearClick();

    QStandardItemModel *m_model;
    QTreeView *m_tree;
};
