#pragma once

#include "compose/ComposeState.h"

#include <QList>
#include <QTreeWidget>
#include <QWidget>

#include <functional>

class QAction;
class QComboBox;
class QLineEdit;
class QSplitter;
class TDM1;
struct Settings;

// The message fields both composers show above their text: the account and From line,
// the To, CC and BCC boxes with their buttons, and the subject; with the actions that
// work on them. It shows and reads the composer's state, which the composer owns.
class ComposeFields : public QWidget
{
    Q_OBJECT
public:
    ComposeFields(TDM1 &dm, ComposeState &state, QWidget *parent);

    // The state into the controls (not counted as an edit), and back.
    void showState();
    void readState();

    // The address book's recipient picker behind the "To:", "CC:" and "BCC:" buttons: the
    // chosen recipient, or an empty text when the user cancelled.
    using RecipientPicker = std::function<QString(QWidget *parent)>;
    void setRecipientPicker(RecipientPicker picker);

    // Puts the focus on the field a send check named; false for one not here.
    bool focusField(SendProblem::Field field);
    // The To box when it is still empty, else null: where a new message starts.
    QWidget *emptyToBox() const;
    QWidget *lastField() const;

    QAction *acRecipient = nullptr;
    QAction *acCCBCC = nullptr;
    QAction *acHighPriority = nullptr;
    QAction *acReceipt = nullptr;
    QAction *acReplyToList = nullptr;
    QAction *acReplyCCList = nullptr;

signals:
    // The user changed a field.
    void edited();

private:
    void createActions();
    QComboBox *newRecipientBox(const char *name, const QString &caption);
    void fillAccounts();
    void ShowBox(QComboBox *box, const RecipientBox &recipients);
    RecipientBox BoxOf(QComboBox *box) const;
    void ShowCcBcc();
    void updatePickerButtons();
    void addRecipientTo(QComboBox *box);
    void pickRecipientInto(QComboBox *box);
    void removeRecipientFrom(QComboBox *box);
    void replyToList(QComboBox *box, const QStringList &source);
    void tbxAccountsChange(int index);
    void showError(const QString &text);

    TDM1 &m_dm;
    ComposeState &m_state;
    bool m_filling = false;
    RecipientPicker m_picker;

    QComboBox *tbxAccounts = nullptr;
    QLineEdit *edFrom = nullptr;
    QComboBox *cbTo = nullptr;
    QComboBox *cbCC = nullptr;
    QComboBox *cbBCC = nullptr;
    QLineEdit *edSubject = nullptr;
    // The labels, boxes and buttons of the Cc and Bcc lines, shown only with CC/BCC.
    QList<QWidget *> m_ccBccWidgets;
    QList<QWidget *> m_pickerButtons;
};

// vstAttach: a composer's attachment list, shown only while it holds entries. "-" runs
// "Attach file..." and "." removes the selection; a double click opens an entry's file;
// dropped files are handed to the composer, which decides what they become.
class ComposeAttachments : public QTreeWidget
{
    Q_OBJECT
public:
    ComposeAttachments(const Settings &settings, ComposeState &state, QWidget *parent);

    // The splitter the list shares with the text, which gives it a share of the height
    // when it first shows.
    void setSplitter(QSplitter *splitter) { m_splitter = splitter; }
    void showList();
    // Adds files as ComposeMail/ZipMode says (asking when it says so) and shows errors.
    void addFiles(const QStringList &files);
    // Adds the files of a stored text as they are, never zipped, and shows errors.
    void attachTextFiles(const QStringList &files);

    QAction *acAttachFile = nullptr;
    QAction *acRemoveAttachment = nullptr;

signals:
    void edited();
    void filesDropped(const QStringList &files);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void acAttachFileExecute();
    void acRemoveAttachmentExecute();

    const Settings &m_settings;
    ComposeState &m_state;
    QSplitter *m_splitter = nullptr;
};

// "Open..." of a message file (E-mail, text or all files): the chosen path, empty when
// cancelled.
QString askMessageFileToOpen(QWidget *parent, const QString &current);
// "Save As...": the chosen name, with the chosen filter's extension when it has none.
QString askMessageFileToSave(QWidget *parent, const QString &current);

// The local files a drag carries.
QStringList droppedFiles(const QMimeData *mime);
