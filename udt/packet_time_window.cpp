#include "udt/packet_time_window.h"

#include "udt/ticker.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Udt {

namespace {

// Gaps are kept in nanoseconds: packets that the receive worker takes
// from the socket in one batch are a fraction of a microsecond apart, and
// gaps rounded down to whole microseconds would read as no estimate at all.
std::uint64_t Now()
{
    return static_cast<std::uint64_t>(Ticker::GetTicks());
}

// A gap beyond the int32 range (2.1 s) is kept as the longest one; the
// median filter drops it.
std::int32_t Gap(std::uint64_t from, std::uint64_t to)
{
    return static_cast<std::int32_t>(std::min<std::uint64_t>(to - from, std::numeric_limits<std::int32_t>::max()));
}

std::int32_t PerSecond(double meanInterval)
{
    return static_cast<std::int32_t>(std::ceil(1'000'000'000.0 / meanInterval));
}

} // namespace

UdtPacketTimeWindow::UdtPacketTimeWindow(std::int32_t arrivalWindowSize, std::int32_t probeWindowSize)
    : arrivals_(arrivalWindowSize, 1'000'000'000), probes_(probeWindowSize, 1'000'000), lastArrivalTime_(Now())
{
}

void UdtPacketTimeWindow::OnPacketArrival()
{
    const std::uint64_t now = Now();
    arrivals_.Push(Gap(lastArrivalTime_, now));
    lastArrivalTime_ = now;
}

void UdtPacketTimeWindow::OnProbe1Arrival()
{
    probeTime_ = Now();
}

void UdtPacketTimeWindow::OnProbe2Arrival()
{
    probes_.Push(Gap(probeTime_, Now()));
}

std::int32_t UdtPacketTimeWindow::GetPacketReceiveSpeed() const
{
    std::int64_t sum = 0;
    std::int32_t count = 0;
    arrivals_.FilterAroundMedian(sum, count);
    if (count <= arrivals_.Size() / 2)
        return 0;
    const std::int64_t mean = sum / count;
    return mean > 0 ? PerSecond(static_cast<double>(mean)) : 0;
}

std::int32_t UdtPacketTimeWindow::GetBandwidth() const
{
    std::int64_t sum = 0;
    std::int32_t count = 0;
    probes_.FilterAroundMedian(sum, count);
    if (count == 0 || sum <= 0)
        return 0;
    return PerSecond(static_cast<double>(sum) / count);
}

void UdtPacketTimeWindow::OnPacketSent(std::int64_t sendTime)
{
    const std::int64_t interval = sendTime - lastSendTime_;
    if (interval > 0 && interval < minSendInterval_)
        minSendInterval_ = interval;
    lastSendTime_ = sendTime;
}

} // namespace Udt
