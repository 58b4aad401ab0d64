/*
 * Enforces that a rate limit is above zero, and formats one for people to read.
 */
#include "core/types/network/bandwidth_bits_per_second.h"

#include "pal/diagnostics/exception.h"

#include <array>

namespace Veltrane::Core::Types::Network {

BandwidthBitsPerSecond::BandwidthBitsPerSecond(std::int64_t bitsPerSecond)
    : bitsPerSecond_(bitsPerSecond)
{
    // Throwing from the constructor means no instance with zero or less can exist, so other code
    // can use 0 to stand for no limit.
    if (bitsPerSecond > 0)
        return;
    auto message = Pal::MessageStream();
    message << "Bandwidth values should not be less than or equal to zero, did you mean to pass boost::none to a "
               "function expecting an optional<BandwidthBitsPerSecond>, or have you default constructed an instance?";
    Pal::ThrowRuntimeException(message);
}

std::string BandwidthBitsPerSecond::ToString() const
{
    static const std::array<const char*, 5> units = {"bits/s", "Kbits/s", "Mbits/s", "Gbits/s", "Tbits/s"};
    std::int64_t value = bitsPerSecond_;
    std::size_t unit = 0;
    // Steps are 1000, not 1024, and each division drops the remainder: 1999999 becomes 1999, then
    // 1, giving "1 Mbits/s". The unit test stops at the last entry, so larger values stay in
    // Tbits/s and the index stays in range.
    while (value >= 1000 && unit < units.size() - 1) {
        value /= 1000;
        ++unit;
    }
    return std::to_string(value) + " " + units[unit];
}

} // namespace Veltrane::Core::Types::Network
