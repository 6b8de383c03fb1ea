#include "compose/MessageBuilder.h"

#include "compose/MailAddress.h"
#include "mailformat/EncodedWords.h"
#include "mailformat/HeaderParameters.h"
#include "mailformat/MimeCodecs.h"
#include "shell/KorvoError.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>
#include <cctype>

using namespace MimeCodecs;

namespace {

// The longest line SMTP carries, line end excluded.
constexpr qsizetype MaxOctetsPerLine = 998;
constexpr qsizetype FileChunkLines = 1024;

const QHash<QString, QByteArray> &mediaTypes()
{
    static const QHash<QString, QByteArray> types = {
        {"AU", "audio/basic"},          {"AVI", "video/x-msvideo"},
        {"BMP", "image/BMP"},           {"DOC", "application/MSWord"},
        {"EPS", "application/Postscript"}, {"GIF", "image/GIF"},
        {"JPEG", "image/JPEG"},         {"JPG", "image/JPEG"},
        {"MID", "audio/midi"},          {"MOV", "video/quicktime"},
        {"MPEG", "video/MPEG"},         {"MPG", "video/MPEG"},
        {"MP2", "audio/mpeg"},          {"MP3", "audio/mpeg"},
        {"PDF", "application/PDF"},     {"PNG", "image/PNG"},
        {"PS", "application/Postscript"}, {"QT", "video/quicktime"},
        {"RA", "audio/x-realaudio"},    {"RTF", "application/RTF"},
        {"SND", "audio/basic"},         {"TIF", "image/TIFF"},
        {"TIFF", "image/TIFF"},         {"WAV", "audio/x-wav"},
        {"WPD", "application/Wordperfect5.1"}, {"ZIP", "application/ZIP"},
    };
    return types;
}

// Writes lines to the device and turns any refused write into the store's error.
class LineWriter
{
public:
    explicit LineWriter(QIODevice &device) : m_device(device) {}

    void write(const QByteArray &bytes)
    {
        if (m_device.write(bytes) != bytes.size())
            throw KorvoError(QStringLiteral("Mail file error."));
    }
    void line(const QByteArray &text) { write(text + "\r\n"); }

private:
    QIODevice &m_device;
};

struct HeaderLine
{
    QByteArray name;
    QByteArray value;
};

QByteArray Folded(const HeaderLine &header)
{
    return foldHeader(header.name + ": " + header.value);
}

// A Content-ID is a message id in angle brackets, which "cid:" links name without them
// and with any other character %-escaped (RFC 2392); the header takes the same form. It
// cannot be folded, so an id that would not fit a header line is refused.
QByteArray contentIdText(const QString &id)
{
    constexpr qsizetype MaxContentIdText = 998 - qsizetype(sizeof("Content-ID: <>") - 1);
    QByteArray text;
    for (unsigned char c : id.toUtf8()) {
        if (std::isalnum(c) || QByteArrayView("!#$&'*+-/=?^_`{|}~.@").contains(char(c)))
            text += char(c);
        else
            text += '%' + QByteArray::number(c, 16).toUpper().rightJustified(2, '0');
    }
    if (text.size() > MaxContentIdText)
        throw KorvoError(QStringLiteral("The content id of an included file is too long: %1").arg(id.left(40)));
    return text;
}

QByteArray TextCharset(const OutgoingPart &part, const QByteArray &preferred)
{
    return bestCharset(part.text, preferred);
}

QByteArray descriptionText(const QString &text, const QByteArray &preferred)
{
    return encodeText(text, preferred, int(qstrlen("Content-Description: ")));
}

// The content headers of a part, in the order sub-parts write them.
std::vector<HeaderLine> ContentHeaders(const OutgoingPart &part, const QByteArray &preferred)
{
    std::vector<HeaderLine> headers;
    switch (part.body) {
    case OutgoingPart::Body::Text:
        headers.push_back({"Content-type", part.mediaType + "; charset=" + TextCharset(part, preferred)});
        headers.push_back({"Content-Transfer-Encoding", "Quoted-printable"});
        break;
    case OutgoingPart::Body::Multipart:
        headers.push_back({"Content-type", part.mediaType + "; boundary=\"" + part.boundary + '"'});
        break;
    case OutgoingPart::Body::File:
    case OutgoingPart::Body::Data:
        headers.push_back({"Content-type", part.mediaType + "; " + Parameter("name", part.fileName)});
        headers.push_back({"Content-Transfer-Encoding", "Base64"});
        break;
    }
    if (!part.contentId.isEmpty())
        headers.push_back({"Content-ID", '<' + contentIdText(part.contentId) + '>'});
    if (!part.disposition.isEmpty()) {
        QByteArray value = part.disposition;
        if (!part.fileName.isEmpty())
            value += "; " + Parameter("FileName", part.fileName);
        headers.push_back({"Content-Disposition", value});
    }
    if (!part.description.isEmpty())
        headers.push_back({"Content-Description", descriptionText(part.description, preferred)});
    return headers;
}

// The top part writes the same headers in the message header's order.
std::vector<HeaderLine> topContentHeaders(const OutgoingPart &part, const QByteArray &preferred)
{
    static const QByteArrayList order = {"Content-type", "Content-Description", "Content-Disposition",
                                         "Content-ID", "Content-Transfer-Encoding"};
    const std::vector<HeaderLine> headers = ContentHeaders(part, preferred);
    std::vector<HeaderLine> sorted;
    for (const QByteArray &name : order) {
        for (const HeaderLine &header : headers) {
            if (header.name == name)
                sorted.push_back(header);
        }
    }
    return sorted;
}

QStringList textLines(const QString &text)
{
    if (text.isEmpty())
        return {};
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = text.split(lineEnd);
    // A text that ends with a line end has no further, empty line.
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

void writeTextBody(LineWriter &writer, const OutgoingPart &part, const QByteArray &preferred)
{
    const QByteArray charset = TextCharset(part, preferred);
    for (const QString &line : textLines(part.text)) {
        for (const QByteArray &encoded : quotedPrintableLine(encodeInCharset(line, charset)))
            writer.line(encoded);
    }
}

void writeBase64(LineWriter &writer, QIODevice &source)
{
    const qint64 chunkSize = Base64BytesPerLine * FileChunkLines;
    for (;;) {
        const QByteArray chunk = source.read(chunkSize);
        if (chunk.isEmpty()) {
            if (!source.atEnd())
                throw KorvoError(QStringLiteral("Mail file error."));
            return;
        }
        QByteArray lines;
        lines.reserve(chunk.size() * 4 / 3 + FileChunkLines * 2 + 4);
        for (qsizetype at = 0; at < chunk.size(); at += Base64BytesPerLine)
            lines += chunk.mid(at, Base64BytesPerLine).toBase64() + "\r\n";
        writer.write(lines);
        if (chunk.size() < chunkSize && source.atEnd())
            return;
    }
}

void writePart(LineWriter &writer, const OutgoingPart &part, const QByteArray &preferred, bool top);

void writeBody(LineWriter &writer, const OutgoingPart &part, const QByteArray &preferred)
{
    switch (part.body) {
    case OutgoingPart::Body::Text:
        writeTextBody(writer, part, preferred);
        break;
    case OutgoingPart::Body::File: {
        QFile file(part.path);
        if (!file.open(QIODevice::ReadOnly))
            throw KorvoError(QStringLiteral("Can not find file to attach: \r%1").arg(part.path));
        writeBase64(writer, file);
        break;
    }
    case OutgoingPart::Body::Data: {
        QBuffer buffer;
        buffer.setData(part.data);
        buffer.open(QIODevice::ReadOnly);
        writeBase64(writer, buffer);
        break;
    }
    case OutgoingPart::Body::Multipart:
        for (const auto &child : part.children) {
            writer.line("--" + part.boundary);
            writePart(writer, *child, preferred, false);
        }
        writer.line("--" + part.boundary + "--");
        break;
    }
}

void writePart(LineWriter &writer, const OutgoingPart &part, const QByteArray &preferred, bool top)
{
    if (!top) {
        for (const HeaderLine &header : ContentHeaders(part, preferred))
            writer.line(Folded(header));
        writer.line({});
    }
    writeBody(writer, part, preferred);
}

// The Bcc list is read back and removed whole by the sending pass, so it is never
// folded; a list too long for one line is spread over several X-BCC lines.
void writeBccLines(LineWriter &writer, const QStringList &bcc, const QByteArray &preferred)
{
    QByteArray line;
    const qsizetype room = MaxOctetsPerLine - qsizetype(qstrlen("X-BCC: "));
    for (const QString &entry : bcc) {
        QByteArray address = addressListText({entry}, preferred);
        // Only the address matters to the sending pass; a name too long for the line goes.
        if (address.size() > room)
            address = MailAddress::Parse(entry)->address;
        if (!line.isEmpty() && line.size() + 3 + address.size() > MaxOctetsPerLine) {
            writer.line(line);
            line.clear();
        }
        line += line.isEmpty() ? "X-BCC: " + address : " , " + address;
    }
    if (!line.isEmpty())
        writer.line(line);
}

} // namespace

void MessageBuilder::clear()
{
    m_message = ComposedMessage();
    m_top.reset();
}

OutgoingPart *MessageBuilder::attach(OutgoingPart *parent, std::unique_ptr<OutgoingPart> part)
{
    OutgoingPart *added = part.get();
    if (parent) {
        parent->children.push_back(std::move(part));
    } else if (!m_top) {
        m_top = std::move(part);
    } else if (m_top->body == OutgoingPart::Body::Multipart) {
        m_top->children.push_back(std::move(part));
    } else {
        throw std::logic_error("a message has one top part");
    }
    return added;
}

OutgoingPart *MessageBuilder::addTextPart(OutgoingPart *parent, const QString &text)
{
    auto part = std::make_unique<OutgoingPart>();
    part->mediaType = "text/plain";
    part->text = text;
    part->disposition = "inline";
    part->description = QStringLiteral("Message text");
    return attach(parent, std::move(part));
}

OutgoingPart *MessageBuilder::addHtmlPart(OutgoingPart *parent, const QString &html)
{
    OutgoingPart *part = addTextPart(parent, html);
    part->mediaType = "text/html";
    part->description = QStringLiteral("HTML text");
    return part;
}

OutgoingPart *MessageBuilder::addMultipart(OutgoingPart *parent, const QByteArray &subtype)
{
    auto part = std::make_unique<OutgoingPart>();
    part->body = OutgoingPart::Body::Multipart;
    part->mediaType = "Multipart/" + subtype;
    part->boundary = newBoundary();
    part->description = QStringLiteral("Multipart message");
    return attach(parent, std::move(part));
}

OutgoingPart *MessageBuilder::addAttachment(OutgoingPart *parent, const QString &path,
                                            const QString &displayName)
{
    auto part = std::make_unique<OutgoingPart>();
    part->body = OutgoingPart::Body::File;
    part->path = path;
    part->fileName = displayName.isEmpty() ? QFileInfo(path).fileName() : displayName;
    part->mediaType = attachmentMediaType(part->fileName);
    part->disposition = "attachment";
    part->description = QStringLiteral("Attached file: ") + part->fileName;
    return attach(parent, std::move(part));
}

OutgoingPart *MessageBuilder::addInlinePart(OutgoingPart *parent, const QString &path,
                                            const QString &fileName, const QString &contentId)
{
    OutgoingPart *part = addAttachment(parent, path, fileName);
    part->disposition = "inline";
    part->contentId = contentId;
    part->description = QStringLiteral("Included file: ") + part->fileName;
    return part;
}

OutgoingPart *MessageBuilder::addInlineData(OutgoingPart *parent, const QByteArray &data,
                                            const QString &fileName, const QString &contentId)
{
    OutgoingPart *part = addInlinePart(parent, QString(), fileName, contentId);
    part->body = OutgoingPart::Body::Data;
    part->data = data;
    return part;
}

void MessageBuilder::encode(QIODevice &out) const
{
    if (!m_top)
        throw std::logic_error("a message needs a top part");
    const ComposedMessage &m = m_message;
    const QByteArray &charset = m.textCharset;
    LineWriter writer(out);

    // Every address is checked before the first byte is written.
    std::vector<HeaderLine> headers;
    headers.push_back({"From", addressListText({m.from}, charset)});
    if (!m.replyTo.trimmed().isEmpty())
        headers.push_back({"Reply-to", addressListText({m.replyTo}, charset)});
    if (!m.to.isEmpty())
        headers.push_back({"To", addressListText(m.to, charset)});
    if (!m.subject.isEmpty())
        headers.push_back({"Subject", encodeText(m.subject, charset, int(qstrlen("Subject: ")))});
    headers.push_back({"Date", mailDate(m.date.isValid() ? m.date : QDateTime::currentDateTime())});
    // Identifiers go out only in their checked form, so no value can add a header line.
    const QList<QByteArray> ownId = messageIdList(m.messageId);
    headers.push_back({"Message-ID", ownId.isEmpty() ? newMessageId(m.from) : ownId.first()});
    if (const QList<QByteArray> answered = messageIdList(m.inReplyTo); !answered.isEmpty())
        headers.push_back({"In-Reply-To", answered.first()});
    if (const QList<QByteArray> thread = messageIdList(m.references); !thread.isEmpty())
        headers.push_back({"References", thread.join(' ')});
    const qsizetype bccAt = qsizetype(headers.size());
    (void)addressListText(m.bcc, charset);
    if (!m.cc.isEmpty())
        headers.push_back({"CC", addressListText(m.cc, charset)});
    if (!m.organization.isEmpty())
        headers.push_back({"Organization", encodeText(m.organization, charset, int(qstrlen("Organization: ")))});
    headers.push_back({"MIME-Version", "1.0"});
    if (!m.mailer.isEmpty())
        headers.push_back({"X-mailer", encodeText(m.mailer, charset, int(qstrlen("X-mailer: ")))});
    if (!m.returnReceiptTo.trimmed().isEmpty())
        headers.push_back({"Return-Receipt-To", addressListText({m.returnReceiptTo}, charset)});
    headers.push_back({"X-Priority", QByteArray::number(m.priority)});

    for (qsizetype i = 0; i < qsizetype(headers.size()); ++i) {
        if (i == bccAt)
            writeBccLines(writer, m.bcc, charset);
        writer.line(Folded(headers[size_t(i)]));
    }
    for (const HeaderLine &header : topContentHeaders(*m_top, charset))
        writer.line(Folded(header));
    writer.line({});
    writePart(writer, *m_top, charset, true);
}

QByteArray MessageBuilder::encoded() const
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    encode(buffer);
    return buffer.data();
}

void addPlainLayout(MessageBuilder &builder, const QString &text,
                    const std::vector<AttachmentFile> &attachments)
{
    if (attachments.empty()) {
        builder.addTextPart(nullptr, text);
        return;
    }
    OutgoingPart *mixed = builder.addMultipart(nullptr, "MIXED");
    builder.addTextPart(mixed, text);
    for (const AttachmentFile &attachment : attachments)
        builder.addAttachment(mixed, attachment.path, attachment.displayName);
}

void addHtmlLayout(MessageBuilder &builder, const QString &plainText, const QString &html,
                   const QStringList &picturePaths, const std::vector<AttachmentFile> &attachments)
{
    OutgoingPart *top = builder.addMultipart(nullptr, attachments.empty() ? "ALTERNATIVE" : "MIXED");
    OutgoingPart *alternative = attachments.empty() ? top : builder.addMultipart(top, "ALTERNATIVE");
    builder.addTextPart(alternative, plainText);
    if (picturePaths.isEmpty()) {
        builder.addHtmlPart(alternative, html);
    } else {
        OutgoingPart *related = builder.addMultipart(alternative, "RELATED");
        builder.addHtmlPart(related, html);
        for (const QString &path : picturePaths) {
            const QString name = QFileInfo(path).fileName();
            builder.addInlinePart(related, path, name, name);
        }
    }
    for (const AttachmentFile &attachment : attachments)
        builder.addAttachment(top, attachment.path, attachment.displayName);
}

QByteArray attachmentMediaType(const QString &fileName)
{
    const QString name = QFileInfo(fileName).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot >= 0)
        return mediaTypes().value(name.mid(dot + 1).toUpper(), "application/octet-stream");
    return "application/octet-stream";
}

QByteArray newBoundary()
{
    return "_Boundary_" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
}

QByteArray newMessageId(const QString &from)
{
    QByteArray domain = "korvomail.invalid";
    if (const std::optional<MailAddress> sender = MailAddress::Parse(from)) {
        const QByteArray right = sender->address.mid(sender->address.lastIndexOf('@') + 1);
        // A domain literal or a quoted part has no place in an identifier.
        if (!right.isEmpty() && !right.startsWith('['))
            domain = right;
    }
    return '<' + QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + '@' + domain + '>';
}

QList<QByteArray> messageIdList(QByteArrayView value)
{
    constexpr qsizetype MaxMessageIdLength = 250;
    QList<QByteArray> ids;
    qsizetype from = 0;
    while ((from = value.indexOf('<', from)) >= 0) {
        const qsizetype close = value.indexOf('>', from + 1);
        if (close < 0)
            break;
        const QByteArrayView inner = value.sliced(from + 1, close - from - 1);
        const qsizetype at = inner.indexOf('@');
        // Printable ASCII without blanks or angle brackets, with text on both sides of "@",
        // short enough that a header line of them folds within the line limit.
        const bool printable = std::all_of(inner.begin(), inner.end(), [](char c) {
            return c > ' ' && c < 127 && c != '<';
        });
        if (printable && at > 0 && at < inner.size() - 1 && inner.size() <= MaxMessageIdLength)
            ids.append(value.sliced(from, close - from + 1).toByteArray());
        from = close + 1;
    }
    return ids;
}

QByteArray mailDate(const QDateTime &date)
{
    static const char *const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDate day = date.date();
    const QTime time = date.time();
    const int offset = date.offsetFromUtc() / 60;
    const int absolute = qAbs(offset);
    return QStringLiteral("%1, %2 %3 %4 %5:%6:%7 %8%9%10")
        .arg(QLatin1String(days[day.dayOfWeek() - 1]))
        .arg(day.day())
        .arg(QLatin1String(months[day.month() - 1]))
        .arg(day.year())
        .arg(time.hour(), 2, 10, QChar(u'0'))
        .arg(time.minute(), 2, 10, QChar(u'0'))
        .arg(time.second(), 2, 10, QChar(u'0'))
        .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(absolute / 60, 2, 10, QChar(u'0'))
        .arg(absolute % 60, 2, 10, QChar(u'0'))
        .toLatin1();
}
