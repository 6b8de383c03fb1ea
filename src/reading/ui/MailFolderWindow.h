#pragma once

#include "reading/MarkReadTracker.h"

#include <QWidget>

#include <functional>
#include <memory>

class MailListModel;
class QAction;
class QLabel;
class QMenu;
class QPrinter;
class QTextDocument;
class QToolButton;
class PreviousCorrespondence;
class TRulesExec;
struct RuleSendContext;
class QSplitter;
class QStatusBar;
class QTimer;
class QTreeView;
class TDM1;
class TfrmFilterFolder;
class MessageView;
struct Settings;

// TfrmMailFolder2, "Folder": one folder's messages in the list `gridMail`, and below it the
// preview of the focused message in `pnlPreview`. Moves, deletes and marks the selected
// messages through the store; the list follows the store's changes.
class TfrmMailFolder2 : public QWidget
{
    Q_OBJECT
public:
    static constexpr int PreviewDelayMs = 500;
    // How many of the newest rows are shown before the rest of the folder is read.
    static constexpr int FirstRowsShown = 201;

    // Throws KorvoError ("Can not open folder") when the folder's rows cannot be read.
    TfrmMailFolder2(TDM1 &dm, const Settings &settings, int folderId, QWidget *parent = nullptr);

    MessageView &messageView() { return *m_view; }
    ~TfrmMailFolder2() override;

    int folderId() const { return m_folderId; }
    // The message the preview shows, or -1.
    qint64 shownMessage() const { return m_shownId; }
    MailListModel &model() { return *m_model; }

    // Shows the message in the preview (plain text, sanitised HTML, or the raw file when it
    // could not be decoded); -1 empties it.
    void showPreview(qint64 messageId);
    // Reads the folder's rows again (the store changed them behind the window's back).
    void reloadList();
    // The caption follows the folder's path (it may have been renamed).
    void updateCaption();

    // The rule engine whose "Manually" rules "Execute rules" offers, and what their Reply,
    // Forward and Run application need; without one the menu offers no rule.
    void setRules(std::shared_ptr<TRulesExec> rules, std::function<RuleSendContext()> sendContext);
    // The spam-check library "Spam check" loads (the one beside the program by default).
    void setJunksiftLibrary(const QString &path) { m_junksiftLibrary = path; }

    // "Print": the text view when it shows the message, else the HTML view, on the printer.
    void printTo(QPrinter &printer);
    // The document "Print" prints: the text or HTML view's, with the message's header lines.
    // It lives no longer than the message shown.
    std::unique_ptr<QTextDocument> printDocument() const;
    PreviousCorrespondence &previousCorrespondence() { return *m_previous; }

signals:
    // A mailto link in the message was clicked: the address, for a new message to it.
    void mailtoClicked(const QString &address);
    void newContactRequested(const QString &sender);
    void editContactRequested(const QString &address);
    // Reply, Reply all (and a double click on a row) and Forward on the first selected message.
    void replyRequested(qint64 messageId, bool replyAll);
    void sendToRequested(qint64 messageId);
    void forwardRequested(qint64 messageId);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QAction *NewAction(const char *name, const QString &caption, const QKeySequence &key,
                       void (TfrmMailFolder2::*handler)());
    void buildPreview();
    // The first selected message, when it can be answered; -1 otherwise.
    qint64 firstSelectedForAnswer() const;
    void requestReply(bool replyAll);
    void showEmptyPreview();
    QList<qint64> selectedIds() const;
    void focusMessage(qint64 messageId);
    // Loads the rest of a large folder after its first rows were shown.
    void finishLoading();
    // The message to focus once the selected ones are gone: the one above the first
    // selected row, else the one below it.
    qint64 neighbourOfSelection() const;
    void updateCount();
    void updateActions();
    void FocusChanged(const QModelIndex &current);
    void markRead(qint64 messageId);
    void markReadTimerFired();
    void removeSelected(const std::function<QList<qint64>(const QList<qint64> &)> &remove);

    void acDeleteExecute();
    void acDeletePermanentExecute();
    void acMoveToFolderExecute();
    void acMarkReadExecute();
    void acMarkUnreadExecute();
    void acFilterExecute();
    void acSelectAllExecute();
    void acDeleteSameSenderExecute();
    void acExportExecute();
    void acSaveToFileExecute();
    void acPrintExecute();
    void acPrintPreviewExecute();
    void acSpamCheckExecute();
    void fillRulesMenu();
    void executeRule(int ruleId);
    // A message of the previous-correspondence pane in the preview; btnShowPrev goes back.
    void showPreviousMessage(qint64 messageId);
    void showFocusedAgain();
    // The message file of a row as it is read: the real file of a "Search result" link.
    QString readableFile(qint64 messageId) const;

    TDM1 &m_dm;
    const Settings &m_settings;
    int m_folderId;
    MailListModel *m_model;
    QTreeView *m_grid;
    QSplitter *m_splitter;
    QWidget *m_preview;
    QLabel *m_lblMimeError;
    MessageView *m_view;
    QStatusBar *m_statusBar;
    QLabel *m_countPanel;
    QLabel *m_groupPanel;
    PreviousCorrespondence *m_previous;
    QToolButton *m_showPrev;
    QMenu *m_rulesMenu = nullptr;
    std::shared_ptr<TRulesExec> m_rules;
    std::function<RuleSendContext()> m_sendContext;
    QString m_junksiftLibrary;
    QTimer *m_previewTimer;
    QTimer *m_markReadTimer;
    MarkReadTracker m_markRead;
    qint64 m_shownId = -1;
    bool m_removing = false;
    TfrmFilterFolder *m_filterDialog = nullptr;
};
