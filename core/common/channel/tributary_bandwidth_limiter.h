#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace Veltrane::Core::Common::Channel {

// Paces what a tributary moves, sent or received, to a limit in bits per
// second (0: none). Each write or read moves at most what the limit allows
// in 25 ms, and waits before it until a schedule, which every move
// advances by the time its bytes take at the limit, has come round. A move
// that comes later than its time (a slow connection, a late wake-up) may
// make up at most 50 ms of the schedule, so that no burst afterwards
// carries the rate over the limit: any two seconds hold at most 2.075 s
// worth of bytes.
//
// Used by the tributary's worker thread only. Time is an argument: the clock
// and the pause are handed in, so tests run without waiting.
class TributaryBandwidthLimiter {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // Pauses for the given milliseconds (or less, when woken to stop).
    using Pause = std::function<void(std::int64_t milliseconds)>;

    static constexpr std::int64_t SliceMilliseconds = 25;
    static constexpr std::int64_t CatchUpMilliseconds = 50;
    // Longest single pause, so that a changed limit or a stop is seen.
    static constexpr std::int64_t MaximumPauseMilliseconds = 2000;

    TributaryBandwidthLimiter(Clock clock, Pause pause);

    // How many of the remaining bytes the next write or read may move; 0
    // when it is not yet time to move any (after a pause of at most two
    // seconds: ask again). Without a limit, all of them at once. A changed
    // limit starts a fresh schedule.
    std::int32_t GetMoveSize(std::int64_t limitBitsPerSecond, std::int32_t remaining);
    // After a write or read, given GetMoveSize's bytes, moved `moved` of them.
    void AfterMove(std::int32_t moved);

    // What the limit allows in one slice: whole 4 KiB blocks, at least one.
    static std::int32_t SliceBytes(std::int64_t limitBitsPerSecond);

private:
    Clock clock_;
    Pause pause_;
    std::int64_t limit_ = 0;     // bits per second of the schedule, 0 for none
    std::int64_t due_ = 0;       // microseconds on the clock: when the next move may start
    std::int64_t moveStart_ = 0; // microseconds on the clock: when the last move started
};

} // namespace Veltrane::Core::Common::Channel
