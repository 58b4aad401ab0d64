#include "udt/clock.h"

#include <chrono>

namespace Udt {

namespace {

class SteadyClock final : public UdtClock {
public:
    std::int64_t GetTicks() const override
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

// Null means the steady clock; read on every clock access, so a plain atomic load.
std::atomic<const UdtClock*> currentClock{nullptr};

} // namespace

void UdtClock::WaitFor(std::condition_variable& condition, Pal::Threading::UniqueLock& lock,
    std::int64_t nanoseconds) const
{
    condition.wait_for(lock, std::chrono::nanoseconds(nanoseconds));
}

const UdtClock& UdtClock::Steady()
{
    // Never destroyed: transport threads may read the clock while the
    // process exits.
    static const SteadyClock* const clock = new SteadyClock;
    return *clock;
}

const UdtClock& UdtClock::Current()
{
    const UdtClock* clock = currentClock.load(std::memory_order_acquire);
    return clock != nullptr ? *clock : Steady();
}

UdtClockOverride::UdtClockOverride(const UdtClock& clock)
    : previous_(currentClock.exchange(&clock, std::memory_order_acq_rel))
{
}

UdtClockOverride::~UdtClockOverride()
{
    currentClock.store(previous_, std::memory_order_release);
}

} // namespace Udt
