#include "SpamCheck.h"

#include "AcceptedAddresses.h"
#include "Addresses.h"
#include "MimeReader.h"
#include "Text.h"

#include <string>

namespace junksift {

namespace {

constexpr int64_t kSpamThreshold = 100;

// Headers the mail reader keeps in fields of their own; every other header line is looked
// at by the header-presence tests.
constexpr std::string_view kOwnFieldHeaders[] = {
    "From:", "To:", "Cc:", "Subject:", "Organization:", "Date:", "X-Mailer:", "X-Priority:",
    "Return-Receipt-To:", "X-BCC:", "MIME-Version:", "Content-Type:", "Content-Description:",
    "Content-Disposition:", "Content-ID:", "Content-Transfer-Encoding:",
};

std::string blanksForTabs(std::string_view line)
{
    std::string out(line);
    for (char& c : out) {
        if (c == '\t')
            c = ' ';
    }
    return out;
}

// The Received headers that were folded over more than one line, each with its lines joined
// by a CR. The account line the client puts on top of a stored message is never folded, so
// it does not count as a hop.
std::vector<std::string> foldedReceivedHeaders(std::string_view message)
{
    std::vector<std::string_view> lines;
    LineReader reader(message);
    std::string_view line;
    bool endedByEmptyLine = false;
    while (reader.next(line)) {
        if (line.empty()) {
            endedByEmptyLine = true;
            break;
        }
        lines.push_back(line);
    }
    // Without an empty line the header block runs to the message's last line, which is
    // never taken as a continuation.
    const size_t continuationEnd = endedByEmptyLine || lines.empty() ? lines.size() : lines.size() - 1;

    std::vector<std::string> received;
    size_t i = 0;
    while (i < lines.size()) {
        const std::string_view first = lines[i++];
        const bool isReceived = startsWithNoCase(first, "received:");
        std::string header = isReceived ? blanksForTabs(first) : std::string();
        for (; i < continuationEnd && isFoldBlank(lines[i].front()); ++i) {
            if (!isReceived)
                continue;
            header += '\r';
            header += trim(blanksForTabs(lines[i]));
        }
        if (!isReceived)
            continue;
        header.resize(trimRight(header).size());
        if (header.find('\r') != std::string::npos)
            received.push_back(std::move(header));
    }
    return received;
}

// The address the relays delivered the message for, from the "for <address>;" clause of
// the first Received header that names one.
std::string deliveryAddress(const std::vector<std::string>& received)
{
    std::string candidate;
    for (const std::string& header : received) {
        const size_t forPos = header.find("for ");
        if (forPos == std::string::npos)
            continue;
        const std::string_view after = std::string_view(header).substr(forPos + 4);
        const size_t semicolon = after.find(';');
        if (semicolon == std::string_view::npos || semicolon < 4)
            continue;
        candidate = trim(after.substr(0, semicolon));
        if (candidate.find('@', 1) != std::string::npos)
            break;
    }
    const size_t open = candidate.find('<');
    if (open != std::string::npos) {
        const size_t close = candidate.find('>', open + 1);
        if (close != std::string::npos)
            candidate = candidate.substr(open + 1, close - open - 1);
    }
    return candidate;
}

std::vector<std::string_view> otherHeaders(const HeaderBlock& headers)
{
    std::vector<std::string_view> others;
    for (const std::string& line : headers.lines()) {
        bool own = false;
        for (std::string_view name : kOwnFieldHeaders) {
            if (startsWithNoCase(line, name)) {
                own = true;
                break;
            }
        }
        if (!own)
            others.push_back(line);
    }
    return others;
}

bool isLatinCharset(std::string_view charset)
{
    const std::string name = toUpperAscii(charset.empty() ? std::string_view("US-ASCII") : charset);
    const std::string_view cs(name);
    const auto beginsWithAny = [&](std::initializer_list<std::string_view> prefixes) {
        for (std::string_view prefix : prefixes) {
            if (cs.starts_with(prefix))
                return true;
        }
        return false;
    };
    const auto containsAny = [&](std::initializer_list<std::string_view> parts) {
        for (std::string_view part : parts) {
            if (cs.find(part) != std::string_view::npos)
                return true;
        }
        return false;
    };
    if (beginsWithAny({"ISO-8859-10"}))
        return true;
    if (beginsWithAny({"ISO-8859-13", "ISO-8859-14", "ISO-8859-15"}))
        return false;
    if (beginsWithAny({"ISO-8859-2", "ISO-8859-3", "ISO-8859-4"}))
        return true;
    if (beginsWithAny({"ISO-8859-5", "ISO-8859-6", "ISO-8859-7", "ISO-8859-8"}))
        return false;
    if (beginsWithAny({"ISO-8859-9"}))
        return true;
    if (beginsWithAny({"WINDOWS-1252", "X-CP1252"}))
        return true;
    if (beginsWithAny({"WINDOWS-1250", "WINDOWS-1251", "WINDOWS-1253", "WINDOWS-1254", "WINDOWS-1255",
                       "WINDOWS-1256", "WINDOWS-1257", "WINDOWS-1258", "X-CP1250", "X-CP1251", "X-CP1253",
                       "X-CP1254", "X-CP1255", "X-CP1256", "X-CP1257", "X-CP1258"}))
        return false;
    if (beginsWithAny({"KOI8-R"}))
        return false;
    if (containsAny({"KAMENICKY", "895", "LATIN-2", "852"}))
        return false;
    if (beginsWithAny({"UTF-7", "UNICODE"}) || containsAny({"UTF-8", "UCS-4", "UCS-2"}))
        return false;
    return true;
}

// What the two body tests need of the part tree, gathered in one walk.
struct PartFindings {
    bool base64LatinText = false;
    bool htmlText = false;
    bool plainTextWithContent = false;
};

PartFindings examineParts(const HeaderBlock& headers)
{
    PartFindings found;
    walkParts(headers, [&found](const MimePart& part) {
        if (part.contentType.type != "text")
            return true;
        if (part.transferEncoding == "base64" && part.disposition != "attachment"
            && isLatinCharset(part.contentType.charset))
            found.base64LatinText = true;
        if (part.contentType.subtype == "html")
            found.htmlText = true;
        else if (part.contentType.subtype == "plain" && !trim(part.body).empty())
            found.plainTextWithContent = true;
        return !(found.base64LatinText && found.plainTextWithContent);
    });
    return found;
}

bool subjectHasPrefix(std::string_view subject, std::string_view value)
{
    for (std::string_view entry : splitList(value)) {
        if (!entry.empty() && startsWithNoCase(subject, entry))
            return true;
    }
    return false;
}

bool hasMostlyEightBitBytes(std::string_view subject)
{
    if (subject.empty())
        return false;
    size_t high = 0;
    for (char c : subject) {
        if (static_cast<unsigned char>(c) >= 128)
            ++high;
    }
    return high * 4 >= subject.size() * 3;
}

bool hasAnyHeader(const std::vector<std::string_view>& others, std::string_view value)
{
    for (std::string_view entry : splitList(value)) {
        for (std::string_view line : others) {
            if (startsWithNoCase(line, entry))
                return true;
        }
    }
    return false;
}

bool isForgedOutlook(std::string_view mailer, const std::vector<std::string_view>& others)
{
    if (!startsWithNoCase(mailer, "microsoft outlook"))
        return false;
    for (std::string_view line : others) {
        if (!startsWithNoCase(line, "X-MimeOLE"))
            continue;
        const size_t colon = line.find(':');
        if (colon != std::string_view::npos && !trim(line.substr(colon + 1)).empty())
            return false;
    }
    return true;
}

bool noRecipientAccepted(const std::vector<std::string>& toEntries, std::string_view acceptedAddresses)
{
    AcceptedAddresses accepted(acceptedAddresses);
    for (const std::string& entry : toEntries) {
        if (accepted.matches(SplitAddress(toLowerAscii(entry)).address))
            return false;
    }
    return true;
}

bool anyEntryContains(const std::vector<std::string>& entries, std::string_view text)
{
    for (const std::string& entry : entries) {
        if (entry.find(text) != std::string::npos)
            return true;
    }
    return false;
}

} // namespace

SpamCheckResult checkMessage(std::string_view message, std::string_view acceptedAddresses,
                             const SpamFilterTable& table)
{
    const HeaderBlock headers(message);
    const std::vector<std::string> received = foldedReceivedHeaders(message);
    const std::string delivery = deliveryAddress(received);
    const std::string subject = decodeEncodedWords(headers.value("Subject"));
    const std::vector<std::string> toEntries = addressEntries(headers.value("To"));
    const std::vector<std::string_view> others = otherHeaders(headers);

    SpamCheckResult result;
    // Points can be set to anything; summing in 64 bits keeps large ones from wrapping.
    int64_t score = 0;
    if (!acceptedAddresses.empty() && noRecipientAccepted(toEntries, acceptedAddresses)) {
        score = kSpamThreshold;
        result.hits.push_back(AcceptedAddressesTest);
    }

    bool partsExamined = false;
    PartFindings parts;
    const auto findings = [&]() -> const PartFindings& {
        if (!partsExamined) {
            parts = examineParts(headers);
            partsExamined = true;
        }
        return parts;
    };

    for (const TSpamFilterData& filter : table.filters()) {
        if (filter.Points <= 0)
            continue;
        bool fired = false;
        switch (filter.Id) {
        case DeliveryAddressFilter:
            fired = !delivery.empty() && !anyEntryContains(toEntries, delivery);
            break;
        case SubjectPrefixFilter:
            fired = subjectHasPrefix(subject, filter.Value);
            break;
        case SubjectBlanksFilter:
            fired = subject.find("       ", 1) != std::string::npos;
            break;
        case HeaderPresentFilter:
            fired = hasAnyHeader(others, filter.Value);
            break;
        case OneHopFilter:
            fired = received.size() == 1;
            break;
        case Base64LatinFilter:
            fired = findings().base64LatinText;
            break;
        case HtmlOnlyFilter:
            fired = findings().htmlText && !findings().plainTextWithContent;
            break;
        case EightBitSubjectFilter:
            fired = hasMostlyEightBitBytes(subject);
            break;
        case ForgedOutlookFilter:
            fired = isForgedOutlook(headers.value("X-Mailer"), others);
            break;
        default: // HeaderMissingFilter is configurable and reported but scores nothing
            break;
        }
        if (fired) {
            score += filter.Points;
            result.hits.push_back(filter.Id);
        }
    }
    result.spam = score >= kSpamThreshold;
    return result;
}

} // namespace junksift
