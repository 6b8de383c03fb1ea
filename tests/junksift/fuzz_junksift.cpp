// libFuzzer entry for ExecJunksift. The input is the message, optionally followed by a NUL
// and an accepted-addresses list; the hit buffer is exactly as large as the client's, so
// AddressSanitizer sees any write past it.
#include "junksift.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    const void* nul = std::memchr(bytes, 0, size);
    const size_t messageSize = nul ? static_cast<size_t>(static_cast<const char*>(nul) - bytes) : size;
    const std::string message(bytes, messageSize);
    const std::string accepted = nul ? std::string(bytes + messageSize + 1, size - messageSize - 1).c_str() : "";

    std::vector<char> hits(1024);
    const int32_t spam = ExecJunksift(message.c_str(), accepted.c_str(), hits.data(), 1);
    if ((spam & ~1) != 0 || std::memchr(hits.data(), 0, hits.size()) == nullptr)
        __builtin_trap();
    return 0;
}
