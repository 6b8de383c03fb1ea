#include "AcceptedAddresses.h"

#include "Text.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <new>
#include <vector>

namespace junksift {

namespace {

// The patterns come from the user but the addresses from the message: these bound the work
// of a pattern that backtracks badly on a long, hostile address.
constexpr uint32_t kMatchLimit = 100000;
constexpr uint32_t kDepthLimit = 1000;
constexpr uint32_t kHeapLimitKiB = 4096;

} // namespace

struct AcceptedAddresses::Engine {
    struct CodeFree {
        void operator()(pcre2_code* code) const { pcre2_code_free(code); }
    };
    struct ContextFree {
        void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
    };
    struct DataFree {
        void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
    };

    struct Pattern {
        std::unique_ptr<pcre2_code, CodeFree> code;
        bool exhausted = false;
    };

    std::vector<Pattern> patterns;
    std::unique_ptr<pcre2_match_context, ContextFree> context{pcre2_match_context_create(nullptr)};
    std::unique_ptr<pcre2_match_data, DataFree> data{pcre2_match_data_create(1, nullptr)};
};

AcceptedAddresses::AcceptedAddresses(std::string_view patterns) : m_engine(std::make_unique<Engine>())
{
    if (!m_engine->context || !m_engine->data)
        throw std::bad_alloc();
    pcre2_set_match_limit(m_engine->context.get(), kMatchLimit);
    pcre2_set_depth_limit(m_engine->context.get(), kDepthLimit);
    pcre2_set_heap_limit(m_engine->context.get(), kHeapLimitKiB);
    for (std::string_view text : splitList(patterns)) {
        if (text.empty())
            continue;
        int error = 0;
        PCRE2_SIZE offset = 0;
        Engine::Pattern pattern;
        pattern.code.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), PCRE2_CASELESS,
                                         &error, &offset, nullptr));
        if (pattern.code)
            m_engine->patterns.push_back(std::move(pattern));
    }
}

AcceptedAddresses::~AcceptedAddresses() = default;

bool AcceptedAddresses::matches(std::string_view address)
{
    // An empty view may have no storage, which the engine refuses.
    const auto subject = reinterpret_cast<PCRE2_SPTR>(address.empty() ? "" : address.data());
    for (Engine::Pattern& pattern : m_engine->patterns) {
        if (pattern.exhausted)
            continue;
        const int rc = pcre2_match(pattern.code.get(), subject, address.size(), 0, 0, m_engine->data.get(), m_engine->context.get());
        if (rc >= 0)
            return true;
        if (rc != PCRE2_ERROR_NOMATCH)
            pattern.exhausted = true;
    }
    return false;
}

} // namespace junksift
