#pragma once

#include "addressbook/ContactRecord.h"
#include "shell/ComposerOpening.h"

#include <QString>
#include <QStringList>
#include <QUrl>

// A recipient as a composer's recipient list takes it: the name as an RFC 5322 display
// name (a quoted string when it holds a special such as the comma of "Smith, Jr."), then
// " <address>". Without a name, the address alone.
QString RecipientText(const QString &name, const QString &address);

// What the address book asks of a composer. The shell opens the composer the contact
// prefers (DefaultEditor 0 means the setting).
struct ComposeRequest
{
    int editor = 0;
    // Mode 3 (mailto text) for ComposeToContact; empty for a list.
    QString mailtoText;
    QStringList recipients;
    RecipientField field = RecipientField::To;
    QString subject;
};

// A mail to one address of the contact: a mailto text of the quoted full name and the
// address, with the contact's default subject.
ComposeRequest ComposeToContact(const ContactRecord &contact, const QString &address);
// A mail to the given addresses of the contact (each with its full name) in the To, Cc
// or Bcc list, with the contact's default subject.
ComposeRequest ComposeToList(const ContactRecord &contact, const QStringList &addresses, RecipientField field);
// A mail to every "e-mail" item of the contacts (a group's), each with its contact's full
// name, in the To, Cc or Bcc list; no default subject, the composer of the setting.
ComposeRequest composeToGroup(const QList<ContactRecord> &contacts, RecipientField field);
// A mailto text (composer mode 3) for the recipients, joined with ", ", and the subject;
// "?", "&" and "%" in them are escaped so the text reads back the same.
QString MailtoText(const QStringList &recipients, const QString &subject);

// What the recipient picker returns for a chosen item of the contact (any kind of item).
QString pickedRecipient(const ContactRecord &contact, const ContactItem &item);

// The link a "Web site" item opens: only http and https links (a bare host name is taken
// as http); anything else gives an invalid URL.
QUrl contactWebUrl(const QString &text);
