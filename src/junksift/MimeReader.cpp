#include "MimeReader.h"

#include "Text.h"

namespace junksift {

namespace {

// Deeper nesting than any mailer writes; beyond it parts are left closed so that a hostile
// message cannot drive the recursion.
constexpr int kMaxNesting = 64;

std::string_view headerName(std::string_view line)
{
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return {};
    return trimRight(line.substr(0, colon));
}

// Cuts the parameters off a structured value: "text/plain; charset=x" gives "text/plain".
std::string_view leadingToken(std::string_view value)
{
    return trim(value.substr(0, value.find(';')));
}

void readParameters(std::string_view rest, ContentType& type)
{
    while (!rest.empty()) {
        const size_t eq = rest.find_first_of("=;");
        if (eq == std::string_view::npos)
            return;
        if (rest[eq] == ';') {
            rest.remove_prefix(eq + 1);
            continue;
        }
        const std::string_view name = trim(rest.substr(0, eq));
        rest = trimLeft(rest.substr(eq + 1));
        std::string value;
        if (!rest.empty() && rest.front() == '"') {
            size_t i = 1;
            for (; i < rest.size() && rest[i] != '"'; ++i) {
                if (rest[i] == '\\' && i + 1 < rest.size())
                    ++i;
                value += rest[i];
            }
            rest.remove_prefix(i < rest.size() ? i + 1 : i);
            const size_t semi = rest.find(';');
            rest.remove_prefix(semi == std::string_view::npos ? rest.size() : semi + 1);
        } else {
            const size_t semi = rest.find(';');
            value = trim(rest.substr(0, semi));
            rest.remove_prefix(semi == std::string_view::npos ? rest.size() : semi + 1);
        }
        if (equalsNoCase(name, "charset") && type.charset.empty())
            type.charset = std::move(value);
        else if (equalsNoCase(name, "boundary") && type.boundary.empty())
            type.boundary = std::move(value);
    }
}

MimePart describePart(const HeaderBlock& headers)
{
    MimePart part;
    part.contentType = parseContentType(headers.value("Content-Type"));
    part.transferEncoding = toLowerAscii(trim(headers.value("Content-Transfer-Encoding")));
    part.disposition = toLowerAscii(leadingToken(headers.value("Content-Disposition")));
    part.body = headers.body();
    return part;
}

// Calls onPart with the text of each body part between the delimiter lines of boundary;
// the line break before a delimiter belongs to the delimiter.
bool forEachBodyPart(std::string_view body, std::string_view boundary,
                     const std::function<bool(std::string_view)>& onPart)
{
    const std::string delimiter = "--" + std::string(boundary);
    LineReader reader(body);
    std::string_view line;
    size_t partStart = std::string_view::npos;
    size_t lineStart = 0;
    while (reader.next(line)) {
        const size_t thisLine = lineStart;
        lineStart = reader.position();
        if (line.size() < delimiter.size() || line.compare(0, delimiter.size(), delimiter) != 0)
            continue;
        const std::string_view rest = line.substr(delimiter.size());
        const bool closing = rest.size() >= 2 && rest[0] == '-' && rest[1] == '-';
        if (!closing && !trim(rest).empty())
            continue;
        if (partStart != std::string_view::npos) {
            size_t end = thisLine;
            if (end > partStart && body[end - 1] == '\n')
                --end;
            if (end > partStart && body[end - 1] == '\r')
                --end;
            if (!onPart(body.substr(partStart, end - partStart)))
                return false;
        }
        if (closing)
            return true;
        partStart = reader.position();
    }
    if (partStart != std::string_view::npos)
        return onPart(body.substr(partStart));
    return true;
}

bool walk(const HeaderBlock& headers, int depth, const std::function<bool(const MimePart&)>& visit)
{
    const MimePart part = describePart(headers);
    if (!visit(part))
        return false;
    if (part.contentType.type != "multipart" || part.contentType.boundary.empty() || depth >= kMaxNesting)
        return true;
    return forEachBodyPart(part.body, part.contentType.boundary, [&](std::string_view text) {
        return walk(HeaderBlock(text), depth + 1, visit);
    });
}

int base64Digit(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = lowerAscii(c);
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Bytes that are not of the alphabet (padding, stray characters) are passed over.
void appendBase64(std::string_view text, std::string& out)
{
    unsigned bits = 0;
    int count = 0;
    for (char c : text) {
        const int d = base64Digit(c);
        if (d < 0)
            continue;
        bits = (bits << 6) | static_cast<unsigned>(d);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
}

void appendQ(std::string_view text, std::string& out)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '_') {
            out += ' ';
        } else if (c == '=' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 && hexDigit(text[i + 2]) >= 0) {
            out += static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
}

// Decodes the encoded word starting at text[start] ("=?charset?B?...?="); gives the offset
// after it, or npos when the text there is not an encoded word. lastClose is the offset of
// the text's last "?=".
size_t decodeWordAt(std::string_view text, size_t start, size_t lastClose, std::string& out)
{
    const size_t charsetEnd = text.find('?', start + 2);
    if (charsetEnd == std::string_view::npos || charsetEnd == start + 2)
        return std::string_view::npos;
    if (charsetEnd + 2 >= text.size() || text[charsetEnd + 2] != '?')
        return std::string_view::npos;
    const char encoding = upperAscii(text[charsetEnd + 1]);
    if (encoding != 'B' && encoding != 'Q')
        return std::string_view::npos;
    const size_t textStart = charsetEnd + 3;
    // Past the last "?=" no word can end: not searching there keeps a text full of
    // unterminated words from costing a scan to its end for each of them.
    if (lastClose == std::string_view::npos || lastClose < textStart)
        return std::string_view::npos;
    const size_t textEnd = text.find("?=", textStart);
    const std::string_view encoded = text.substr(textStart, textEnd - textStart);
    if (encoding == 'B')
        appendBase64(encoded, out);
    else
        appendQ(encoded, out);
    return textEnd + 2;
}

} // namespace

HeaderBlock::HeaderBlock(std::string_view text)
{
    LineReader reader(text);
    std::string_view line;
    bool sawEmptyLine = false;
    while (reader.next(line)) {
        if (line.empty()) {
            sawEmptyLine = true;
            break;
        }
        if (isFoldBlank(line.front()) && !m_lines.empty())
            m_lines.back().append(line);
        else
            m_lines.emplace_back(line);
    }
    if (sawEmptyLine)
        m_body = text.substr(reader.position());
}

std::string_view HeaderBlock::value(std::string_view name) const
{
    for (const std::string& line : m_lines) {
        if (equalsNoCase(headerName(line), name))
            return trim(std::string_view(line).substr(line.find(':') + 1));
    }
    return {};
}

ContentType parseContentType(std::string_view value)
{
    ContentType type;
    const std::string_view media = leadingToken(value);
    const size_t slash = media.find('/');
    if (slash != std::string_view::npos && slash > 0) {
        type.type = toLowerAscii(trim(media.substr(0, slash)));
        type.subtype = toLowerAscii(trim(media.substr(slash + 1)));
    }
    const size_t semi = value.find(';');
    if (semi != std::string_view::npos)
        readParameters(value.substr(semi + 1), type);
    return type;
}

void walkParts(const HeaderBlock& headers, const std::function<bool(const MimePart&)>& visit)
{
    walk(headers, 0, visit);
}

std::string decodeEncodedWords(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    const size_t lastClose = text.rfind("?=");
    size_t pos = 0;
    bool afterWord = false;
    while (pos < text.size()) {
        const size_t start = text.find("=?", pos);
        if (start == std::string_view::npos)
            break;
        const std::string_view gap = text.substr(pos, start - pos);
        std::string decoded;
        const size_t end = decodeWordAt(text, start, lastClose, decoded);
        if (end == std::string_view::npos) {
            out.append(text.substr(pos, start + 2 - pos));
            pos = start + 2;
            afterWord = false;
            continue;
        }
        // Blanks between two encoded words only separate them.
        if (!(afterWord && trim(gap).empty()))
            out.append(gap);
        out.append(decoded);
        pos = end;
        afterWord = true;
    }
    out.append(text.substr(pos));
    return out;
}

} // namespace junksift
