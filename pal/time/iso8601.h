#pragma once

#include <cstdint>
#include <string>

// Splits ISO 8601 date and time texts ("2015-06-30T10:00:00", optionally
// followed by "+02:00") into their numeric fields. Fields are read with
// std::stoi, so a field may carry trailing text ("30Z" reads as 30), and
// std::stoi's invalid_argument and out_of_range pass through.
namespace Pal::Time::Iso8601 {

struct Fields {
    std::int32_t year = 0;
    std::int32_t month = 0;
    std::int32_t day = 0;
    std::int32_t hour = 0;
    std::int32_t minute = 0;
    std::int32_t second = 0;
    std::int32_t offsetHours = 0;
    std::int32_t offsetMinutes = 0;
    std::int32_t offsetSign = 0; // +1 or -1 once an offset was read
};

// False when the text does not have the form; with an offset, also when the
// offset is beyond 14 hours or not in 30-minute steps. The date is not
// checked against the calendar.
bool Split(const std::string& text, bool withOffset, Fields& fields);
// "hh:mm:ss", further ":" fields ignored; false when a field is out of range.
bool SplitTime(const std::string& text, Fields& fields);

} // namespace Pal::Time::Iso8601
