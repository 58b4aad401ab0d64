#include "udt/ticker.h"

#include "pal/threading/annotated_mutex.h"
#include "udt/clock.h"

#include <algorithm>
#include <chrono>

namespace Udt {

namespace {

struct TransportEvent {
    Pal::Threading::Mutex mutex;
    std::condition_variable condition;
};

TransportEvent& Event()
{
    // Never destroyed: collector and worker threads may still wait on it
    // while the process exits.
    static TransportEvent* const event = new TransportEvent;
    return *event;
}

constexpr std::chrono::milliseconds longestWait{1};
constexpr std::int64_t longestWaitNs = std::chrono::nanoseconds(longestWait).count();

} // namespace

std::int64_t Ticker::GetTime()
{
    return UdtClock::Current().GetTime();
}

std::int64_t Ticker::GetTicks()
{
    return UdtClock::Current().GetTicks();
}

void Ticker::TriggerEvent()
{
    TransportEvent& event = Event();
    Pal::Threading::LockGuard lock(event.mutex);
    event.condition.notify_one();
}

void Ticker::WaitForEvent()
{
    TransportEvent& event = Event();
    Pal::Threading::UniqueLock lock(event.mutex);
    event.condition.wait_for(lock, longestWait);
}

void Ticker::SleepTo(std::int64_t targetNanoseconds)
{
    SleepTo(targetNanoseconds, GetInterruptCount());
}

void Ticker::SleepTo(std::int64_t targetNanoseconds, std::uint64_t interruptsSeen)
{
    scheduledTime_.store(targetNanoseconds);
    if (GetTicks() >= targetNanoseconds)
        return;
    Pal::Threading::UniqueLock lock(mutex_);
    // Read under the lock: an Interrupt that moves the time after this
    // read cannot notify before the wait has begun. The clock is looked up
    // on every pass, as a test may replace it meanwhile.
    for (std::int64_t remaining = scheduledTime_.load() - GetTicks();
         remaining > 0 && interrupts_.load() == interruptsSeen; remaining = scheduledTime_.load() - GetTicks()) {
        UdtClock::Current().WaitFor(condition_, lock, std::min(remaining, longestWaitNs));
    }
}

void Ticker::Interrupt()
{
    scheduledTime_.store(GetTicks());
    interrupts_.fetch_add(1);
    Pal::Threading::LockGuard lock(mutex_);
    condition_.notify_one();
}

void Ticker::Tick()
{
    Pal::Threading::LockGuard lock(mutex_);
    condition_.notify_one();
}

} // namespace Udt
