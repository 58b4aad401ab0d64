#pragma once

#include "pal/threading/annotated_mutex.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>

namespace Udt {

// The transport's source of time. Every time-dependent piece (pacing, timers,
// time-to-live, congestion control) reads it through Ticker::GetTicks and
// Ticker::GetTime, so tests can put a manual clock in its place.
class UdtClock {
public:
    virtual ~UdtClock() = default;

    // Nanoseconds of a monotonic clock with an unspecified origin.
    virtual std::int64_t GetTicks() const = 0;

    // Microseconds: the nanoseconds divided by 1000, truncated.
    std::int64_t GetTime() const { return GetTicks() / 1000; }

    // Waits on the condition, whose lock the caller holds, until it is
    // notified or the nanoseconds have passed. The timers sleep through
    // this, so that a test clock can let its time pass instead.
    virtual void WaitFor(std::condition_variable& condition, Pal::Threading::UniqueLock& lock,
        std::int64_t nanoseconds) const;

    // The system's steady clock.
    static const UdtClock& Steady();

    // The clock the transport reads now: Steady() unless a
    // UdtClockOverride is in force.
    static const UdtClock& Current();
};

// A clock that moves only when told to. Safe to read from any thread.
class UdtManualClock final : public UdtClock {
public:
    explicit UdtManualClock(std::int64_t startNanoseconds = 1'000'000'000) : now_(startNanoseconds) {}

    std::int64_t GetTicks() const override { return now_.load(std::memory_order_acquire); }
    void SetTicks(std::int64_t nanoseconds) { now_.store(nanoseconds, std::memory_order_release); }
    void AdvanceNanoseconds(std::int64_t nanoseconds) { now_.fetch_add(nanoseconds, std::memory_order_acq_rel); }
    void AdvanceMicroseconds(std::int64_t microseconds) { AdvanceNanoseconds(microseconds * 1000); }
    void AdvanceMilliseconds(std::int64_t milliseconds) { AdvanceNanoseconds(milliseconds * 1'000'000); }

private:
    std::atomic<std::int64_t> now_;
};

// Makes the transport read the given clock for the scope's lifetime and
// restores the previous clock afterwards. Scopes nest; the clock must outlive
// the scope and every reader that runs during it.
class UdtClockOverride {
public:
    explicit UdtClockOverride(const UdtClock& clock);
    ~UdtClockOverride();

    UdtClockOverride(const UdtClockOverride&) = delete;
    UdtClockOverride& operator=(const UdtClockOverride&) = delete;

private:
    const UdtClock* previous_;
};

} // namespace Udt
