/*
 * Spaces out moves by keeping the time at which the next one may start. The worker asks
 * GetMoveSize before a write or read and reports the bytes really moved to AfterMove, which pushes
 * that time on by what they cost at the limit. The two calls belong in this order, because
 * AfterMove relies on the limit and the start time that GetMoveSize stored.
 */
#include "core/common/channel/tributary_bandwidth_limiter.h"

#include "core/types/io/wire_page.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace Veltrane::Core::Common::Channel {
namespace {

constexpr std::int64_t MicrosecondsPerMillisecond = 1000;
constexpr std::int64_t MicrosecondsPerSecond = 1000000;

std::int64_t Microseconds(std::chrono::steady_clock::time_point time)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count();
}

} // namespace

TributaryBandwidthLimiter::TributaryBandwidthLimiter(Clock clock, Pause pause)
    : clock_(std::move(clock)), pause_(std::move(pause))
{
}

std::int32_t TributaryBandwidthLimiter::SliceBytes(std::int64_t limitBitsPerSecond)
{
    // Bits per second over 8000 are bytes per millisecond: 10,000,000 gives 1250, times 25 is
    // 31,250, rounded up to 32,768. A limit under 8000 gives 0 here and is raised to one block
    // below.
    const std::int64_t bytes = limitBitsPerSecond / 8000 * SliceMilliseconds;
    const std::int64_t blocks = std::max(Types::IO::RoundUpToWirePage(bytes), Types::IO::WirePageSize);
    // The largest whole number of blocks that still fits the 32-bit result.
    const std::int64_t largest = Types::IO::RoundDownToWirePage(std::numeric_limits<std::int32_t>::max());
    return static_cast<std::int32_t>(std::min(blocks, largest));
}

std::int32_t TributaryBandwidthLimiter::GetMoveSize(std::int64_t limitBitsPerSecond, std::int32_t remaining)
{
    if (limitBitsPerSecond <= 0) {
        // Makes AfterMove do nothing, and makes the next limit start a fresh schedule even if it
        // equals the one before.
        limit_ = 0;
        return remaining;
    }
    std::int64_t now = Microseconds(clock_());
    if (limitBitsPerSecond != limit_) {
        limit_ = limitBitsPerSecond;
        due_ = now;
    }
    if (due_ > now) {
        // Rounded up to whole milliseconds, so that a full pause does not end before the due time:
        // 1500 microseconds wait 2 ms.
        const std::int64_t wait = (due_ - now + MicrosecondsPerMillisecond - 1) / MicrosecondsPerMillisecond;
        pause_(std::min(wait, MaximumPauseMilliseconds));
        // The pause may have been capped or cut short, so the clock decides again whether the move
        // may start.
        now = Microseconds(clock_());
        if (due_ > now)
            return 0;
    }
    moveStart_ = now;
    return std::min(SliceBytes(limitBitsPerSecond), remaining);
}

void TributaryBandwidthLimiter::AfterMove(std::int32_t moved)
{
    if (limit_ <= 0 || moved <= 0)
        return;
    const std::int64_t cost = static_cast<std::int64_t>(moved) * 8 * MicrosecondsPerSecond / limit_;
    // At 10,000,000 bits per second, 32,768 bytes cost 26,214 microseconds. If the due time lies
    // 80 ms before the start of the move, the cost is added from 50 ms before the start, and the
    // other 30 ms are forfeited.
    due_ = std::max(due_, moveStart_ - CatchUpMilliseconds * MicrosecondsPerMillisecond) + cost;
}

} // namespace Veltrane::Core::Common::Channel
