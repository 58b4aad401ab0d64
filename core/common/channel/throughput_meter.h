#pragma once

#include "pal/time/steady_clock.h"

#include <cstdint>
#include <memory>

namespace Veltrane::Core::Common::Channel {

// The receive rate of a tributary in bytes per second, smoothed over windows
// of at least 500 ms: each closing window weighs one tenth. A window closes
// only when bytes arrive, so without arrivals the rate keeps its last value.
//
// AddBytes, Update and Reset may run on different threads (they serialise on
// a lock of their own); GetBytesPerSecond takes no lock.
class ThroughputMeter {
public:
    // The clock is the seam that tests replace.
    explicit ThroughputMeter(Pal::Time::SteadyClockReader readClock = &Pal::Time::ReadSteadyClock);
    ~ThroughputMeter();
    ThroughputMeter(const ThroughputMeter&) = delete;
    ThroughputMeter& operator=(const ThroughputMeter&) = delete;

    // Closes the window when it is due, then counts the bytes into the
    // (possibly new) window.
    void AddBytes(std::int32_t bytes);
    // The window check of AddBytes alone.
    void Update();
    double GetBytesPerSecond() const;
    // Rate 0 and no bytes; the stopwatch pauses but keeps its time, which
    // counts into the next window once bytes arrive again.
    void Reset();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace Veltrane::Core::Common::Channel
