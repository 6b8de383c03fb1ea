#pragma once

#include <QString>
#include <QStringList>

class QWidget;
struct TSignature;

// What the signature/text window needs of a composer, plain or HTML: the values it is
// opened with and the two insertions it asks for.
class ISigTextComposer
{
public:
    virtual ~ISigTextComposer() = default;

    virtual QWidget *composerWidget() = 0;
    // The plain and the HTML composers each close the window when their last one closes.
    virtual bool isHtmlComposer() const = 0;
    // 0 "Auto" (not detected) or the language index 1 to 16.
    virtual int languageIndex() const = 0;
    // The signature the composer shows (-1 none).
    virtual int currentSignatureId() const = 0;
    // The message answered or forwarded (-1 none).
    virtual qint64 sourceMailId() const = 0;

    // `ReplaceSignature`: puts `next` where the signature the composer shows is, with the
    // caret at next's column and line; when it shows none, `next` is appended. Nothing
    // happens when the shown signature's text is no longer in the message.
    virtual void ReplaceSignature(const TSignature &next) = 0;
    // `InsertTextWithFiles`: the text at the caret and the files as attachments.
    virtual void InsertTextWithFiles(const QString &text, const QStringList &files) = 0;
};
