#include "SpamFilterTable.h"

namespace junksift {

// The names are the texts the client shows, misspellings included.
SpamFilterTable::SpamFilterTable()
    : m_filters{{
          {DeliveryAddressFilter, "Field \"To\" in mail header don't match delivery address", "", 100},
          {SubjectPrefixFilter, "Subject begins with any of these words", "Adv", 100},
          {SubjectBlanksFilter, "Subject contains more than 5 spaces", "", 100},
          {HeaderPresentFilter, "The mail has any of these headers", "X-AntiAbuse", 100},
          {HeaderMissingFilter, "Any of these headers are missing", "X-Mailer", 50},
          {OneHopFilter, "Mail has only one hop (i.e. sent directly to your mail server)", "", 50},
          {Base64LatinFilter, "Mail text is coded with base64 and using latin alphabet", "", 100},
          {HtmlOnlyFilter, "All text is HTML formatted (there is no plain text part).", "", 50},
          {EightBitSubjectFilter, "Subject containes more than 75% 8-bit charaters", "", 50},
          {ForgedOutlookFilter, "Mail is sent by a forged microsoft client", "", 50},
      }}
{
}

const TSpamFilterData* SpamFilterTable::at(int32_t index) const
{
    if (index < 0 || index >= Count)
        return nullptr;
    return &m_filters[static_cast<size_t>(index)];
}

void SpamFilterTable::set(int32_t id, const char* value, int32_t points)
{
    for (TSpamFilterData& filter : m_filters) {
        if (filter.Id != id)
            continue;
        filter.Value = value ? value : "";
        filter.Points = points;
    }
}

} // namespace junksift
