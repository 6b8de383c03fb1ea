#pragma once

#include <QList>
#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class TDM1;
class FindRun;
class MailIndexer;
struct FindCriteria;
struct FindRunResult;
struct Settings;

// TfrmFind, "Find mail": the conditions of a search over the stored mail, run on a worker
// of its own with progress and Cancel; the hits go to "Search result", which opens when
// the search found anything. Not modal; any number can be open; frees itself when closed.
class TfrmFind : public QWidget
{
    Q_OBJECT
public:
    using OpenFolder = std::function<void(int folderId)>;

    // The indexer may be null (every body is then read from its file).
    TfrmFind(TDM1 &dm, const Settings &settings, MailIndexer *indexer, OpenFolder openFolder,
             QWidget *parent = nullptr);
    ~TfrmFind() override;

    // The conditions as the controls hold them.
    FindCriteria criteria() const;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void btnFindClick();
    void btnCancelClick();
    void btnBrowseClick();
    void btnHelpClick();
    void cbSizeChange();
    void searchFinished(const FindRunResult &result);
    void setSearching(bool searching);
    void ShowFolders();

    TDM1 &m_dm;
    const Settings &m_settings;
    MailIndexer *m_indexer;
    OpenFolder m_openFolder;
    FindRun *m_run;
    QList<int> m_folderIds;

    QLineEdit *m_edFolder;
    QPushButton *m_btnBrowse;
    QLineEdit *m_edFrom;
    QLineEdit *m_edTo;
    QLineEdit *m_edSubject;
    QLineEdit *m_edMessage;
    QDateEdit *m_deDate;
    QComboBox *m_cbSize;
    QSpinBox *m_seSize1;
    QSpinBox *m_seSize2;
    QCheckBox *m_cbReplyChar;
    QCheckBox *m_cbUnread;
    QCheckBox *m_cbAttachment;
    QCheckBox *m_cbFastSearch;
    QProgressBar *m_progress;
    QLabel *m_lblResult;
    QPushButton *m_btnFind;
    QPushButton *m_btnCancel;
    QPushButton *m_btnClose;
    QPushButton *m_btnHelp;
};
