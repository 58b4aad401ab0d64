#include "udt/packet_time_window.h"

#include "udt/ticker.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Udt {

namespace {

// Gaps longer than the int32 range wrap, as the window stores 32 bits; the
// median filter then drops them.
std::int32_t Gap(std::uint64_t from, std::uint64_t to)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(to - from));
}

// The same in nanoseconds, where the range is only 2.1 s: a longer gap is
// kept as the longest one, and the filter drops it.
std::int32_t GapNs(std::int64_t from, std::int64_t to)
{
    return static_cast<std::int32_t>(
        std::min<std::int64_t>(std::max<std::int64_t>(to - from, 0), std::numeric_limits<std::int32_t>::max()));
}

std::int32_t PerSecond(double meanInterval, double unitsPerSecond)
{
    return static_cast<std::int32_t>(std::ceil(unitsPerSecond / meanInterval));
}

// The packets per second of the gaps near the median; 0 when too few agree.
// An entry no arrival wrote is no measurement: until more than half the
// window holds measured gaps there is no speed, rather than one packet a
// second from the start values (which a loss in slow start would take as
// the rate to go on at).
std::int32_t ArrivalSpeed(const UdtIntervalWindow& gaps, double unitsPerSecond)
{
    if (gaps.Written() <= gaps.Size() / 2)
        return 0;
    std::int64_t sum = 0;
    std::int32_t count = 0;
    gaps.FilterAroundMedian(sum, count, true);
    if (count <= gaps.Size() / 2)
        return 0;
    const std::int64_t mean = sum / count;
    return mean > 0 ? PerSecond(static_cast<double>(mean), unitsPerSecond) : 0;
}

std::int32_t ProbeBandwidth(const UdtIntervalWindow& gaps, double unitsPerSecond)
{
    std::int64_t sum = 0;
    std::int32_t count = 0;
    gaps.FilterAroundMedian(sum, count);
    if (count == 0 || sum <= 0)
        return 0;
    return PerSecond(static_cast<double>(sum) / count, unitsPerSecond);
}

// The arrival in microseconds: the kernel's stamp where there is one, else
// the time of handling.
std::uint64_t ArrivalMicroseconds(std::int64_t arrival, std::int64_t handled)
{
    return static_cast<std::uint64_t>((arrival > 0 ? arrival : handled) / 1000);
}

} // namespace

UdtPacketTimeWindow::UdtPacketTimeWindow(std::int32_t arrivalWindowSize, std::int32_t probeWindowSize)
    : arrivals_(arrivalWindowSize, 1000000), probes_(probeWindowSize, 1000),
      arrivalsNs_(arrivalWindowSize, 1'000'000'000), probesNs_(probeWindowSize, 1'000'000),
      lastArrivalTicks_(Ticker::GetTicks())
{
    lastArrivalTime_ = static_cast<std::uint64_t>(lastArrivalTicks_ / 1000);
}

void UdtPacketTimeWindow::OnPacketArrival(std::int64_t arrival)
{
    const std::int64_t ticks = Ticker::GetTicks();
    const std::uint64_t now = ArrivalMicroseconds(arrival, ticks);
    arrivals_.Push(Gap(lastArrivalTime_, now));
    arrivalsNs_.Push(GapNs(lastArrivalTicks_, ticks));
    lastArrivalTime_ = now;
    lastArrivalTicks_ = ticks;
}

void UdtPacketTimeWindow::OnProbe1Arrival(std::int64_t arrival)
{
    probeTicks_ = Ticker::GetTicks();
    probeTime_ = ArrivalMicroseconds(arrival, probeTicks_);
}

void UdtPacketTimeWindow::OnProbe2Arrival(std::int64_t arrival)
{
    const std::int64_t ticks = Ticker::GetTicks();
    probes_.Push(Gap(probeTime_, ArrivalMicroseconds(arrival, ticks)));
    probesNs_.Push(GapNs(probeTicks_, ticks));
}

// The estimates come from the microsecond gaps, as they always have. Only
// where those are mostly zero (packets taken from the socket in one batch
// are a fraction of a microsecond apart) do the nanosecond gaps give one,
// instead of none at all, which would hold the sender's window at its floor.
std::int32_t UdtPacketTimeWindow::GetPacketReceiveSpeed() const
{
    const std::int32_t speed = ArrivalSpeed(arrivals_, 1e6);
    return speed > 0 ? speed : ArrivalSpeed(arrivalsNs_, 1e9);
}

std::int32_t UdtPacketTimeWindow::GetBandwidth() const
{
    const std::int32_t bandwidth = ProbeBandwidth(probes_, 1e6);
    return bandwidth > 0 ? bandwidth : ProbeBandwidth(probesNs_, 1e9);
}

void UdtPacketTimeWindow::OnPacketSent(std::int64_t sendTime)
{
    const std::int64_t interval = sendTime - lastSendTime_;
    if (interval > 0 && interval < minSendInterval_)
        minSendInterval_ = interval;
    lastSendTime_ = sendTime;
}

} // namespace Udt
