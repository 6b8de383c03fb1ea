// The library's table of spam filters with their defaults.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace junksift {

struct TSpamFilterData {
    int32_t Id;
    const char* Name;
    std::string Value; // the filter's parameter; lists hold entries separated by ";"
    int32_t Points;    // 0 or less: the filter is not applied
};

// Ids of the filters and of the accepted-addresses test, as reported in hit lists.
enum FilterId : int32_t {
    DeliveryAddressFilter = 1,
    SubjectPrefixFilter = 2,
    SubjectBlanksFilter = 3,
    HeaderPresentFilter = 4,
    HeaderMissingFilter = 5,
    OneHopFilter = 6,
    Base64LatinFilter = 7,
    HtmlOnlyFilter = 8,
    EightBitSubjectFilter = 9,
    ForgedOutlookFilter = 10,
    AcceptedAddressesTest = 10000,
};

class SpamFilterTable {
public:
    static constexpr int32_t Count = 10;

    SpamFilterTable();

    // Null for an index outside 0 to Count - 1.
    const TSpamFilterData* at(int32_t index) const;
    // Every record with that id takes value and points.
    void set(int32_t id, const char* value, int32_t points);

    const std::array<TSpamFilterData, Count>& filters() const { return m_filters; }

private:
    std::array<TSpamFilterData, Count> m_filters;
};

} // namespace junksift
