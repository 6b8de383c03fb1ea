#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class TDM1;
class TfrmFolders;
class TfrmMailFolder2;
class TfrmMain;
struct Settings;
class TRulesExec;
struct RuleSendContext;

// The windows for reading mail and how the program reaches them: the one folder tree
// window, and one mail folder window per folder.
class ReadingWindows : public QObject
{
    Q_OBJECT
public:
    ReadingWindows(TfrmMain &frmMain, TDM1 &dm, const Settings &settings);

    // Brings the folder tree window to the front, making it first when there is none.
    TfrmFolders *ShowFoldersWindow();
    // The folder's window brought to the front, or a new one; nullptr (after saying why)
    // when the folder cannot be opened.
    TfrmMailFolder2 *OpenFolderWindow(int folderId);
    // The rule engine the folder windows' "Execute rules" runs, for the windows opened from now on.
    void setRules(std::shared_ptr<TRulesExec> rules, std::function<RuleSendContext()> sendContext);

private:
    void placeBesideFolderTree(QWidget *window) const;
    void closeWindowsOfGoneFolders();
    void TransferFinished(int newMessages);

    TfrmMain &m_frmMain;
    TDM1 &m_dm;
    const Settings &m_settings;
    QPointer<TfrmFolders> m_folders;
    QHash<int, QPointer<TfrmMailFolder2>> m_folderWindows;
    std::shared_ptr<TRulesExec> m_rules;
    std::function<RuleSendContext()> m_sendContext;
};

// Sets the main window's "Show folders" and opens the Inbox after a run that brought
// mail, as the settings ask. The windows live as long as the main window.
ReadingWindows *installReadingWindows(TfrmMain &frmMain, TDM1 &dm, const Settings &settings);
