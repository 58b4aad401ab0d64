#pragma once

// A transfer's progress over time and its highest rate over any two
// seconds, as the server's tests and the bandwidth benchmark measure how
// well a limit holds. No test framework, so benchmarks use it too.

#include "core/common/channel/loopback_transfer.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

namespace ServerTest {

class RateSamples {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr double WindowSeconds = 2.0;

    // Bytes read at some moment after `before` and before now. A window is
    // measured from the first sample's `before` to the last one's now, so a
    // sampler held up on the way makes a window look slower, never faster.
    void Add(Clock::time_point before, std::int64_t bytes)
    {
        samples_.push_back({SecondsSinceStart(before), SecondsSinceStart(Clock::now()), bytes});
    }

    double Seconds() const { return samples_.empty() ? 0 : samples_.back().after; }

    // The highest rate, in bits per second, over any stretch of at least two
    // seconds between two samples; a run shorter than that counts as all its
    // bytes in two seconds.
    double WorstWindowBits() const
    {
        if (samples_.empty() || Seconds() - samples_.front().before < WindowSeconds)
            return samples_.empty() ? 0 : static_cast<double>(samples_.back().bytes) * 8 / WindowSeconds;
        double worst = 0;
        std::size_t last = 0;
        for (std::size_t first = 0; first < samples_.size(); ++first) {
            last = std::max(last, first);
            while (last < samples_.size() && samples_[last].after - samples_[first].before < WindowSeconds)
                ++last;
            if (last == samples_.size())
                break;
            const double span = samples_[last].after - samples_[first].before;
            worst = std::max(worst, static_cast<double>(samples_[last].bytes - samples_[first].bytes) * 8 / span);
        }
        return worst;
    }

private:
    struct Sample {
        double before; // seconds since the samples began
        double after;
        std::int64_t bytes;
    };

    double SecondsSinceStart(Clock::time_point time) const
    {
        return std::chrono::duration<double>(time - start_).count();
    }

    Clock::time_point start_ = Clock::now();
    std::vector<Sample> samples_;
};

// Samples the receiving end's bytes every `interval` until its run ends or
// `patience` has passed; whether it ended.
inline bool SampleUntilEnd(ChannelTest::ChannelEnd& receiver, RateSamples& samples,
                           std::chrono::milliseconds interval, std::chrono::milliseconds patience)
{
    const auto deadline = RateSamples::Clock::now() + patience;
    bool ended = false;
    while (!ended && RateSamples::Clock::now() < deadline) {
        ended = receiver.WaitForEnd(interval);
        const auto before = RateSamples::Clock::now();
        Veltrane::Core::Common::Channel::TransferStatusRecord record;
        if (receiver.GetChannel().GetStatus(record))
            samples.Add(before, record.bytesTransferred);
    }
    return ended;
}

} // namespace ServerTest
