#include "core/common/channel/tributary_bandwidth_limiter.h"

#include "core/types/io/wire_page.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace Veltrane::Core::Common::Channel {
namespace {

// Whole bits per millisecond; a limit below 1000 bits/s counts as one so
// that the pause never divides by zero.
std::int64_t BitsPerMillisecond(std::int64_t limitBitsPerSecond)
{
    return std::max<std::int64_t>(limitBitsPerSecond / 1000, 1);
}

} // namespace

TributaryBandwidthLimiter::TributaryBandwidthLimiter(Clock clock, Pause pause)
    : clock_(std::move(clock)), pause_(std::move(pause))
{
}

void TributaryBandwidthLimiter::BeginChunk(std::int32_t length)
{
    writeSize_ = length;
}

std::int32_t TributaryBandwidthLimiter::GetWriteSize(std::int64_t limitBitsPerSecond,
                                                      Pal::Time::SystemTimeSinceEpoch now, std::int32_t remaining)
{
    if (limitBitsPerSecond <= 0)
        return remaining;
    if (now.Milliseconds() - lastRecompute_ > RecomputeIntervalMilliseconds) {
        const std::int64_t per100Milliseconds = (limitBitsPerSecond / 1000 * 100) / 8;
        const std::int64_t blocks = std::max(Types::IO::RoundUpToWirePage(per100Milliseconds), Types::IO::WirePageSize);
        const std::int64_t largest = Types::IO::RoundDownToWirePage(std::numeric_limits<std::int32_t>::max());
        writeSize_ = static_cast<std::int32_t>(std::min(blocks, largest));
        lastRecompute_ = now.Milliseconds();
    }
    return std::min(writeSize_, remaining);
}

void TributaryBandwidthLimiter::ThrottleAfterWrite(std::int64_t limitBitsPerSecond, bool running,
                                                   std::int32_t written, Pal::Time::SystemTimeSinceEpoch t0,
                                                   std::int64_t elapsedMilliseconds)
{
    if (limitBitsPerSecond <= 0 || !running)
        return;
    const std::int64_t expected = static_cast<std::int64_t>(written) * 8 / BitsPerMillisecond(limitBitsPerSecond);
    if (expected > elapsedMilliseconds && expected - elapsedMilliseconds - credit_ > 0)
        pause_(std::min(expected - elapsedMilliseconds - credit_, MaximumPauseMilliseconds));
    credit_ += (clock_() - t0) - expected;
    credit_ = std::clamp(credit_, -CreditLimitMilliseconds, CreditLimitMilliseconds);
}

} // namespace Veltrane::Core::Common::Channel
