/* Junksift: scores one raw RFC 822 message against a table of spam filters.
 *
 * Every string crosses as a NUL-terminated 8-bit text owned by the caller. Returned
 * strings belong to the library: they stay valid until the next SetSpamFilter for that
 * filter or until the library is unloaded, so callers copy them at once.
 * The filter table is process-global and unguarded: call from one thread at a time.
 * Each load starts from the default table. */
#ifndef JUNKSIFT_H
#define JUNKSIFT_H

#include <stdint.h>

#if defined(JUNKSIFT_BUILDING)
#define JUNKSIFT_EXPORT __attribute__((visibility("default")))
#else
#define JUNKSIFT_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Number of filters in the table: 10. */
JUNKSIFT_EXPORT int32_t SpamFilterCount(void);

/* For index 0 to 9; an index outside that range gives 0 (numbers) or a null pointer (texts). */
JUNKSIFT_EXPORT int32_t SpamFilterId(int32_t index);
JUNKSIFT_EXPORT const char* SpamFilterName(int32_t index);
JUNKSIFT_EXPORT const char* SpamFilterValue(int32_t index);
JUNKSIFT_EXPORT int32_t SpamFilterPoints(int32_t index);

/* Every filter whose id equals id takes a copy of value (null reads as empty) and points;
 * an unknown id changes nothing. A filter with points of 0 or less is not applied. */
JUNKSIFT_EXPORT void SetSpamFilter(int32_t id, const char* value, int32_t points);

/* Checks one raw message (header block, or header block and body). acceptedAddresses is a
 * list of regular expressions, each followed by ";" (empty or null: that test is off).
 * When the low byte of wantHits is not 0, the ids of the tests that fired are written into
 * hits as "id;id;...;" followed by a NUL, never more than 1024 bytes in all; otherwise hits
 * is not touched. Returns 1 when the message is spam (100 points or more), else 0; a message
 * that cannot be read gives 0 and writes nothing. */
JUNKSIFT_EXPORT int32_t ExecJunksift(const char* message, const char* acceptedAddresses, char* hits,
                                     int32_t wantHits);

#ifdef __cplusplus
}
#endif

#endif
