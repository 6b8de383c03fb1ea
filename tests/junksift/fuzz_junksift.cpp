// libFuzzer entry for ExecJunksift. The input is the message, optionally followed by a NUL
// and an accepted-addresses list, and by another NUL and a list value given to both list
// filters for this run. The hit buffer is exactly as large as the client's, so
// AddressSanitizer sees any write past it.
#include "junksift.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The next NUL-terminated field of the input; the rest of it when there is no NUL.
std::string takeField(std::string_view& input)
{
    const size_t nul = input.find('\0');
    const std::string field(input.substr(0, nul));
    input.remove_prefix(nul == std::string_view::npos ? input.size() : nul + 1);
    return field;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string message = takeField(input);
    const std::string accepted = takeField(input);
    const bool listsGiven = !input.empty();
    const std::string lists = takeField(input);
    if (listsGiven) {
        SetSpamFilter(2, lists.c_str(), 100);
        SetSpamFilter(4, lists.c_str(), 100);
    }

    std::vector<char> hits(1024);
    const int32_t spam = ExecJunksift(message.c_str(), accepted.c_str(), hits.data(), 1);
    if ((spam & ~1) != 0 || std::memchr(hits.data(), 0, hits.size()) == nullptr)
        __builtin_trap();

    if (listsGiven) {
        SetSpamFilter(2, "Adv", 100);
        SetSpamFilter(4, "X-AntiAbuse", 100);
    }
    return 0;
}
