#pragma once

#include "compose/ComposeState.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTextCharFormat>

class ComposeDocument;
class TDM1;
class TMIMEMessage;
struct Settings;

// The text styles of an HTML composer's document: 0 plain (the VariableFont setting),
// 1 bold, 2 a link (underlined, blue) to `target`.
QTextCharFormat composeTextStyle(const Settings &settings);
QTextCharFormat composeBoldStyle(const Settings &settings);
QTextCharFormat composeLinkStyle(const Settings &settings, const QString &target);

// Makes the document empty, in the plain style.
void resetComposeDocument(ComposeDocument &document, const Settings &settings);

// The block in front of a replied or forwarded message's text.
struct OriginalHeader
{
    QString fromName;
    QString fromAddress;
    QStringList to; // decoded entries, `"name" <address>`
    QDateTime sent;
    QString subject;
};
// Appends: an empty line, "----- Original Message -----" on a grey paragraph, then From
// (a link to the address), To (a link per entry), Sent and Subject, and an empty line.
void appendOriginalHeader(ComposeDocument &document, const OriginalHeader &header, const Settings &settings);

// Appends text as paragraphs, one per line, in the plain style.
void appendPlainParagraphs(ComposeDocument &document, const QString &text, const Settings &settings);

// Appends a decoded message's body: its HTML imported with the pictures of its inline
// parts, else its plain text. Returns the names of the inline parts whose pictures the
// document now shows.
QStringList appendMessageBody(ComposeDocument &document, TMIMEMessage &message, const Settings &settings);

// Opens an HTML composer's state and document in `mode` (as openComposeState does for
// the plain composer): a reply or forward gets the header block and the source's HTML
// (or text), unquoted; a mailto text its body; a message file its HTML or text. The
// state's `text` is left empty: the document is the message. Raises KorvoError as
// openComposeState does.
ComposeState openHtmlComposeState(ComposeDocument &document, const TDM1 &dm, const Settings &settings,
                                  ComposeMode mode, const QString &text, qint64 sourceMailId);
