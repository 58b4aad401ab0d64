#pragma once

#include "pal/threading/annotated_mutex.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace Udt {

// The timer of one multiplexer, shared by its send and receive workers, and
// the process-wide event that the transport's polling waits use. Every wait
// is bounded at 1 millisecond, so no waiter depends on being woken.
class Ticker {
public:
    Ticker() = default;

    Ticker(const Ticker&) = delete;
    Ticker& operator=(const Ticker&) = delete;

    // The transport's clocks (UdtClock::Current()): microseconds and nanoseconds.
    static std::int64_t GetTime();
    static std::int64_t GetTicks();

    // Wakes one thread in WaitForEvent.
    static void TriggerEvent();
    // Waits until woken or 1 millisecond has passed.
    static void WaitForEvent();

    // Sleeps until GetTicks() reaches the target: each wait lasts until the
    // target or for 1 millisecond, whichever is sooner, and Interrupt or
    // Tick end it early. A target in the past returns at once.
    void SleepTo(std::int64_t targetNanoseconds);
    // The same, but it also returns at once when Interrupt has run since
    // GetInterruptCount gave the count: a sleeper that read the count before
    // it chose its target misses no interrupt that came meanwhile.
    void SleepTo(std::int64_t targetNanoseconds, std::uint64_t interruptsSeen);
    std::uint64_t GetInterruptCount() const { return interrupts_.load(); }
    // Ends a running SleepTo at its next check.
    void Interrupt();
    // Makes a sleeper look at the clock again now.
    void Tick();

private:
    std::atomic<std::int64_t> scheduledTime_{0}; // written by Interrupt from other threads
    std::atomic<std::uint64_t> interrupts_{0};   // Interrupt calls so far
    Pal::Threading::Mutex mutex_; // guards the waits on condition_
    std::condition_variable condition_;
};

} // namespace Udt
