#include "reading/MailPart.h"

#include "mailformat/AddressList.h"
#include "mailformat/EncodedWords.h"
#include "mailformat/HeaderFields.h"
#include "mailformat/HeaderParameters.h"
#include "mailformat/MimeCharsets.h"
#include "reading/MIMEMessage.h"
#include "reading/MailBodyDecoder.h"
#include "reading/MailDecodePartThread.h"
#include "shell/Charsets.h"

#include <QIODevice>
#include <QPointer>
#include <string_view>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// A delimiter line is the boundary, optionally "--" for the last one, then optional blanks.
bool matchDelimiter(QByteArrayView line, const QByteArray &boundary, bool &closing)
{
    if (boundary.isEmpty() || !line.startsWith(boundary))
        return false;
    QByteArrayView rest = line.sliced(boundary.size());
    closing = rest.startsWith("--");
    if (closing)
        rest = rest.sliced(2);
    for (const char c : rest) {
        if (!isBlank(c))
            return false;
    }
    return true;
}

// A header line has a name of printable characters before its colon; an mbox "From " line
// is let through and ignored.
bool isHeaderLine(QByteArrayView line)
{
    if (line.startsWith("From "))
        return true;
    for (const char c : line) {
        if (c == ':')
            return true;
        if (c <= ' ' || c > '~')
            return false;
    }
    return false;
}

TMailPart::BoundaryHit findDelimiter(QByteArrayView line, const QList<QByteArray> &boundaries)
{
    TMailPart::BoundaryHit hit;
    if (!line.startsWith("--"))
        return hit;
    // The innermost boundary wins when an inner multipart reuses its parent's.
    for (qsizetype level = boundaries.size() - 1; level >= 0; --level) {
        bool closing = false;
        if (matchDelimiter(line, boundaries[level], closing)) {
            hit.level = static_cast<int>(level);
            hit.closing = closing;
            return hit;
        }
    }
    return hit;
}

// Where the text before a delimiter line that starts at `lineStart` ends: the line end before
// a delimiter belongs to the delimiter. Never before `floor`.
qsizetype textEndBefore(const char *data, qsizetype lineStart, qsizetype floor)
{
    if (lineStart <= floor)
        return lineStart;
    return lineStart - ((data[lineStart - 1] == '\n' && lineStart - 2 >= floor && data[lineStart - 2] == '\r') ? 2 : 1);
}

// A single decode of one part's text: a trailing CR LF from the 7bit line rule is display
// text's "\n".
QString toDisplayText(const QByteArray &bytes, const QByteArray &charsetName)
{
    // Text that names no charset is read as UTF-8 when it is valid UTF-8.
    QString text = charsetName.isEmpty() ? MimeCharsets::rawHeaderToUnicode(bytes)
                                         : MimeCharsets::toUnicode(bytes, charsetName);
    // CR LF and a CR alone become LF, in one pass over the text.
    const qsizetype firstCr = text.indexOf(QLatin1Char('\r'));
    if (firstCr < 0)
        return text;
    QChar *const begin = text.data();
    const QChar *const end = begin + text.size();
    QChar *w = begin + firstCr;
    for (const QChar *r = w; r < end; ++r) {
        if (*r == u'\r') {
            *w++ = u'\n';
            if (r + 1 < end && r[1] == u'\n')
                ++r;
        } else {
            *w++ = *r;
        }
    }
    text.truncate(w - begin);
    return text;
}

QString stripAngles(const QString &value)
{
    if (value.size() > 1 && value.startsWith(QLatin1Char('<')) && value.endsWith(QLatin1Char('>')))
        return value.mid(1, value.size() - 2);
    return value;
}

} // namespace

TMailPart::TMailPart(TMIMEMessage *message)
    : m_message(message), m_charset(message->DefaultCharset())
{
}

TMailPart::~TMailPart() = default;

QByteArray TMailPart::mimeType() const
{
    if (m_majorType.isEmpty())
        return "text/plain";
    return (m_majorType + '/' + m_subtype).toLower();
}

bool TMailPart::isEnclosingMessage() const
{
    return m_contentType == ContentType::Message && (m_subtype == "RFC822" || m_subtype == "GLOBAL");
}

void TMailPart::resetForEnclosedMessage()
{
    // The enclosed message starts from the defaults of any message: without a Content-Type
    // of its own it is plain text, not another enclosure.
    m_contentType = ContentType::Text;
    m_majorType.clear();
    m_subtype.clear();
    m_textSubtype = TextSubtype::Plain;
    m_multipartSubtype = MultipartSubtype::None;
    m_transferEncoding = TransferEncoding::SevenBit;
    m_charset = m_message->DefaultCharset();
    m_charsetName.clear();
}

void TMailPart::ParseHeaders(MailLines &lines, bool enclosed)
{
    const char *data = lines.data.constData();
    const qsizetype end = lines.data.size();
    while (lines.pos < end) {
        const TextLine line = lineAt(data, lines.pos, end);
        if (line.size == 0) {
            lines.pos = line.next;
            if (!isEnclosingMessage() || isEncodedEnclosure())
                return;
            if (!m_enclosesMessage) {
                // The enclosed message starts after this part's own header block; what
                // encloses it further in is part of it.
                m_enclosesMessage = true;
                m_enclosedEncoding = m_transferEncoding;
                m_enclosed = {lines.data, lines.pos, end};
            }
            if (lines.pos >= end)
                return;
            const TextLine next = lineAt(data, lines.pos, end);
            if (next.size == 0) {
                lines.pos = next.next;
                return;
            }
            resetForEnclosedMessage();
            enclosed = true;
            continue;
        }
        if (!isHeaderLine(line.view())) {
            // Mail without the empty line before its body: the body starts here, not lost.
            return;
        }
        const HeaderField field = readHeaderField(data, lines.pos, end);
        lines.pos = field.next;
        const QByteArray name = field.name.toUpper();
        // The header values of a message enclosed in the root must not replace the root's own.
        if (enclosed && m_depth == 0 && !name.startsWith("CONTENT-"))
            continue;
        applyHeader(name, field.value);
    }
}

void TMailPart::applyHeader(const QByteArray &upperName, const QByteArray &value)
{
    if (upperName.isEmpty())
        return;
    // Only the headers a reader looks up are kept, so a part of thousands of headers stays small.
    if (m_headers.size() < TMIMEMessage::kMaxHeadersKept)
        m_headers.append({upperName, value});
    if (upperName == "CONTENT-TYPE") {
        applyContentType(value);
    } else if (upperName == "CONTENT-TRANSFER-ENCODING") {
        applyTransferEncoding(value);
    } else if (upperName == "CONTENT-DISPOSITION") {
        applyDisposition(value);
    } else if (upperName == "CONTENT-ID") {
        m_contentId = stripAngles(MimeCharsets::rawHeaderToUnicode(value));
    } else if (upperName == "RECEIVED") {
        m_received.append(MimeCharsets::rawHeaderToUnicode(value));
    } else if (upperName == "FROM") {
        m_from = MimeCodecs::decodeHeaderText(value);
    } else if (upperName == "TO") {
        m_to += parseAddressList(value);
    } else if (upperName == "CC") {
        m_cc += parseAddressList(value);
    } else if (upperName == "SUBJECT") {
        m_subject = MimeCodecs::decodeHeaderText(value);
    } else if (upperName == "X-PRIORITY") {
        bool ok = false;
        const int priority = value.toInt(&ok);
        m_priority = ok ? priority : 3;
    } else if (upperName == "RETURN-RECEIPT-TO") {
        m_returnReceiptTo = MimeCodecs::decodeHeaderText(value);
    } else if (upperName == "DATE") {
        m_date = parseRfc822Date(value);
    } else if (upperName == "USER-AGENT" || upperName == "X-MAILER") {
        m_mailer = MimeCharsets::rawHeaderToUnicode(value);
    }
}

void TMailPart::applyContentType(const QByteArray &value)
{
    const MimeCodecs::HeaderParams params = MimeCodecs::parseParams(value);
    const QByteArray media = params.value.toUpper();
    const qsizetype slash = media.indexOf('/');
    m_majorType = (slash < 0 ? media : media.first(slash)).trimmed();
    m_subtype = slash < 0 ? QByteArray() : media.mid(slash + 1).trimmed();
    m_textSubtype = TextSubtype::Plain;
    m_multipartSubtype = MultipartSubtype::None;
    if (m_majorType == "APPLICATION") {
        m_contentType = ContentType::Application;
    } else if (m_majorType == "AUDIO") {
        m_contentType = ContentType::Audio;
    } else if (m_majorType == "IMAGE") {
        m_contentType = ContentType::Image;
        m_imageSubtype = QString::fromLatin1(m_subtype);
    } else if (m_majorType == "MESSAGE") {
        m_contentType = ContentType::Message;
    } else if (m_majorType == "MULTIPART") {
        m_contentType = ContentType::Multipart;
        static const std::pair<const char *, MultipartSubtype> kSubtypes[] = {
            {"MIXED", MultipartSubtype::Mixed},       {"ALTERNATIVE", MultipartSubtype::Alternative},
            {"DIGEST", MultipartSubtype::Digest},     {"PARALLEL", MultipartSubtype::Parallel},
            {"RELATED", MultipartSubtype::Related},   {"REPORT", MultipartSubtype::Report}};
        m_multipartSubtype = MultipartSubtype::Other;
        for (const auto &[text, subtype] : kSubtypes) {
            if (m_subtype == text)
                m_multipartSubtype = subtype;
        }
        if (m_multipartSubtype == MultipartSubtype::Other)
            m_message->log(QStringLiteral("Unknown Content-Type, Multipart: ") + QString::fromLatin1(m_subtype));
    } else if (m_majorType == "TEXT") {
        m_contentType = ContentType::Text;
        if (m_subtype == "PLAIN") {
            m_textSubtype = TextSubtype::Plain;
        } else if (m_subtype == "HTML") {
            m_textSubtype = TextSubtype::Html;
        } else if (m_subtype == "X-VCARD") {
            m_textSubtype = TextSubtype::XVCard;
        } else {
            m_textSubtype = TextSubtype::Other;
            m_message->log(QStringLiteral("Unknown Content-Type, Text: ") + QString::fromLatin1(m_subtype));
        }
    } else if (m_majorType == "VIDEO") {
        m_contentType = ContentType::Video;
    } else {
        m_contentType = ContentType::Unknown;
        m_message->log(QStringLiteral("Unknown Content-Type: ") + QString::fromLatin1(m_majorType));
    }

    if (params.has("CHARSET")) {
        m_charsetName = params.text("CHARSET").trimmed().toLatin1().toUpper();
        m_charset = Charsets::idOfMessageCharset(m_charsetName);
    }
    if (params.has("NAME"))
        m_name = params.text("NAME");
    if (params.has("BOUNDARY")) {
        const QByteArray boundary = params.text("BOUNDARY").toUtf8();
        // An empty boundary would match every line that starts with "--".
        if (!boundary.isEmpty())
            m_boundary = "--" + boundary;
    }
    if (params.has("REPORT-TYPE"))
        m_reportType = params.text("REPORT-TYPE");
}

void TMailPart::applyTransferEncoding(const QByteArray &value)
{
    const QByteArray upper = value.trimmed().toUpper();
    static const std::pair<const char *, TransferEncoding> kEncodings[] = {
        {"7BIT", TransferEncoding::SevenBit},
        {"8BIT", TransferEncoding::EightBit},
        {"QUOTED-PRINTABLE", TransferEncoding::QuotedPrintable},
        {"BASE64", TransferEncoding::Base64},
        {"X-UU", TransferEncoding::XUU},
        {"X-UUENCODE", TransferEncoding::XUU},
        {"X-XX", TransferEncoding::XXX},
        {"BINARY", TransferEncoding::Binary}};
    for (const auto &[text, encoding] : kEncodings) {
        if (upper == text) {
            m_transferEncoding = encoding;
            return;
        }
    }
    m_transferEncoding = TransferEncoding::Unknown;
    m_message->log(QStringLiteral("Unknown Content-Transfer-Encoding: ") + QString::fromLatin1(upper));
}

void TMailPart::applyDisposition(const QByteArray &value)
{
    const MimeCodecs::HeaderParams params = MimeCodecs::parseParams(value);
    QByteArray kind = params.value.toUpper().trimmed();
    if (const qsizetype slash = kind.indexOf('/'); slash >= 0)
        kind.truncate(slash);
    m_attachment = kind == "ATTACHMENT";
    if (params.has("NAME"))
        m_name = params.text("NAME");
    if (params.has("FILENAME"))
        m_fileName = params.text("FILENAME");
}

QStringList TMailPart::parseAddressList(QByteArrayView value)
{
    // Read as Latin-1 so that each byte stays one character: the name's bytes go to the
    // RFC 2047 decoder unchanged.
    QStringList entries;
    for (const AddressEntry &entry : ParseAddressList(QString::fromLatin1(value))) {
        entries.append(QLatin1Char('"') + MimeCodecs::decodeHeaderText(entry.name.toLatin1()).trimmed()
                       + QLatin1String("\" <") + MimeCharsets::rawHeaderToUnicode(entry.address.toLatin1())
                       + QLatin1Char('>'));
    }
    return entries;
}

QString TMailPart::headerValue(QByteArrayView name) const
{
    const QByteArray upper = name.toByteArray().toUpper();
    for (qsizetype i = m_headers.size() - 1; i >= 0; --i) {
        if (m_headers[i].first == upper)
            return MimeCodecs::decodeHeaderText(m_headers[i].second);
    }
    return {};
}

TMailPart::BoundaryHit TMailPart::ReadBody(MailLines &lines, const QList<QByteArray> &boundaries)
{
    const char *data = lines.data.constData();
    const qsizetype end = lines.data.size();
    m_body.data = lines.data;
    m_body.begin = lines.pos;
    if (!boundaries.isEmpty()) {
        // Only lines that start with "--" can be delimiters; jumping from one "--" to the next
        // keeps long bodies (base64 has no "-") at the speed of a memory scan. std::string_view
        // searches with memchr; QByteArrayView::indexOf compares byte by byte in Qt 6.4.
        const std::string_view all(data, size_t(end));
        qsizetype at = lines.pos;
        while (true) {
            const size_t found = all.find("--", size_t(at));
            if (found == std::string_view::npos)
                break;
            at = qsizetype(found);
            if (at == m_body.begin || data[at - 1] == '\n' || data[at - 1] == '\r') {
                const TextLine line = lineAt(data, at, end);
                BoundaryHit hit = findDelimiter(line.view(), boundaries);
                if (hit.level >= 0) {
                    hit.textEnd = textEndBefore(data, at, m_body.begin);
                    m_body.end = hit.textEnd;
                    lines.pos = line.next;
                    return hit;
                }
            }
            at += 2;
        }
    }
    m_body.end = end;
    lines.pos = end;
    return {-1, false, end};
}

TMailPart::BoundaryHit TMailPart::skipEpilogue(MailLines &lines, const QList<QByteArray> &outer) const
{
    const char *data = lines.data.constData();
    const qsizetype end = lines.data.size();
    while (lines.pos < end) {
        const qsizetype lineStart = lines.pos;
        const TextLine line = lineAt(data, lineStart, end);
        lines.pos = line.next;
        BoundaryHit hit = findDelimiter(line.view(), outer);
        if (hit.level >= 0) {
            hit.textEnd = textEndBefore(data, lineStart, 0);
            return hit;
        }
    }
    return {-1, false, end};
}

TMailPart::BoundaryHit TMailPart::ParseSubParts(MailLines &lines, const QList<QByteArray> &boundaries,
                                                BoundaryHit first)
{
    const int level = static_cast<int>(boundaries.size()) - 1;
    const QList<QByteArray> outer = boundaries.first(level);
    BoundaryHit hit = first;
    const char *data = lines.data.constData();
    while (hit.level == level && !hit.closing) {
        // Delimiters right after each other enclose nothing; no empty part is made of them.
        while (!lines.atEnd()) {
            const TextLine line = lineAt(data, lines.pos, lines.data.size());
            BoundaryHit again = findDelimiter(line.view(), boundaries);
            if (again.level < 0)
                break;
            again.textEnd = textEndBefore(data, lines.pos, 0);
            lines.pos = line.next;
            hit = again;
            if (again.level != level || again.closing)
                break;
        }
        if (hit.level != level || hit.closing)
            break;
        if (m_message->m_partCount >= TMIMEMessage::kMaxParts) {
            m_message->logLimit(QStringLiteral("Too many parts"));
            lines.pos = lines.data.size();
            return {-1, false, lines.pos};
        }
        ++m_message->m_partCount;
        auto child = std::make_unique<TMailPart>(m_message);
        child->m_boundary = m_boundary;
        child->m_depth = m_depth + 1;
        // The parts of a digest are messages unless they say otherwise (RFC 2046, 5.1.5).
        if (m_multipartSubtype == MultipartSubtype::Digest) {
            child->m_contentType = ContentType::Message;
            child->m_majorType = "MESSAGE";
            child->m_subtype = "RFC822";
        }
        child->ParseHeaders(lines);
        QList<QByteArray> childBoundaries = boundaries;
        const bool split = child->m_contentType == ContentType::Multipart && !child->m_boundary.isEmpty()
                           && child->m_depth < TMIMEMessage::kMaxDepth;
        if (child->m_contentType == ContentType::Multipart && child->m_depth >= TMIMEMessage::kMaxDepth)
            m_message->logLimit(QStringLiteral("Parts nested too deeply"));
        if (split)
            childBoundaries.append(child->m_boundary);
        hit = child->ReadBody(lines, childBoundaries);
        if (split)
            hit = child->ParseSubParts(lines, childBoundaries, hit);
        child->endEnclosedMessage(hit);
        child->readEncodedEnclosures();
        m_children.push_back(std::move(child));
    }
    if (hit.level == level && hit.closing)
        return skipEpilogue(lines, outer);
    return hit;
}

bool TMailPart::isEncodedEnclosure() const
{
    return isEnclosingMessage()
        && (m_transferEncoding == TransferEncoding::Base64 || m_transferEncoding == TransferEncoding::QuotedPrintable);
}

void TMailPart::readEncodedEnclosures()
{
    // RFC 2046 forbids these encodings on an enclosed message, yet senders use them: the
    // enclosed message is what the body decodes to (RFC 2045, 6.1), which may itself enclose
    // another one the same way.
    for (int level = 0; isEncodedEnclosure(); ++level) {
        if (level >= TMIMEMessage::kMaxDepth) {
            m_message->logLimit(QStringLiteral("Parts nested too deeply"));
            return;
        }
        QByteArray decoded;
        MailBodyDecoder::decode(m_body, m_transferEncoding, {}, [&decoded](QByteArray &chunk) {
            decoded += chunk;
            chunk.clear();
        });
        MailLines inner{decoded, 0};
        m_enclosesMessage = true;
        m_enclosedEncoding = TransferEncoding::SevenBit;
        m_enclosed = {decoded, 0, decoded.size()};
        resetForEnclosedMessage();
        ParseHeaders(inner, true);
        const bool split = m_contentType == ContentType::Multipart && !m_boundary.isEmpty() && m_depth < TMIMEMessage::kMaxDepth;
        const QList<QByteArray> boundaries = split ? QList<QByteArray>{m_boundary} : QList<QByteArray>{};
        BoundaryHit hit = ReadBody(inner, boundaries);
        if (split)
            hit = ParseSubParts(inner, boundaries, hit);
        endEnclosedMessage(hit);
    }
}

void TMailPart::endEnclosedMessage(const BoundaryHit &hit)
{
    if (m_enclosesMessage)
        m_enclosed.end = qMax(m_enclosed.begin, hit.textEnd);
}

bool TMailPart::decodeInto(const std::function<bool()> &keepGoing,
                           const std::function<void(QByteArray &)> &flush) const
{
    return MailBodyDecoder::decode(m_body, m_transferEncoding, keepGoing, flush);
}

QByteArray TMailPart::decodeBytes() const
{
    QByteArray result;
    MailBodyDecoder::decode(content(), contentEncoding(), {},
                            [&result](QByteArray &chunk) { result += chunk; });
    return result;
}

QString TMailPart::DecodeText() const
{
    m_message->m_decodeTimedOut = false;
    return m_message->decodeTextOf(*this);
}

void TMailPart::DecodeToStream(QIODevice &stream) const
{
    MailBodyDecoder::decode(content(), contentEncoding(), {},
                            [&stream](QByteArray &chunk) { stream.write(chunk); });
    if (!stream.isSequential())
        stream.seek(0);
}

TMailDecodePartThread *TMailPart::StartDecodeThread(QObject *context, std::function<void(QIODevice *)> onDecoded,
                                                    QIODevice *stream) const
{
    auto *thread = new TMailDecodePartThread(content(), contentEncoding(), stream);
    QPointer<TMailDecodePartThread> guard(thread);
    // The completion is queued to the window; a decode stopped since then has been deleted
    // and the guard drops its stale completion.
    QObject::connect(thread, &TMailDecodePartThread::partDecoded, context,
                     [guard, onDecoded = std::move(onDecoded)](QIODevice *decoded) {
                         if (guard && !guard->isInterruptionRequested())
                             onDecoded(decoded);
                     },
                     Qt::QueuedConnection);
    m_message->m_threads.append(thread);
    thread->start();
    return thread;
}

bool TMailPart::IsAttachment(bool allAttachments) const
{
    if (allAttachments)
        return !m_fileName.isEmpty() || !m_name.isEmpty();
    return m_attachment;
}

bool TMailPart::isInlineImage() const
{
    return (m_contentType == ContentType::Application || m_contentType == ContentType::Image) && !m_contentId.isEmpty();
}

QString TMIMEMessage::decodeTextOf(const TMailPart &part)
{
    const quint32 started = m_tick();
    QByteArray bytes;
    const bool complete = part.decodeInto(
        [this, started] {
            // Unsigned difference: right across a wrap of the tick counter.
            return static_cast<quint32>(m_tick() - started) <= static_cast<quint32>(kDecodeTimeLimitMs);
        },
        [&bytes](QByteArray &chunk) { bytes += chunk; });
    if (!complete)
        m_decodeTimedOut = true;
    return toDisplayText(bytes, part.charsetName());
}
