/*
 * Cuts a text at its "T", then the date at "-" and the time at ":", and checks the time and offset
 * ranges. Fields are stored as they are read, so a false result can leave some of them already
 * set.
 */
#include "pal/time/iso8601.h"

#include "pal/text/string_utils.h"
#include "pal/time/calendar.h"

namespace Pal::Time::Iso8601 {

bool Split(const std::string& text, bool withOffset, Fields& fields)
{
    if (text.empty())
        return false;
    const auto t = text.find('T');
    if (t == std::string::npos)
        return false;

    const auto date = Pal::StringUtils::Split(text.substr(0, t), "-");
    if (date.size() != 3)
        return false;
    fields.year = std::stoi(date[0], nullptr, 10);
    fields.month = std::stoi(date[1], nullptr, 10);
    fields.day = std::stoi(date[2], nullptr, 10);

    const auto rest = text.substr(t + 1);
    if (!withOffset)
        return SplitTime(rest, fields);

    // The search starts after the "T", so the hyphens of the date cannot be taken for the offset's
    // sign.
    const auto sign = rest.find_first_of("-+");
    if (sign == std::string::npos || !SplitTime(rest.substr(0, sign), fields))
        return false;
    fields.offsetSign = rest[sign] == '+' ? 1 : -1;

    const auto offset = Pal::StringUtils::Split(rest.substr(sign + 1), ":");
    if (offset.size() != 2)
        return false;
    fields.offsetHours = std::stoi(offset[0], nullptr, 10);
    fields.offsetMinutes = std::stoi(offset[1], nullptr, 10);

    // "+05:30" gives (5 * 60 + 30) * 60 = 19800. The sign is left out, and 64 bits keep a huge
    // hour field from overflowing.
    const auto offsetSeconds = (static_cast<std::int64_t>(fields.offsetHours) * 60 + fields.offsetMinutes) * 60;
    return Calendar::IsValidOffset(offsetSeconds, fields.offsetMinutes);
}

bool SplitTime(const std::string& text, Fields& fields)
{
    const auto time = Pal::StringUtils::Split(text, ":");
    if (time.size() < 3)
        return false;
    fields.hour = std::stoi(time[0], nullptr, 10);
    fields.minute = std::stoi(time[1], nullptr, 10);
    fields.second = std::stoi(time[2], nullptr, 10);
    // The casts turn a negative field, as in "10:-5:00", into a number above four billion, which
    // is out of range as well.
    return Calendar::IsValidTime(static_cast<std::uint32_t>(fields.hour), static_cast<std::uint32_t>(fields.minute),
                                 static_cast<std::uint32_t>(fields.second));
}

} // namespace Pal::Time::Iso8601
