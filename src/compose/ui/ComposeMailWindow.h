#pragma once

#include "compose/ComposeState.h"
#include "compose/ui/ComposeFields.h"

#include <QList>
#include <QMainWindow>
#include <QSyntaxHighlighter>

#include <functional>
#include <memory>

class OutboxStore;
class QAction;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QSplitter;
class QTreeWidget;
class QWidget;
class TDM1;
struct Settings;

// TSynKorvoMailSyn: marks the links of the text (mail, www, http and ftp addresses) in
// italic navy; nothing else is highlighted.
class TSynKorvoMailSyn : public QSyntaxHighlighter
{
public:
    using QSyntaxHighlighter::QSyntaxHighlighter;

protected:
    void highlightBlock(const QString &text) override;
};

// TfrmComposeMail: the window in which a plain-text message is written and queued in the
// Outbox. Each window is independent and frees itself when closed.
class TfrmComposeMail : public QMainWindow
{
    Q_OBJECT
public:
    TfrmComposeMail(TDM1 &dm, const Settings &settings, QWidget *parent = nullptr);
    ~TfrmComposeMail() override;

    // Shows the state (from OpenComposeState or OpenComposeStateToList) and clears the
    // changed flag.
    void Open(const ComposeState &state);

    // The address book's recipient picker behind the "To:", "CC:" and "BCC:" buttons: the
    // chosen recipient, or an empty text when the user cancelled.
    using RecipientPicker = TComposeFields::RecipientPicker;
    void setRecipientPicker(RecipientPicker picker);

    bool isChanged() const { return m_changed; }
    bool isSent() const { return m_sent; }

    // "Open...", "Save" and "Save As..." once the file is chosen: the text, subject and
    // recipients are read from a message file, or the message is written to one. Errors
    // are shown; false then.
    bool OpenFile(const QString &path);
    bool SaveToFile(const QString &path);

    // Puts the quote prefix in front of every selected line, or takes it away; one undo
    // step each.
    void QuoteSelected();
    void UnquoteSelected();

signals:
    // A mail address in the text was clicked.
    void composeToRequested(const QString &address);

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void CreateActions();
    void CreateControls();

    void ShowState();
    void ReadBoxes();

    void acSendExecute(bool sendNow);
    void acOpenExecute();
    void acFindExecute();
    void acFindNextExecute();
    void acSaveExecute();
    void acSaveAsExecute();
    void ChangeSelectedLines(bool quote);
    void FocusField(SendProblem::Field field);
    void ShowError(const QString &text);
    void OpenLinkAt(const QPoint &position);

    TDM1 &m_dm;
    const Settings &m_settings;
    std::unique_ptr<OutboxStore> m_outbox;
    ComposeState m_state;
    bool m_changed = false;
    bool m_sent = false;
    bool m_filling = false;
    QString m_searchText;

    QPlainTextEdit *Editor = nullptr;
    TComposeFields *m_fields = nullptr;
    TComposeAttachments *vstAttach = nullptr;
    QSplitter *m_splitter = nullptr;

    QAction *acFind = nullptr;
    QAction *acFindNext = nullptr;
    QAction *acOpen = nullptr;
    QAction *acSave = nullptr;
    QAction *acSaveAs = nullptr;
    QAction *acSendNow = nullptr;
    QAction *acSendLater = nullptr;
    QAction *acAttachFile = nullptr;
    QAction *acRemoveAttachment = nullptr;
    QAction *acQuoteSelected = nullptr;
    QAction *acUnquoteSelected = nullptr;
};
