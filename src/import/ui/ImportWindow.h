#pragma once

#include "import/ImportMail.h"

#include <QDialog>
#include <QListWidget>

#include <atomic>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QComboBox;
class QProgressDialog;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QThread;
class QTreeWidget;
class TDM1;
class TKorvoWizard;

// A list of files or folders that also takes them dropped from a file manager; Delete
// removes the selected entries.
class ImportFileList : public QListWidget
{
    Q_OBJECT
public:
    // `accepts` decides which paths may enter; the others are named in a message box.
    ImportFileList(std::function<bool(const QString &)> accepts, const QString &refusal, QWidget *parent = nullptr);
    void addPaths(const QStringList &paths);
    QStringList paths() const;

signals:
    void changed();

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    std::function<bool(const QString &)> m_accepts;
    QString m_refusal;
};

// The destination choice of a source: the same folder names as the source, or one folder
// typed or picked with the folder chooser.
class ImportDestination : public QWidget
{
    Q_OBJECT
public:
    ImportDestination(TDM1 &dm, const QString &prefix, bool offerSameNames, QWidget *parent = nullptr);
    bool sameNames() const;
    QString folderName() const;
    bool isComplete() const;

signals:
    void changed();

private:
    TDM1 &m_dm;
    QRadioButton *m_same = nullptr;
    QRadioButton *m_one = nullptr;
    QLineEdit *m_folder;
};

// TfrmImport: the import window. Its start page lists the sources; each source is a page
// wizard whose first page is the start page. The import itself runs on a worker thread
// (importMail) with a progress window whose Cancel stops it between two messages.
class TfrmImport : public QDialog
{
    Q_OBJECT
public:
    enum class Source { EmlFiles, Netscape, UnixMailboxes, OutlookExpress, Maildir,
                        VCardContacts, LdifContacts, EudoraContacts, DelimitedContacts };

    explicit TfrmImport(TDM1 &dm, QWidget *parent = nullptr);
    ~TfrmImport() override;

    // What the last import did (for the caller and tests).
    const ImportResult &lastResult() const { return m_result; }

protected:
    void reject() override;

private:
    struct Job
    {
        ImportKind kind;
        QStringList paths;      // one source, or the message files of one raw import
        QString folderName;
    };

    QWidget *startPage();
    QWidget *emlFilesPage();
    QWidget *emlDestinationPage();
    QWidget *mailboxPage();
    QWidget *oePathPage();
    QWidget *oeFoldersPage();
    QWidget *maildirPage();
    QWidget *contactsPage();
    void selectSource(int row);
    void fillMailboxCandidates();
    void fillOEFolders();
    void UpdateNext();
    bool finishEml();
    void finishFiles(ImportKind kind, const QStringList &paths, ImportDestination *destination);
    void finishOE();
    void finishContacts();
    void runJobs(const QList<Job> &jobs);
    void jobsDone(const ImportResult &total);

    TDM1 &m_dm;
    QStackedWidget *m_pages;
    QPushButton *m_back;
    QPushButton *m_next;
    QListWidget *m_sources;
    QLabel *m_description;
    std::unique_ptr<TKorvoWizard> m_wizard;
    Source m_source = Source::EmlFiles;

    ImportFileList *m_emlFiles;
    QLineEdit *m_emlFolder;
    QLabel *m_mailboxCaption;
    ImportFileList *m_mailboxes;
    QComboBox *m_mailboxKind;
    QLabel *m_mailboxResult;
    ImportDestination *m_mailboxDestination;
    QLineEdit *m_oePath;
    QTreeWidget *m_oeFolders;
    ImportDestination *m_oeDestination;
    ImportFileList *m_maildirs;
    ImportDestination *m_maildirDestination;
    QLabel *m_contactsCaption;

    QThread *m_worker = nullptr;
    std::atomic<bool> m_cancel{false};
    QProgressDialog *m_progress = nullptr;
    ImportResult m_result;
};
