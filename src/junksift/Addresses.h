// Recipient lists: splitting a To header into entries and an entry into name and address.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace junksift {

struct SplitAddressResult {
    std::string name;
    std::string address; // empty when the entry holds no address
};

// Takes one recipient entry apart the way the mail client does ("Name" <a@b>, a@b (Name),
// Name <a@b>, a bare a@b).
SplitAddressResult SplitAddress(std::string_view text);

// The entries of an address header: split at commas outside double quotes, trimmed, empty
// ones dropped, encoded words decoded.
std::vector<std::string> addressEntries(std::string_view headerValue);

} // namespace junksift
