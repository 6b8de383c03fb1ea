#include "Addresses.h"

#include "MimeReader.h"
#include "Text.h"

namespace junksift {

namespace {

// Narrows candidate to the text between the first open and the first close after it; the
// text before open becomes the name when none was found yet.
void takeBracketed(std::string_view work, char open, char close, std::string& candidate, std::string& name)
{
    const size_t from = work.find(open);
    if (from == std::string_view::npos)
        return;
    const size_t to = work.find(close, from + 1);
    if (to == std::string_view::npos)
        return;
    candidate = trim(work.substr(from + 1, to - from - 1));
    if (name.empty())
        name = trim(work.substr(0, from));
}

} // namespace

SplitAddressResult SplitAddress(std::string_view text)
{
    std::string_view work = text;
    std::string candidate(text);
    std::string name;
    if (work.find('"') != std::string_view::npos) {
        work.remove_prefix(1);
        const size_t quote = work.find('"');
        if (quote != std::string_view::npos) {
            name = trim(work.substr(0, quote));
            work.remove_prefix(quote + 1);
        }
    }
    takeBracketed(work, '<', '>', candidate, name);
    takeBracketed(work, '(', ')', candidate, name);

    SplitAddressResult result;
    if (candidate.find('@') != std::string::npos) {
        result.name = std::move(name);
        result.address = std::move(candidate);
    } else if (name.find('@') == std::string::npos) {
        result.name = trim(std::string(trim(candidate)) + " " + name);
    } else {
        result.name = std::move(candidate);
        result.address = std::move(name);
    }
    return result;
}

std::vector<std::string> addressEntries(std::string_view headerValue)
{
    std::vector<std::string> entries;
    bool quoted = false;
    size_t start = 0;
    for (size_t i = 0; i <= headerValue.size(); ++i) {
        if (i < headerValue.size()) {
            if (headerValue[i] == '"')
                quoted = !quoted;
            if (headerValue[i] != ',' || quoted)
                continue;
        }
        const std::string_view entry = trim(headerValue.substr(start, i - start));
        if (!entry.empty())
            entries.push_back(decodeEncodedWords(entry));
        start = i + 1;
    }
    return entries;
}

} // namespace junksift
