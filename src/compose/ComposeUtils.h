#pragma once

#include "compose/AttachmentList.h"

#include <QChar>
#include <QString>
#include <QStringList>

class TDM1;
class TMIMEMessage;
struct Settings;

// The reply subject: "Re: Hello", "Re[2]: Hello" for "RE: Hello", "Re[3]: Hello" for
// "Re[2]: Hello"; an empty subject stays empty. Only prefixes at the start of the subject
// count. `prefix` is ComposeMail/ReplySubjectPrefix.
QString MakeReplySubject(const QString &subject, const QString &prefix);

// The forward subject: the prefix (ComposeMail/ForwardSubjectPrefix), ": " and the
// subject, always.
QString makeForwardSubject(const QString &subject, const QString &prefix);

// The text a reply or forward quotes: every leaf part whose subtype begins with "plain"
// or is "enriched", decoded, depth first.
QString sourcePlainText(const TMIMEMessage &source);

// The quoted text: wrapped at 76 columns when `wrap` is set, trailing blank lines
// dropped, every line prefixed with the quote character and a blank, two empty lines in
// front. Lines are joined with "\n".
QString quoteText(const QString &text, QChar quoteChar, bool wrap);

// The recipient line of a reply: the source's Reply-To when it has one (the first of
// several addresses), else the From address of its row, as DisplayAddress writes it.
QString replyRecipient(const TMIMEMessage &source, const QString &rowFromAddress);

// What a composer starts from in reply or forward mode.
struct ComposeDraft
{
    QString recipient;
    QString subject;
    QString text;
    // The source's To and Cc lists, for "Reply to To list" and "Reply to CC list".
    QStringList toList;
    QStringList ccList;
    AttachmentList attachments;
    // A reply's In-Reply-To and References, so the answer joins the source's thread.
    QByteArray inReplyTo;
    QByteArray references;
};

// A reply to or forward of a decoded message whose row gives `rowSubject` and
// `rowFromAddress`. A forward keeps every attachment of the source, saved to temporary
// files.
ComposeDraft makeReplyDraft(TMIMEMessage &source, const QString &rowSubject, const QString &rowFromAddress,
                            const Settings &settings, bool wrap);
ComposeDraft makeForwardDraft(TMIMEMessage &source, const QString &rowSubject, const Settings &settings,
                              bool wrap);

// The same for the stored message with this Mails ID (composer modes 1 and 2); a subject
// longer than its row keeps is read whole from the message. Raises
// KorvoError "Can not find mail to reply on!" when its row is gone, and "Mail file
// error." when its file cannot be read.
ComposeDraft makeReplyDraft(const TDM1 &dm, qint64 mailId, const Settings &settings, bool wrap);
ComposeDraft makeForwardDraft(const TDM1 &dm, qint64 mailId, const Settings &settings, bool wrap);

// The charset a composer prefers for its texts: the name of ComposeMail/DefaultCharset.
QByteArray PreferredCharset(const Settings &settings);

// A mailto text without its "mailto:": the address before the first "?", then the
// parameters subj=, subject= and body= in any order, up to the first other parameter.
// Quote characters around values are dropped and percent escapes decoded (UTF-8).
struct MailtoFields
{
    QString address;
    QString subject;
    QString body;
};
MailtoFields ParseMailto(const QString &text);

// A recipient box: the edit line and the sorted list of recipients already accepted.
struct RecipientBox
{
    QString edit;
    QStringList recipients;
};

// Accepts the trimmed edit text into the list (once, compared case-insensitively) when
// it is a valid address and clears the edit line. Returns the error to show, else empty:
// "\"%s\" is not a valid address", with the text left in the edit line.
QString AddRecipient(RecipientBox &box);
// Removes the entry equal to the edit text (ignoring case) and clears the edit line.
void RemoveRecipient(RecipientBox &box);
// After the address book returned `chosen`: keeps a pending typed address, then puts
// the choice into the edit line. Returns AddRecipient's error.
QString PickRecipient(RecipientBox &box, const QString &chosen);
