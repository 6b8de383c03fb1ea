#pragma once

#include <QTreeView>
#include <QWidget>

class QAction;
class QCheckBox;
class QMimeData;
class QSplitter;
class QStandardItem;
class QStandardItemModel;
class TDM1;
class TfrmFolders;

// The folder tree of TfrmFolders: messages dragged from a folder window's list drop onto
// a folder here.
class FolderTreeView : public QTreeView
{
    Q_OBJECT
public:
    FolderTreeView(TfrmFolders &owner, QWidget *parent);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    int dropTarget(const QMimeData *data, const QPoint &position) const;

    TfrmFolders &m_owner;
};

// TfrmFolders, "Folders": the mail folders as a tree with their unread counts. Opens a
// folder's window, creates, renames, moves and deletes folders, resets unread counts, and
// moves messages dropped on a folder.
class TfrmFolders : public QWidget
{
    Q_OBJECT
public:
    explicit TfrmFolders(TDM1 &dm, QWidget *parent = nullptr);
    ~TfrmFolders() override;

    // Puts the contacts panel below the tree, with the "Contacts" box that shows or collapses
    // it. Its height and whether it shows are kept in the profile's window-state file.
    void setContactsPanel(QWidget *panel, const QString &profileFolder);

    // Repaints the tree from the folder list, keeping what was expanded and focused.
    void RefreshFoldersWindow();
    // Whether messages of this drag may land on the folder, and moving them there.
    bool canDropMessages(const QMimeData *data, int folderId) const;
    void dropMessages(const QMimeData *data, int folderId);

signals:
    void openFolderRequested(int folderId);

private:
    QAction *NewAction(const char *name, const QString &caption, void (TfrmFolders::*handler)());
    QStandardItem *focusedItem() const;
    int focusedFolder() const;
    void updateActions();
    void updateUnread(int folderId, int unread);
    void selectFolder(int folderId);
    // The name the user typed, or an empty string after telling why it cannot be one.
    QString checkedName(const QString &name);
    void Error(const QString &text);

    void acOpenExecute();
    void acNewExecute();
    void acDeleteExecute();
    void acRenameExecute();
    void acMoveExecute();
    void acTestExecute();
    void showContactsPanel(bool shown);

    TDM1 &m_dm;
    QStandardItemModel *m_model;
    FolderTreeView *m_tree;
    QSplitter *m_splitter = nullptr;
    QWidget *m_contactsPanel = nullptr;
    QCheckBox *cbShowContacts = nullptr;
    QString m_profileFolder;
    int m_panelContactsHeight = 230;
};
