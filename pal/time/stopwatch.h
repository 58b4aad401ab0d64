#pragma once

#include "pal/time/steady_clock.h"

#include <chrono>
#include <cstdint>

namespace Pal::Time {

// Elapsed time on the monotonic clock, in whole microseconds. Stop and Start
// pause and resume; each running period is truncated to whole microseconds
// on its own. One thread at a time, or under its owner's lock.
class Stopwatch {
public:
    // Stopped, nothing elapsed.
    Stopwatch() = default;
    explicit Stopwatch(SteadyClockReader readClock);
    // Already running from now.
    static Stopwatch StartNew(SteadyClockReader readClock = &ReadSteadyClock);

    void Reset();
    // Does not move the start point of a running stopwatch.
    void Start();
    void Stop();
    // Discards the elapsed time and runs from now.
    void Restart();

    bool IsRunning() const { return running_; }
    std::int64_t ElapsedMicroseconds() const;
    std::int64_t ElapsedMilliseconds() const { return ElapsedMicroseconds() / 1000; }
    std::int64_t ElapsedSeconds() const { return ElapsedMicroseconds() / 1000000; }

private:
    std::int64_t RunningMicroseconds() const;

    SteadyClockReader readClock_ = &ReadSteadyClock;
    std::int64_t accumulatedMicroseconds_ = 0; // from earlier running periods
    std::chrono::steady_clock::time_point start_{};
    bool running_ = false;
};

} // namespace Pal::Time
