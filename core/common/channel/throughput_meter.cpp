/*
 * Turns byte counts into a smoothed rate. AddBytes gathers bytes in the current window, and the
 * first AddBytes or Update that finds the window due blends that window's rate into the published
 * one. AddBytes, Update and Reset change the count and the stopwatch under the mutex, while the
 * rate is atomic so that readers need no lock.
 */
#include "core/common/channel/throughput_meter.h"

#include "pal/threading/annotated_mutex.h"
#include "pal/time/stopwatch.h"

#include <atomic>

namespace Veltrane::Core::Common::Channel {

namespace {

constexpr std::int64_t MinimumWindowMilliseconds = 500;
// Single precision on purpose: peers and reports have always used these.
constexpr double NewWindowWeight = 0.1f;
constexpr double PreviousRateWeight = 0.9f;

} // namespace

struct ThroughputMeter::Impl {
    explicit Impl(Pal::Time::SteadyClockReader readClock) : window(readClock) { window.Start(); }

    void CloseWindowIfDue() REQUIRES(mutex)
    {
        // Sets the stopwatch going again after Reset has stopped it; otherwise no further window
        // would come due.
        window.Start();
        if (window.ElapsedMilliseconds() < MinimumWindowMilliseconds)
            return;
        const std::int64_t microseconds = window.ElapsedMicroseconds();
        if (microseconds != 0) {
            // From rate 0, 1,000,000 bytes in 500,000 microseconds give a window rate of 2,000,000
            // and a published rate of about 200,000; a second such window lifts it to about
            // 380,000.
            const double windowRate = static_cast<double>(byteCount) * 1000000.0 / static_cast<double>(microseconds);
            rate.store(windowRate * NewWindowWeight + rate.load() * PreviousRateWeight);
        }
        byteCount = 0;
        window.Restart();
    }

    Pal::Threading::Mutex mutex;
    std::int64_t byteCount GUARDED_BY(mutex) = 0;
    Pal::Time::Stopwatch window GUARDED_BY(mutex);
    std::atomic<double> rate{0.0}; // written under mutex, read without it
};

ThroughputMeter::ThroughputMeter(Pal::Time::SteadyClockReader readClock)
    : impl_(std::make_unique<Impl>(readClock))
{
}

ThroughputMeter::~ThroughputMeter() = default;

void ThroughputMeter::AddBytes(std::int32_t bytes)
{
    Pal::Threading::LockGuard lock(impl_->mutex);
    impl_->CloseWindowIfDue();
    impl_->byteCount += bytes;
}

void ThroughputMeter::Update()
{
    Pal::Threading::LockGuard lock(impl_->mutex);
    impl_->CloseWindowIfDue();
}

double ThroughputMeter::GetBytesPerSecond() const
{
    return impl_->rate.load();
}

void ThroughputMeter::Reset()
{
    Pal::Threading::LockGuard lock(impl_->mutex);
    impl_->byteCount = 0;
    impl_->window.Stop();
    impl_->rate.store(0.0);
}

} // namespace Veltrane::Core::Common::Channel
