#pragma once

#include "compose/ComposeState.h"

#include <QString>
#include <QStringList>

class QWidget;
class SignatureTextWindows;
class TDM1;
class TfrmComposeMail;
class TfrmComposeMailHTML;
class TfrmMain;
struct Settings;

// Opens a plain composer in `mode` (see openComposeState) and shows it, not modal. An
// error (the source message is gone, its file cannot be read) is shown in a message box
// over `parent` and no window opens: the result is then null.
TfrmComposeMail *openPlainComposer(TDM1 &dm, const Settings &settings, ComposeMode mode, const QString &text,
                                   bool wrap, qint64 sourceMailId = -1, QWidget *parent = nullptr);

// A reply (to the sender, or with `replyAll` to everyone the message went to) or a
// forward of the stored message with this Mails ID, quoted and wrapped.
TfrmComposeMail *openReplyComposer(TDM1 &dm, const Settings &settings, qint64 mailId, bool replyAll,
                                   QWidget *parent = nullptr);
TfrmComposeMail *openForwardComposer(TDM1 &dm, const Settings &settings, qint64 mailId, QWidget *parent = nullptr);

// A new message with the recipients in the To, Cc or Bcc list and a subject.
TfrmComposeMail *openComposerToList(TDM1 &dm, const Settings &settings, const QStringList &recipients,
                                    const QString &subject, RecipientField field, QWidget *parent = nullptr);

// The signature/text window every composer opened from here works with; null: none.
void setComposerSignatureTexts(SignatureTextWindows *windows);

// The same for the HTML composer: a reply or forward holds the source's HTML (or text)
// and pictures, unquoted, below the header block.
TfrmComposeMailHTML *openHtmlComposer(TDM1 &dm, const Settings &settings, ComposeMode mode, const QString &text,
                                      qint64 sourceMailId = -1, QWidget *parent = nullptr);
TfrmComposeMailHTML *openHtmlComposerToList(TDM1 &dm, const Settings &settings, const QStringList &recipients,
                                            const QString &subject, RecipientField field, QWidget *parent = nullptr);

// Whether a reply to or forward of the stored message is written in the HTML composer:
// when the HTML composer is the default one, or when the message has no plain text.
bool answerInHtml(const TDM1 &dm, const Settings &settings, qint64 mailId);

// The main window's composer entry: new message, mailto text and message file, each in
// the plain or the HTML composer as asked; replies and forwards as answerInHtml says.
void installComposer(TfrmMain &frmMain, TDM1 &dm);
