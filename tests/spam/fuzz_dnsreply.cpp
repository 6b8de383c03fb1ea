// Feeds arbitrary bytes as the reply to a blacklist query: the check must stay within the
// bytes and never call anything listed that is not a proper A answer to the question.
#include "spam/BlacklistDns.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray reply(reinterpret_cast<const char *>(data), qsizetype(size));
    isListingReply(reply, QStringLiteral("1.2.0.192.bl.example"));
    return 0;
}
