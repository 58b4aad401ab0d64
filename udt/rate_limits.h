#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

namespace Udt {

// The ranges within which the rate control takes what a peer reports, so
// that its arithmetic holds every value: a window is an arrival rate times
// a round trip, a period becomes nanoseconds, and both become integers. A
// peer's words reach any 32-bit value; what an honest one reports lies far
// inside these.
namespace UdtRateLimits {

// A round trip, or its variance, of a minute at most (microseconds).
constexpr std::int64_t MaxRoundTripUs = 60'000'000;

// Ten million packets a second at most, for the arrival speed and the
// bandwidth: ten times what a receiver that times arrivals to the
// microsecond can measure. With the round trip above, a window stays
// below 2^30 packets.
constexpr std::int32_t MaxPacketsPerSecond = 10'000'000;

// One packet a minute, the slowest pace (microseconds between packets,
// and the same in nanoseconds).
constexpr double MaxSendPeriodUs = 60'000'000.0;
constexpr std::int64_t MaxSendIntervalNs = 60'000'000'000;

constexpr std::int64_t ClampRoundTrip(std::int64_t microseconds)
{
    return std::clamp<std::int64_t>(microseconds, 0, MaxRoundTripUs);
}

constexpr std::int32_t ClampPacketsPerSecond(std::int32_t rate)
{
    return std::clamp<std::int32_t>(rate, 0, MaxPacketsPerSecond);
}

// The value truncated toward zero, held to [lowest, highest]; not a number
// gives lowest. The checked way from the rate control's doubles to integers.
template <typename Integer>
Integer TruncateClamped(double value, Integer lowest = std::numeric_limits<Integer>::min(),
    Integer highest = std::numeric_limits<Integer>::max())
{
    if (!(value > static_cast<double>(lowest)))
        return lowest;
    if (!(value < static_cast<double>(highest)))
        return highest;
    return static_cast<Integer>(value);
}

} // namespace UdtRateLimits

} // namespace Udt
