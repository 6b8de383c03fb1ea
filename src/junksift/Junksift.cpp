// The library's C interface. Nothing may escape it: every entry point catches what the
// checks could throw, and the hit buffer is written within the size the client allocates.
#include "junksift.h"

#include "SpamCheck.h"
#include "SpamFilterTable.h"

#include <cstring>
#include <string>

namespace {

constexpr size_t kHitBufferSize = 1024;

// Built when the library is loaded and destroyed when it is unloaded, so that every load
// starts from the defaults.
junksift::SpamFilterTable g_table;

void writeHits(const std::vector<int32_t>& hits, char* buffer)
{
    size_t used = 0;
    for (int32_t id : hits) {
        const std::string entry = std::to_string(id) + ';';
        if (used + entry.size() + 1 > kHitBufferSize)
            break;
        std::memcpy(buffer + used, entry.data(), entry.size());
        used += entry.size();
    }
    buffer[used] = '\0';
}

} // namespace

extern "C" {

int32_t SpamFilterCount(void)
{
    return junksift::SpamFilterTable::Count;
}

int32_t SpamFilterId(int32_t index)
{
    const junksift::TSpamFilterData* filter = g_table.at(index);
    return filter ? filter->Id : 0;
}

const char* SpamFilterName(int32_t index)
{
    const junksift::TSpamFilterData* filter = g_table.at(index);
    return filter ? filter->Name : nullptr;
}

const char* SpamFilterValue(int32_t index)
{
    const junksift::TSpamFilterData* filter = g_table.at(index);
    return filter ? filter->Value.c_str() : nullptr;
}

int32_t SpamFilterPoints(int32_t index)
{
    const junksift::TSpamFilterData* filter = g_table.at(index);
    return filter ? filter->Points : 0;
}

void SetSpamFilter(int32_t id, const char* value, int32_t points)
{
    try {
        g_table.set(id, value, points);
    } catch (...) {
        // Out of memory while copying the value: the filter keeps what it had.
    }
}

int32_t ExecJunksift(const char* message, const char* acceptedAddresses, char* hits, int32_t wantHits)
{
    if (!message)
        return 0;
    try {
        const junksift::SpamCheckResult result =
            junksift::checkMessage(message, acceptedAddresses ? acceptedAddresses : "", g_table);
        if ((wantHits & 0xFF) != 0 && hits)
            writeHits(result.hits, hits);
        return result.spam ? 1 : 0;
    } catch (...) {
        // A message the checks cannot get through is not judged spam, as a damaged one.
        return 0;
    }
}

} // extern "C"
