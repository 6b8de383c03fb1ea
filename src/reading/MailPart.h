#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QIODevice;
class QObject;
class TMIMEMessage;
class TMailDecodePartThread;

// The undecoded body of a part: a byte range of the message file, which the range shares
// (the file's bytes are reference counted, so a background decode keeps them alive).
struct MailBody
{
    QByteArray data;
    qsizetype begin = 0;
    qsizetype end = 0;

    qsizetype size() const { return end - begin; }
};

// The message file read line by line; the parser steps advance `pos`.
struct MailLines
{
    QByteArray data;
    qsizetype pos = 0;

    bool atEnd() const { return pos >= data.size(); }
};

// One part of a message. A part owns its child parts (in file order); the root part of a
// `TMIMEMessage` is the whole message and carries the header values other code reads.
class TMailPart
{
public:
    enum class ContentType { Unknown, Application, Audio, Image, Message, Multipart, Text, Video };
    enum class TransferEncoding { Unknown, SevenBit, EightBit, QuotedPrintable, Base64, XUU, XXX, Binary };
    enum class TextSubtype { Other, Plain, Html, XVCard };
    enum class MultipartSubtype { None, Mixed, Alternative, Digest, Parallel, Related, Report, Other };

    // Where a body stopped: at the delimiter of the enclosing multipart `level` (0 is the
    // outermost), closing or not, or at the end of the file (level -1). `textEnd` is where
    // the text before that delimiter ends, without the line end that belongs to the delimiter.
    struct BoundaryHit
    {
        int level = -1;
        bool closing = false;
        qsizetype textEnd = -1;
    };

    explicit TMailPart(TMIMEMessage *message);
    ~TMailPart();
    TMailPart(const TMailPart &) = delete;
    TMailPart &operator=(const TMailPart &) = delete;

    // Parser steps, in the order `TMIMEMessage` calls them. `enclosed`: the lines are the
    // header of a message this part encloses.
    void ParseHeaders(MailLines &lines, bool enclosed = false);
    BoundaryHit ReadBody(MailLines &lines, const QList<QByteArray> &boundaries);
    BoundaryHit ParseSubParts(MailLines &lines, const QList<QByteArray> &boundaries, BoundaryHit first);

    // The body decoded for display, converted from the part's charset; line ends are "\n".
    // Stops at the message's decode time limit and sets its `DecodeTimedOut`.
    QString DecodeText() const;
    // The content decoded to bytes, without a time limit: the body, or for a part that encloses
    // a message the whole enclosed message, its header block included.
    QByteArray decodeBytes() const;
    // The decoded content (as `decodeBytes`) written to `stream` as it is decoded; the stream
    // is left at its start.
    void DecodeToStream(QIODevice &stream) const;
    // Decodes the content (as `DecodeToStream`) into `stream` on a background thread owned by
    // the message; `onDecoded` runs on `context`'s thread once all of it is written, and
    // never for a decode that was stopped (by `StopDecoding`, a reload or the message going away).
    TMailDecodePartThread *StartDecodeThread(QObject *context, std::function<void(QIODevice *)> onDecoded,
                                             QIODevice *stream) const;

    // Listed as an attachment: with `allAttachments` (setting MailView/AllAttachments) every
    // part with a file name or name, else every part whose disposition was "attachment".
    bool IsAttachment(bool allAttachments = true) const;
    // A part that HTML refers to by "cid:": an image or application part with a content id.
    bool isInlineImage() const;

    int childCount() const { return static_cast<int>(m_children.size()); }
    TMailPart *child(int index) const { return m_children.at(static_cast<size_t>(index)).get(); }
    TMIMEMessage *message() const { return m_message; }

    // The body as displayed; for a part that encloses a message, the enclosed message's body.
    const MailBody &BodyLines() const { return m_body; }
    // A message/rfc822 (or message/global) part, or a digest part: its headers and parts are
    // those of the enclosed message, and its content is that message's bytes.
    bool enclosesMessage() const { return m_enclosesMessage; }
    const QByteArray &Boundary() const { return m_boundary; }
    ContentType contentType() const { return m_contentType; }
    TransferEncoding transferEncoding() const { return m_transferEncoding; }
    TextSubtype textSubtype() const { return m_textSubtype; }
    MultipartSubtype multipartSubtype() const { return m_multipartSubtype; }
    // The media type as written, lower-cased ("text/plain"); "text/plain" when absent.
    QByteArray mimeType() const;
    int charset() const { return m_charset; }
    // The charset name the part gave (upper-cased, quotes removed); empty when none.
    const QByteArray &charsetName() const { return m_charsetName; }
    const QString &name() const { return m_name; }
    const QString &fileName() const { return m_fileName; }
    const QString &contentId() const { return m_contentId; }
    const QString &reportType() const { return m_reportType; }
    const QString &imageSubtype() const { return m_imageSubtype; }
    bool attachmentFlag() const { return m_attachment; }

    // Header values; other code reads them from the root part.
    const QStringList &receivedList() const { return m_received; }
    const QString &from() const { return m_from; }
    const QStringList &toList() const { return m_to; }
    const QStringList &ccList() const { return m_cc; }
    const QString &subject() const { return m_subject; }
    const QDateTime &date() const { return m_date; }
    const QString &mailer() const { return m_mailer; }
    const QString &returnReceiptAddress() const { return m_returnReceiptTo; }
    int priority() const { return m_priority; }
    // The unfolded value of the last header of that name (any case), RFC 2047 decoded;
    // null when the part has no such header.
    QString headerValue(QByteArrayView name) const;
    const QList<QPair<QByteArray, QByteArray>> &rawHeaders() const { return m_headers; }

    // Splits an address list (To, Cc) into entries `"display name" <address>`.
    static QStringList parseAddressList(QByteArrayView value);

private:
    void resetForEnclosedMessage();
    void endEnclosedMessage(const BoundaryHit &hit);
    // A message enclosed under base64 or quoted-printable is read from its decoded body.
    bool isEncodedEnclosure() const;
    void readEncodedEnclosures();
    void applyHeader(const QByteArray &upperName, const QByteArray &value);
    void applyContentType(const QByteArray &value);
    void applyTransferEncoding(const QByteArray &value);
    void applyDisposition(const QByteArray &value);
    bool isEnclosingMessage() const;
    BoundaryHit skipEpilogue(MailLines &lines, const QList<QByteArray> &outer) const;
    bool decodeInto(const std::function<bool()> &keepGoing, const std::function<void(QByteArray &)> &flush) const;
    const MailBody &content() const { return m_enclosesMessage ? m_enclosed : m_body; }
    TransferEncoding contentEncoding() const { return m_enclosesMessage ? m_enclosedEncoding : m_transferEncoding; }

    TMIMEMessage *m_message;
    std::vector<std::unique_ptr<TMailPart>> m_children;
    MailBody m_body;
    // The enclosed message from its first header line to the end of this part, still in this
    // part's own transfer encoding (which the enclosed headers replace in m_transferEncoding).
    MailBody m_enclosed;
    TransferEncoding m_enclosedEncoding = TransferEncoding::SevenBit;
    bool m_enclosesMessage = false;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    QStringList m_received;
    QString m_from;
    QStringList m_to;
    QStringList m_cc;
    QByteArray m_boundary;
    ContentType m_contentType = ContentType::Text;
    QByteArray m_majorType;
    QByteArray m_subtype;
    QString m_name;
    QString m_fileName;
    QString m_contentId;
    QString m_reportType;
    TransferEncoding m_transferEncoding = TransferEncoding::SevenBit;
    TextSubtype m_textSubtype = TextSubtype::Plain;
    bool m_attachment = false;
    MultipartSubtype m_multipartSubtype = MultipartSubtype::None;
    int m_charset;
    QByteArray m_charsetName;
    QString m_subject;
    QString m_imageSubtype;
    QDateTime m_date;
    QString m_mailer;
    QString m_returnReceiptTo;
    int m_priority = 3;
    int m_depth = 0;

    friend class TMIMEMessage;
};
