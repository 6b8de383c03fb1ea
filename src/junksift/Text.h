// Byte-string helpers shared by the reader and the checks. Texts are 8-bit and of no
// particular charset, so case folding is ASCII only and "blank" means any byte up to 0x20.
#pragma once

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace junksift {

inline bool isBlank(char c)
{
    return static_cast<unsigned char>(c) <= 0x20;
}

// A header line that starts with one of these continues the header before it.
inline bool isFoldBlank(char c)
{
    return c == ' ' || c == '\t';
}

inline std::string_view trimLeft(std::string_view s)
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    return s;
}

inline std::string_view trimRight(std::string_view s)
{
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

inline std::string_view trim(std::string_view s)
{
    return trimRight(trimLeft(s));
}

inline char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline char upperAscii(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string toLowerAscii(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = lowerAscii(c);
    return out;
}

inline std::string toUpperAscii(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = upperAscii(c);
    return out;
}

inline bool startsWithNoCase(std::string_view s, std::string_view prefix)
{
    if (s.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (lowerAscii(s[i]) != lowerAscii(prefix[i]))
            return false;
    }
    return true;
}

inline bool equalsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && startsWithNoCase(a, b);
}

// Splits a ";"-separated list. An empty text has no entries and a closing ";" does not open
// another one, but empty entries between separators are kept: callers decide what they mean.
inline std::vector<std::string_view> splitList(std::string_view s)
{
    std::vector<std::string_view> entries;
    while (!s.empty()) {
        const size_t p = s.find(';');
        entries.push_back(s.substr(0, p));
        if (p == std::string_view::npos)
            break;
        s.remove_prefix(p + 1);
    }
    return entries;
}

// Walks the lines of a text. A line ends at CR LF, LF or CR; a line break at the very end
// does not start another (empty) line.
class LineReader {
public:
    explicit LineReader(std::string_view text) : m_text(text) {}

    bool next(std::string_view& line)
    {
        if (m_pos >= m_text.size())
            return false;
        const size_t end = lineEnd();
        if (end == std::string_view::npos) {
            line = m_text.substr(m_pos);
            m_pos = m_text.size();
            return true;
        }
        line = m_text.substr(m_pos, end - m_pos);
        m_pos = end + 1;
        if (m_text[end] == '\r' && m_pos < m_text.size() && m_text[m_pos] == '\n')
            ++m_pos;
        return true;
    }

    bool atEnd() const { return m_pos >= m_text.size(); }
    // Offset of the first byte not yet read.
    size_t position() const { return m_pos; }

private:
    // The first CR or LF from m_pos. Two vectorised searches instead of find_first_of,
    // which tests each byte against the set with a call of its own.
    size_t lineEnd() const
    {
        const char* begin = m_text.data() + m_pos;
        const size_t rest = m_text.size() - m_pos;
        const void* lf = std::memchr(begin, '\n', rest);
        const size_t lfOffset = lf ? static_cast<size_t>(static_cast<const char*>(lf) - begin) : rest;
        const void* cr = std::memchr(begin, '\r', lfOffset);
        if (cr)
            return m_pos + static_cast<size_t>(static_cast<const char*>(cr) - begin);
        return lf ? m_pos + lfOffset : std::string_view::npos;
    }

    std::string_view m_text;
    size_t m_pos = 0;
};

} // namespace junksift
