/*
 * Fills a rich-text document for a message being composed, on top of the state that
 * openComposeState returns. openHtmlComposeState empties the document and then, by mode, writes
 * the source message's header block and body, a mailto text, a message file's body, or nothing.
 * The append functions write at the end of the document, so the order of calls is the order on the
 * page. HTML goes through TRVEHtmlImport with pictures from the message's inline parts, and the
 * names of the pictures used come back so that a forward can take them off its attachments.
 */
#include "compose/HtmlComposeState.h"

#include "compose/ComposeDocument.h"
#include "compose/HtmlImport.h"
#include "reading/HtmlParts.h"
#include "reading/MIMEMessage.h"
#include "shell/Diverse.h"
#include "shell/KorvoError.h"
#include "shell/SysVar.h"
#include "store/DM.h"

#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>

namespace {

// Falls back to Arial when the setting has no name and to 10 points when its size is zero or less,
// which QFont does not accept as a point size.
QFont VariableFont(const Settings &settings)
{
    QFont font(settings.VariableFont.name.isEmpty() ? QStringLiteral("Arial") : settings.VariableFont.name);
    font.setPointSize(settings.VariableFont.size > 0 ? settings.VariableFont.size : 10);
    font.setBold(settings.VariableFont.bold);
    font.setItalic(settings.VariableFont.italic);
    return font;
}

QTextCursor endOf(ComposeDocument &document)
{
    QTextCursor cursor(&document);
    cursor.movePosition(QTextCursor::End);
    return cursor;
}

// Starts a paragraph at the end, or uses the document's only, still empty one.
void newParagraph(QTextCursor &cursor, const QTextBlockFormat &format, const QTextCharFormat &chars)
{
    // An empty document still has one block. Inserting another would leave that one as an extra
    // blank line at the top.
    if (cursor.document()->isEmpty() && cursor.document()->blockCount() == 1) {
        cursor.setBlockFormat(format);
        cursor.setBlockCharFormat(chars);
        return;
    }
    cursor.insertBlock(format, chars);
}

QString sentText(const QDateTime &sent)
{
    return sent.isValid() ? QLocale().toString(sent.toLocalTime(), QLocale::ShortFormat) : QString();
}

} // namespace

QTextCharFormat composeTextStyle(const Settings &settings)
{
    QTextCharFormat format;
    format.setFont(VariableFont(settings));
    return format;
}

QTextCharFormat composeBoldStyle(const Settings &settings)
{
    QTextCharFormat format = composeTextStyle(settings);
    // The weight has to come after composeTextStyle: setFont writes the whole font, weight
    // included, and would undo it.
    format.setFontWeight(QFont::Bold);
    return format;
}

QTextCharFormat composeLinkStyle(const Settings &settings, const QString &target)
{
    QTextCharFormat format = composeTextStyle(settings);
    format.setFontUnderline(true);
    format.setForeground(QColor(0, 0, 255));
    format.setAnchor(true);
    format.setAnchorHref(target);
    return format;
}

void resetComposeDocument(ComposeDocument &document, const Settings &settings)
{
    document.clear();
    // Text whose format names no font is shown in the default font, so this matches the font of
    // composeTextStyle.
    document.setDefaultFont(VariableFont(settings));
}

void appendOriginalHeader(ComposeDocument &document, const OriginalHeader &header, const Settings &settings)
{
    const QTextCharFormat plain = composeTextStyle(settings);
    const QTextCharFormat bold = composeBoldStyle(settings);
    QTextCursor cursor = endOf(document);
    cursor.beginEditBlock();
    newParagraph(cursor, QTextBlockFormat(), bold);
    QTextBlockFormat grey;
    grey.setBackground(QColor(223, 223, 223));
    cursor.insertBlock(grey, plain);
    cursor.insertText(QStringLiteral("----- Original Message -----"), plain);

    // A fresh block format is passed because insertBlock without one would carry the grey
    // background on to the next paragraph.
    cursor.insertBlock(QTextBlockFormat(), bold);
    cursor.insertText(QStringLiteral("From: "), bold);
    // Each insertText here names its format, which keeps the link from running on into the text
    // after it.
    cursor.insertText(header.fromName.isEmpty() ? header.fromAddress : header.fromName,
                      composeLinkStyle(settings, QStringLiteral("mailto:") + header.fromAddress));

    cursor.insertBlock(QTextBlockFormat(), bold);
    cursor.insertText(QStringLiteral("To: "), bold);
    for (const QString &entry : header.to) {
        const NameAndAddress parts = SplitAddress(entry);
        // An entry without an address has nothing to link to and is left out, together with its
        // separating space.
        if (parts.address.isEmpty())
            continue;
        cursor.insertText(parts.name.isEmpty() ? parts.address : parts.name,
                          composeLinkStyle(settings, QStringLiteral("mailto:") + parts.address));
        cursor.insertText(QStringLiteral(" "), plain);
    }

    cursor.insertBlock(QTextBlockFormat(), bold);
    cursor.insertText(QStringLiteral("Sent: "), bold);
    cursor.insertText(sentText(header.sent), plain);
    cursor.insertBlock(QTextBlockFormat(), bold);
    cursor.insertText(QStringLiteral("Subject: "), bold);
    cursor.insertText(header.subject, plain);
    // This last paragraph stays empty. Both appendPlainParagraphs and the HTML import write into
    // an empty last paragraph, so the body starts right here.
    cursor.insertBlock(QTextBlockFormat(), bold);
    cursor.endEditBlock();
}

void appendPlainParagraphs(ComposeDocument &document, const QString &text, const Settings &settings)
{
    // "\r\n" stands first so that the pair counts as one line end, not two.
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    const QTextCharFormat plain = composeTextStyle(settings);
    QTextCursor cursor = endOf(document);
    cursor.beginEditBlock();
    bool first = true;
    for (const QString &line : text.split(lineEnd)) {
        // A block's length includes its separator, so 1 means empty. "a\n\nb" after an empty block
        // gives three paragraphs, the first in that block and the middle one blank; after a block
        // with text, "a" gets a new paragraph too.
        if (!first || cursor.block().length() > 1)
            cursor.insertBlock(QTextBlockFormat(), plain);
        first = false;
        cursor.insertText(line, plain);
    }
    cursor.endEditBlock();
}

QStringList appendMessageBody(ComposeDocument &document, TMIMEMessage &message, const Settings &settings)
{
    const QString html = message.GetHtmlText();
    // HTML of nothing but white space counts as no HTML. The empty result means no picture was
    // placed.
    if (html.trimmed().isEmpty()) {
        appendPlainParagraphs(document, message.GetPlainText(), settings);
        return {};
    }
    THTMLParts pictures;
    QSet<QString> inlineNames;
    for (const TMailPart *part : message.inlineImages()) {
        const QString name = part->fileName().isEmpty() ? part->name() : part->fileName();
        pictures.Add(part->decodeBytes(), part->contentId(), name);
        if (!name.isEmpty())
            inlineNames.insert(name);
    }
    QStringList shown;
    // Called by the importer during ImportHtml. A name is noted only when data was found, so a
    // picture that could not be resolved stays among a forward's attachments.
    TRVEHtmlImport importer(document, [&pictures, &shown](const QString &source) {
        const QByteArray data = pictures.getData(source);
        if (!data.isEmpty())
            shown << pictures.entries().at(pictures.IndexOf(source)).name;
        return data;
    });
    importer.ImportHtml(html, inlineNames);
    return shown;
}

namespace {

// A forward carries the source's attachments; the pictures its text shows are in the
// document already and do not go twice.
void dropShownPictures(AttachmentList &attachments, const QStringList &shown)
{
    // Each name takes off at most one entry, the first with that display name. Names without an
    // entry are passed over.
    for (const QString &name : shown) {
        const auto entry = std::find_if(attachments.begin(), attachments.end(),
                                        [&name](const AttachmentEntry &e) { return e.displayName == name; });
        if (entry == attachments.end())
            continue;
        // The file goes first, as erase makes the iterator, and so its path, unusable.
        QFile::remove(entry->path);
        attachments.erase(entry);
    }
}

} // namespace

ComposeState openHtmlComposeState(ComposeDocument &document, const TDM1 &dm, const Settings &settings,
                                  ComposeMode mode, const QString &text, qint64 sourceMailId)
{
    // Runs before the reset, so an error raised here leaves the document as it was. The errors
    // raised further down come after the document has been emptied.
    ComposeState state = openComposeState(dm, settings, mode, text, false, sourceMailId);
    resetComposeDocument(document, settings);
    switch (mode) {
    case ComposeMode::Reply:
    case ComposeMode::ReplyAll:
    case ComposeMode::Forward: {
        const std::optional<MailRow> row = dm.LocateMessage(sourceMailId);
        TMIMEMessage message;
        // The row is tested first because it may be empty and must not be dereferenced then.
        if (!row || !message.LoadFromFile(dm.messageFilePath(*row)))
            throw KorvoError(QStringLiteral("Mail file error."));
        appendOriginalHeader(document,
                             {row->fromName, row->fromAddress, message.root().toList(), row->received, row->subject},
                             settings);
        const QStringList shown = appendMessageBody(document, message, settings);
        if (mode == ComposeMode::Forward)
            dropShownPictures(state.attachments, shown);
        break;
    }
    case ComposeMode::MailtoText:
        if (!state.text.isEmpty())
            appendPlainParagraphs(document, state.text, settings);
        break;
    case ComposeMode::MessageFile: {
        TMIMEMessage message;
        // In this mode `text` is the path of the file, not message text.
        if (!message.LoadFromFile(text))
            throw KorvoError(QStringLiteral("Mail file error."));
        appendMessageBody(document, message, settings);
        break;
    }
    case ComposeMode::NewMessage:
        break;
    }
    // Cleared only now, since the mailto case above still reads it.
    state.text.clear();
    // Undo must not take away the text filled in here, and the document counts as unmodified until
    // the user edits it.
    document.clearUndoRedoStacks();
    document.setModified(false);
    return state;
}
