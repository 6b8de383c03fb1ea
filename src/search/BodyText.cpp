#include "search/BodyText.h"

#include "mailformat/HeaderParameters.h"
#include "mailformat/MimeCharsets.h"
#include "mailformat/MimeCodecs.h"


#include <QByteArrayList>
#include <QFile>

#include <algorithm>
#include <cstring>

namespace {

constexpr qsizetype BodyReadBlock = 8192;
// A "line" of a file without line ends is cut here, so a hostile file cannot make one
// line take all memory.
constexpr qsizetype LongestBodyLine = 1 << 20;
// Nested multiparts deeper than this are not looked into.
constexpr int DeepestBodyNesting = 16;

// Lines of a file read in blocks; a line ends at CR LF, CR or LF. A line is a view into
// the reader's buffer, good until the next call.
class BodyLineReader
{
public:
    explicit BodyLineReader(QFile &file) : m_file(file) {}

    bool next(QByteArrayView &line)
    {
        for (;;) {
            const char *data = m_buffer.constData();
            const qsizetype size = m_buffer.size();
            qsizetype end = lineEnd(data, m_pos, size);
            if (end < size) {
                // A CR at the end of the block may be the first half of CR LF.
                if (data[end] == '\r' && end + 1 == size && !m_atEnd) {
                    refill();
                    continue;
                }
                line = QByteArrayView(data + m_pos, end - m_pos);
                m_pos = end + 1;
                if (data[end] == '\r' && m_pos < size && data[m_pos] == '\n')
                    ++m_pos;
                return true;
            }
            if (m_atEnd || size - m_pos >= LongestBodyLine) {
                if (m_pos >= size)
                    return false;
                line = QByteArrayView(data + m_pos, size - m_pos);
                m_pos = size;
                return true;
            }
            refill();
        }
    }

private:
    // The first CR or LF from `from` on, or `size`.
    static qsizetype lineEnd(const char *data, qsizetype from, qsizetype size)
    {
        const auto *lf = static_cast<const char *>(std::memchr(data + from, '\n', size_t(size - from)));
        const qsizetype lfAt = lf ? lf - data : size;
        const auto *cr = static_cast<const char *>(std::memchr(data + from, '\r', size_t(lfAt - from)));
        return cr ? cr - data : lfAt;
    }

    // The unread rest moves to the front and the next block is read in behind it, straight
    // into the buffer.
    void refill()
    {
        m_buffer.remove(0, m_pos);
        m_pos = 0;
        const qsizetype kept = m_buffer.size();
        m_buffer.resize(kept + BodyReadBlock);
        const qint64 got = m_file.read(m_buffer.data() + kept, BodyReadBlock);
        m_buffer.resize(kept + std::max<qint64>(got, 0));
        if (got <= 0)
            m_atEnd = true;
    }

    QFile &m_file;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    bool m_atEnd = false;
};

enum class BodyEncoding { Plain, QuotedPrintable, Base64 };

struct PartHeader
{
    QByteArray type = "text/plain"; // lower case; a message that names none is plain text
    QByteArray charset;
    QByteArray boundary;
    BodyEncoding encoding = BodyEncoding::Plain;
};

void applyHeaderField(const QByteArray &field, PartHeader &header)
{
    // Only the Content- fields count; most fields are passed over without being taken apart.
    qsizetype start = 0;
    while (start < field.size() && (field[start] == ' ' || field[start] == '\t'))
        ++start;
    if (field.size() - start < 8 || qstrnicmp(field.constData() + start, "content-", 8) != 0)
        return;
    const qsizetype colon = field.indexOf(':');
    if (colon <= 0)
        return;
    const QByteArray name = field.left(colon).trimmed().toLower();
    const QByteArray value = field.mid(colon + 1);
    if (name == "content-type") {
        const MimeCodecs::HeaderParams params = MimeCodecs::parseParams(value);
        header.type = params.value.toLower();
        header.charset = params.token("CHARSET");
        header.boundary = params.token("BOUNDARY");
    } else if (name == "content-transfer-encoding") {
        const QByteArray encoding = value.trimmed().toLower();
        if (encoding == "quoted-printable")
            header.encoding = BodyEncoding::QuotedPrintable;
        else if (encoding == "base64")
            header.encoding = BodyEncoding::Base64;
        else
            header.encoding = BodyEncoding::Plain;
    }
}

// Reads a header block up to its empty line, joining folded lines.
PartHeader readPartHeader(BodyLineReader &reader)
{
    PartHeader header;
    QByteArray field;
    QByteArrayView line;
    while (reader.next(line) && !line.isEmpty()) {
        if ((line.startsWith(' ') || line.startsWith('\t')) && !field.isEmpty()) {
            field += ' ';
            field += line.trimmed();
            continue;
        }
        applyHeaderField(field, header);
        field = line.toByteArray();
    }
    applyHeaderField(field, header);
    return header;
}

bool isWantedType(const QByteArray &type, bool htmlWanted)
{
    return type == "text/plain" || type == "text/enriched" || (htmlWanted && type == "text/html");
}

// The boundary of the enclosing multiparts that this line opens or closes, as an index
// into `boundaries` (innermost last), or -1.
int boundaryLevel(QByteArrayView line, const QByteArrayList &boundaries, bool *closing)
{
    if (!line.startsWith("--"))
        return -1;
    for (qsizetype i = boundaries.size() - 1; i >= 0; --i) {
        const QByteArray &b = boundaries.at(i);
        if (line.size() >= b.size() + 2 && line.sliced(2, b.size()) == b) {
            *closing = line.sliced(2 + b.size()).startsWith("--");
            return int(i);
        }
    }
    return -1;
}

// The decoded bytes of a part as text in its charset.
QString partText(const QByteArray &bytes, const PartHeader &header)
{
    // Most bodies are plain ASCII in a charset that reads ASCII as itself, and making a
    // converter costs more than reading the text. (Seven-bit charsets such as ISO-2022-JP
    // and UTF-7, and UTF-16, are not of that kind.)
    const QByteArray charset = header.charset.toLower();
    const bool asciiCharset = charset.isEmpty() || charset == "us-ascii" || charset == "utf-8"
            || charset.startsWith("iso-8859-") || charset.startsWith("windows-125");
    const bool ascii = asciiCharset
            && std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return uchar(c) < 0x80 && c != 0; });
    return ascii ? QString::fromLatin1(bytes) : MimeCharsets::toUnicode(bytes, header.charset);
}

// The quote stop and the line limit apply to the decoded text, so they work the same for
// quoted-printable and base64 bodies as for plain ones.
QString cutText(const QString &text, const BodyTextOptions &options)
{
    QString out;
    out.reserve(text.size() + 1);
    int lines = 0;
    qsizetype pos = 0;
    while (pos < text.size() && lines < options.maxLines) {
        qsizetype end = pos;
        while (end < text.size() && text[end] != u'\r' && text[end] != u'\n')
            ++end;
        const QStringView line = QStringView(text).sliced(pos, end - pos);
        out += line;
        out += u'\n';
        ++lines;
        if (options.stopAtQuote && line.startsWith(options.quoteChar))
            break;
        pos = end < text.size() && text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n' ? end + 2
                                                                                                       : end + 1;
    }
    return out;
}

QString readWantedPart(BodyLineReader &reader, const PartHeader &header, const QByteArrayList &boundaries,
                       const BodyTextOptions &options)
{
    // Decoded as it is read: the lines are views that the next read replaces.
    QByteArray bytes;
    MimeCodecs::Base64Decoder base64;
    QByteArrayView line;
    // Encoded lines may hold several text lines each; the limit on decoded lines follows.
    const int rawLimit = header.encoding == BodyEncoding::Plain ? options.maxLines : options.maxLines * 4 + 4;
    int lines = 0;
    while (lines < rawLimit && reader.next(line)) {
        bool closing = false;
        if (boundaryLevel(line, boundaries, &closing) >= 0)
            break;
        switch (header.encoding) {
        case BodyEncoding::QuotedPrintable:
            MimeCodecs::appendQuotedPrintableLine(line, true, bytes);
            break;
        case BodyEncoding::Base64:
            base64.feed(line, bytes);
            break;
        case BodyEncoding::Plain:
            if (lines > 0)
                bytes += '\n';
            bytes += line;
            break;
        }
        ++lines;
        // A plain body is cut here already; quoted lines of encoded bodies show only decoded.
        if (header.encoding == BodyEncoding::Plain && options.stopAtQuote && line.startsWith(options.quoteChar.toLatin1())
            && options.quoteChar.unicode() < 0x80)
            break;
    }
    if (header.encoding == BodyEncoding::Base64)
        base64.finish(bytes);
    return cutText(partText(bytes, header), options);
}

} // namespace

BodyTextOptions indexedBodyOptions()
{
    BodyTextOptions options;
    options.stopAtQuote = false;
    options.maxLines = IndexedBodyLines;
    return options;
}

std::optional<QString> ReadBodyText(const QString &filePath, const BodyTextOptions &options)
{
    QFile file(filePath);
    // The reader keeps its own buffer.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return std::nullopt;
    BodyLineReader reader(file);
    const PartHeader top = readPartHeader(reader);
    if (!top.type.startsWith("multipart/"))
        return isWantedType(top.type, options.htmlWanted) ? readWantedPart(reader, top, {}, options) : QString();
    if (top.boundary.isEmpty())
        return QString();

    QByteArrayList boundaries{top.boundary};
    QByteArrayView line;
    while (reader.next(line)) {
        bool closing = false;
        const int level = boundaryLevel(line, boundaries, &closing);
        if (level < 0)
            continue;
        boundaries.erase(boundaries.begin() + level + 1, boundaries.end());
        if (closing) {
            boundaries.removeLast();
            if (boundaries.isEmpty())
                break;
            continue;
        }
        const PartHeader part = readPartHeader(reader);
        if (part.type.startsWith("multipart/")) {
            if (!part.boundary.isEmpty() && boundaries.size() < DeepestBodyNesting)
                boundaries << part.boundary;
            continue;
        }
        if (isWantedType(part.type, options.htmlWanted))
            return readWantedPart(reader, part, boundaries, options);
    }
    return QString();
}
