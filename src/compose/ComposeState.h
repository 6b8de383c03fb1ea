#pragma once

#include "compose/AttachmentList.h"
#include "compose/ComposeUtils.h"
#include "shell/ComposerOpening.h"

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <optional>

class MessageBuilder;
class OutboxStore;
class TDM1;
struct AccountRecord;
struct Settings;

// What an HTML composer's document goes out as: the text and HTML alternatives and the
// picture files the HTML names by "cid:" and their file names.
struct HtmlBody
{
    QString plainText;
    QString html;
    QStringList picturePaths;
};

// Everything a composer holds about the message being written, apart from the
// window: what the window shows and what sending reads.
struct ComposeState
{
    ComposeMode mode = ComposeMode::NewMessage;
    qint64 sourceMailId = -1;
    int accountId = -1;
    QString from;
    RecipientBox to;
    RecipientBox cc;
    RecipientBox bcc;
    // Cc and Bcc take part only while their lines are shown.
    bool showCcBcc = false;
    QString subject;
    QString text;
    // Set for an HTML message: it goes out in place of `text`.
    std::optional<HtmlBody> html;
    AttachmentList attachments;
    bool highPriority = false;
    bool receipt = false;
    // The source's lists, for "Reply to To list" and "Reply to CC list".
    QStringList sourceTo;
    QStringList sourceCc;
    QByteArray inReplyTo;
    QByteArray references;
    // The message file the state was read from (mode 4).
    QString fileName;
};

// The state a composer opens with. `text` is the To line (new message), the mailto text
// without "mailto:" (mailto mode) or the path of a message file; `sourceMailId` names the
// message answered or forwarded. `wrap` wraps texts taken from a message at 76 columns.
// Raises KorvoError: "Can not find mail to reply on!" when the source row is gone, "Mail
// file error." when a file cannot be read.
ComposeState openComposeState(const TDM1 &dm, const Settings &settings, ComposeMode mode, const QString &text,
                              bool wrap, qint64 sourceMailId);

// A new message to a list of recipients in one box, with a subject.
ComposeState openComposeStateToList(const TDM1 &dm, const QStringList &recipients, const QString &subject,
                                    RecipientField field);

// Sets the sending account and its address as the From text; false when no account has
// this name.
bool selectAccountByName(ComposeState &state, const QSqlDatabase &settingsDb, const QString &name);

// Adds every entry of `source` the box does not hold yet (compared ignoring case), after
// accepting what is typed in the edit line. Returns AddRecipient's error.
QString addRecipientList(RecipientBox &box, const QStringList &source);

// Why a message cannot be sent yet, and which field the user has to fix.
struct SendProblem
{
    enum class Field { None, To, Cc, Bcc, From, Subject, Account, Attachments };
    Field field = Field::None;
    QString text;
    explicit operator bool() const { return field != Field::None; }
};

// The checks before sending, in order: a recipient, a sender, a subject, an account,
// then every address still typed in an edit line accepted (or refused), then every
// attached file present. Trims the To line and the subject as it goes.
SendProblem checkBeforeSending(ComposeState &state, const QSqlDatabase &settingsDb);

// Fills the builder from the state as sent from `account`.
void buildComposedMessage(const ComposeState &state, const AccountRecord &account, const Settings &settings,
                          MessageBuilder &builder);

// Writes the message as it would be queued into the file at `path` (replaced whole or
// left as it was), without queueing it; valid addresses still typed in the edit lines
// are taken along. The sender is the chosen account, or the From
// text alone when there is none. Raises KorvoError: "Can not find attached file \"%s\""
// when an attachment is gone, "Mail file error." when the file cannot be written.
void saveComposedMessage(ComposeState state, const QSqlDatabase &settingsDb, const Settings &settings,
                         const QString &path);

// The file name "Save As..." writes to: the name as given when it has a dot in its last
// part, else with the extension of the chosen filter ("eml" for all files).
QString SaveAsFileName(const QString &name, const QString &filterExtension);

// The outcome of sending: the problem that stopped it, or the queued row.
struct SendResult
{
    SendProblem problem;
    qint64 queuedId = -1;
};

// Checks, builds and queues the message in the Outbox (`sendNow`: a send-only run starts
// unless the program works offline), then marks the answered or forwarded source
// message as replied. Attached files that live in the process's temporary folder (the
// copies of forwarded attachments, zips) are removed once the message holds them.
// Raises KorvoError when the store refuses the message.
SendResult sendComposedMessage(ComposeState &state, TDM1 &dm, const Settings &settings, OutboxStore &store,
                               bool sendNow);
