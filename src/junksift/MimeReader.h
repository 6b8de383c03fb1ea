// A small reader for what the checks need of a raw message: header fields with their
// continuation lines, the part tree of multipart bodies and RFC 2047 encoded words.
// Bodies are never decoded: a part hands out its body as written.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace junksift {

// The header block at the start of a message or part, up to the first empty line.
class HeaderBlock {
public:
    explicit HeaderBlock(std::string_view text);

    // Every header with its continuation lines joined (line breaks removed, blanks kept).
    const std::vector<std::string>& lines() const { return m_lines; }
    // The trimmed text after the first colon of the first header of that name; empty when
    // there is none.
    std::string_view value(std::string_view name) const;
    // What follows the empty line; empty when the text holds headers only.
    std::string_view body() const { return m_body; }

private:
    std::vector<std::string> m_lines;
    std::string_view m_body;
};

struct ContentType {
    std::string type = "text";   // lower-cased
    std::string subtype = "plain"; // lower-cased
    std::string charset;         // as written
    std::string boundary;
};

ContentType parseContentType(std::string_view value);

struct MimePart {
    ContentType contentType;
    std::string transferEncoding; // lower-cased
    std::string disposition;      // lower-cased, without its parameters
    std::string_view body;        // undecoded
};

// Visits the part of headers and, for a multipart, its sub-parts depth-first. Stops when
// visit returns false. Parts nested deeper than a fixed limit are visited but not opened.
void walkParts(const HeaderBlock& headers, const std::function<bool(const MimePart&)>& visit);

// Replaces RFC 2047 encoded words by their bytes; the words' charsets are not converted.
std::string decodeEncodedWords(std::string_view text);

} // namespace junksift
