#pragma once

#include <cstdint>
#include <string>

namespace Pal::Time {

// strftime text of seconds since 1970-01-01T00:00:00 UTC, broken down as UTC
// (negative counts give dates before 1970). Counts from 32535215999 on all
// show as 3000-12-31T23:59:59. The text is at most 63 bytes; a format that
// needs more gives the empty text.
std::string FormatUnixSeconds(std::int64_t secondsSince1970, const std::string& format);

// The ISO 8601 form without fraction and zone: 2015-06-30T23:05:09.
extern const char* const Iso8601Format;

} // namespace Pal::Time
