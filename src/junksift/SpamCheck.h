// Scores one raw message against the filter table and the accepted addresses.
#pragma once

#include "SpamFilterTable.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace junksift {

struct SpamCheckResult {
    bool spam = false;
    std::vector<int32_t> hits; // ids of the tests that fired, in test order
};

SpamCheckResult checkMessage(std::string_view message, std::string_view acceptedAddresses,
                             const SpamFilterTable& table);

} // namespace junksift
