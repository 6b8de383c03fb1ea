#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QIODevice;

// What a composer fills in before the builder encodes a message.
struct ComposedMessage
{
    QString from;
    QString replyTo;
    QStringList to;
    QStringList cc;
    QStringList bcc;
    QString subject;
    QString organization;
    QDateTime date;
    int priority = 3;
    QString returnReceiptTo;
    QString mailer;
    // "<id@domain>"; a new one is made for the message when it is empty.
    QByteArray messageId;
    // For a reply, the message it answers and that message's thread (messageIdList).
    QByteArray inReplyTo;
    QByteArray references;
    // The charset the user prefers (ComposeMail/DefaultCharset); each text goes out in
    // the ISO-8859 charset that holds it, or UTF-8.
    QByteArray textCharset = "ISO-8859-1";
};

// One part of the MIME tree the builder writes.
class OutgoingPart
{
public:
    enum class Body { Text, File, Data, Multipart };

    Body body = Body::Text;
    QByteArray mediaType;   // "text/plain", "Multipart/MIXED", "image/PNG", ...
    QString text;           // Body::Text
    QString path;           // Body::File
    QByteArray data;        // Body::Data
    QString fileName;       // attachments and inline parts
    QString contentId;      // inline parts
    QByteArray disposition; // "inline", "attachment" or empty
    QString description;
    QByteArray boundary;    // Body::Multipart
    std::vector<std::unique_ptr<OutgoingPart>> children;
};

// Builds an outgoing message: the header in the system's order, the MIME tree, and the
// bytes with CR LF line ends. Attachments are read from their files while the message is
// written, so memory does not grow with their size.
class MessageBuilder
{
public:
    ComposedMessage &message() { return m_message; }
    const ComposedMessage &message() const { return m_message; }

    void clear();

    // Each add appends to `parent`, or makes the top part when `parent` is null.
    OutgoingPart *addTextPart(OutgoingPart *parent, const QString &text);
    OutgoingPart *addHtmlPart(OutgoingPart *parent, const QString &html);
    OutgoingPart *addMultipart(OutgoingPart *parent, const QByteArray &subtype);
    OutgoingPart *addAttachment(OutgoingPart *parent, const QString &path, const QString &displayName);
    OutgoingPart *addInlinePart(OutgoingPart *parent, const QString &path, const QString &fileName,
                                const QString &contentId);
    OutgoingPart *addInlineData(OutgoingPart *parent, const QByteArray &data, const QString &fileName,
                                const QString &contentId);

    const OutgoingPart *top() const { return m_top.get(); }

    // Writes the whole message. Raises KorvoError when an address does not parse, an
    // attached file cannot be read or the device refuses the bytes.
    void encode(QIODevice &out) const;
    QByteArray encoded() const;

private:
    OutgoingPart *attach(OutgoingPart *parent, std::unique_ptr<OutgoingPart> part);

    ComposedMessage m_message;
    std::unique_ptr<OutgoingPart> m_top;
};

// The layout of a plain-text message: one text part, or multipart/MIXED with the text
// first and then the attachments (path, display name) in list order.
struct AttachmentFile
{
    QString path;
    QString displayName;
};
void addPlainLayout(MessageBuilder &builder, const QString &text,
                    const std::vector<AttachmentFile> &attachments);

// The layout of an HTML message: multipart/ALTERNATIVE holding the plain text and the
// HTML (inside multipart/RELATED with the pictures when there are any), inside
// multipart/MIXED with the attachments when there are any. Pictures are files whose
// file name is their content id.
void addHtmlLayout(MessageBuilder &builder, const QString &plainText, const QString &html,
                   const QStringList &picturePaths, const std::vector<AttachmentFile> &attachments);

// The content type of an attachment, looked up by its extension.
QByteArray attachmentMediaType(const QString &fileName);

// A boundary no other multipart has: "_Boundary_" and a new GUID.
QByteArray newBoundary();
// A Message-ID no other message has: a new GUID at the domain of the sender's address
// (or at "korvomail.invalid" when the sender has none that can stand there).
QByteArray newMessageId(const QString &from);
// The message identifiers ("<left@right>") found in a header value, in order: what
// In-Reply-To and References may carry over from a received message. Anything else in
// the value (comments, blanks, line breaks, malformed ids) is dropped.
QList<QByteArray> messageIdList(QByteArrayView value);

// The date in RFC 5322 form with the local zone offset, with English names.
QByteArray mailDate(const QDateTime &date);
