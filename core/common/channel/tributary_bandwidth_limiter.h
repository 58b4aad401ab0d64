#pragma once

#include "pal/time/system_time_since_epoch.h"

#include <cstdint>
#include <functional>

namespace Veltrane::Core::Common::Channel {

// Paces what a tributary sends to a limit in bits per second (0: none).
// Each write is followed by a pause that brings it down to the time the
// limit allows for its bytes; a credit of at most 200 ms either way carries
// what earlier writes ran over or under into the later pauses.
//
// Used by the tributary's worker thread only. Time is an argument: the clock
// and the pause are handed in, so tests run without waiting.
class TributaryBandwidthLimiter {
public:
    using Clock = std::function<Pal::Time::SystemTimeSinceEpoch()>;
    // Pauses for the given milliseconds (or less, when woken to stop).
    using Pause = std::function<void(std::int64_t milliseconds)>;

    static constexpr std::int64_t RecomputeIntervalMilliseconds = 4999;
    static constexpr std::int64_t MaximumPauseMilliseconds = 2000;
    static constexpr std::int64_t CreditLimitMilliseconds = 200;

    TributaryBandwidthLimiter(Clock clock, Pause pause);

    // Starts a chunk: its first write may offer the whole chunk.
    void BeginChunk(std::int32_t length);
    // How many of the remaining bytes to offer in the next write. Every five
    // seconds the write size becomes what the limit allows in 100 ms, in
    // whole 4 KiB blocks and at least one block, so even a limit below
    // 1000 bits/s makes progress.
    std::int32_t GetWriteSize(std::int64_t limitBitsPerSecond, Pal::Time::SystemTimeSinceEpoch now,
                              std::int32_t remaining);
    // After a write of `written` bytes that started at t0 and took elapsed
    // milliseconds. Nothing without a limit or once the tributary stops.
    void ThrottleAfterWrite(std::int64_t limitBitsPerSecond, bool running, std::int32_t written,
                            Pal::Time::SystemTimeSinceEpoch t0, std::int64_t elapsedMilliseconds);

    std::int64_t GetCredit() const { return credit_; }
    std::int32_t GetCurrentWriteSize() const { return writeSize_; }

private:
    Clock clock_;
    Pause pause_;
    std::int64_t lastRecompute_ = 0; // milliseconds since 1970
    std::int64_t credit_ = 0;        // milliseconds, within +-200
    std::int32_t writeSize_ = 0;     // bytes
};

} // namespace Veltrane::Core::Common::Channel
