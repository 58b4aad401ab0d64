/*
 * Breaks a count of seconds down into UTC calendar fields and prints them with strftime, after
 * pinning late counts to one fixed last date.
 */
#include "pal/time/format_unix_seconds.h"

#include "pal/diagnostics/exception.h"

#include <ctime>

namespace Pal::Time {

const char* const Iso8601Format = "%Y-%m-%dT%H:%M:%S";

namespace {

// 3000-12-31T23:59:59, the latest time the text shows.
constexpr std::int64_t LatestShownSeconds = 32535215999;

} // namespace

std::string FormatUnixSeconds(std::int64_t secondsSince1970, const std::string& format)
{
    std::tm fields{};
    if (secondsSince1970 >= LatestShownSeconds) {
        // struct tm counts months from 0 and years from 1900, so 11 and 1100 mean December 3000.
        fields.tm_sec = 59;
        fields.tm_min = 59;
        fields.tm_hour = 23;
        fields.tm_mday = 31;
        fields.tm_mon = 11;
        fields.tm_year = 1100;
    } else {
        const auto seconds = static_cast<std::time_t>(secondsSince1970);
        if (::gmtime_r(&seconds, &fields) == nullptr) {
            auto message = Pal::MessageStream();
            message << "Unable to convert value to an equivalent struct tm representation.";
            Pal::ThrowRuntimeException(message);
        }
    }
    char buffer[64];
    buffer[0] = '\0';
    // strftime returns 0 when the text and its NUL do not fit; the buffer's contents are then
    // unspecified and must not be returned.
    if (std::strftime(buffer, sizeof buffer, format.c_str(), &fields) == 0)
        return std::string();
    return buffer;
}

} // namespace Pal::Time
