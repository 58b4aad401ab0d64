#include "udt/cudtcc.h"

#include "udt/rate_limits.h"
#include "udt/sequence.h"
#include "udt/ticker.h"

#include <algorithm>
#include <cmath>

namespace Udt {

namespace {

constexpr double MinimumIncrease = 0.01;      // packets per step
constexpr double IncreaseFactor = 0.0000015;
constexpr double DecreaseFactor = 1.125;
constexpr std::int32_t MostDecreasesPerPeriod = 5;

} // namespace

CUDTCC::CUDTCC() : CUDTCC(std::random_device{}()) {}

CUDTCC::CUDTCC(std::uint32_t seed) : random_(seed) {}

// A peer-reported round trip below zero would make the periods below
// meaningless; it counts as zero.
double CUDTCC::RttPlusInterval() const
{
    return static_cast<double>(std::max<std::int64_t>(rtt_, 0) + rateControlInterval_);
}

void CUDTCC::Init()
{
    rateControlInterval_ = SynInterval;
    lastRateControlTime_ = Ticker::GetTime();
    SetAckTimer(rateControlInterval_);
    slowStart_ = true;
    lastAck_ = sendCurrentSequence_;
    loss_ = false;
    lastDecreaseSequence_ = UdtSequence::Decrement(lastAck_);
    lastDecreasePeriod_ = 1.0;
    averageNakCount_ = 0;
    nakCount_ = 0;
    decreaseRandom_ = 1;
    congestionWindow_ = 16.0;
    packetSendPeriod_ = 1.0;
}

void CUDTCC::OnAck(std::int32_t ackedSequence)
{
    const std::int64_t now = Ticker::GetTime();
    if (now - lastRateControlTime_ < rateControlInterval_)
        return;
    lastRateControlTime_ = now;

    if (slowStart_) {
        // An ACK that arrives out of order would count nearly the whole
        // sequence space; it adds nothing.
        if (UdtSequence::Compare(ackedSequence, lastAck_) >= 0) {
            congestionWindow_ += UdtSequence::Length(lastAck_, ackedSequence);
            lastAck_ = ackedSequence;
        }
        if (congestionWindow_ <= maxCongestionWindow_)
            return;
        LeaveSlowStart(RttPlusInterval() / congestionWindow_);
    } else {
        congestionWindow_ = receiveRate_ / 1000000.0 * RttPlusInterval() + 16;
    }

    if (loss_) {
        loss_ = false;
        return;
    }

    std::int64_t spare = UdtRateLimits::TruncateClamped<std::int64_t>(bandwidth_ - 1000000.0 / packetSendPeriod_);
    if (packetSendPeriod_ > lastDecreasePeriod_ && bandwidth_ / 9 < spare)
        spare = bandwidth_ / 9;

    double increase = MinimumIncrease;
    if (spare > 0 && mss_ > 0) {
        const double bits = static_cast<double>(spare * mss_) * 8.0;
        increase = std::max(std::pow(10.0, std::ceil(std::log10(bits))) * IncreaseFactor / mss_, MinimumIncrease);
    }
    const double interval = static_cast<double>(rateControlInterval_);
    packetSendPeriod_ = (packetSendPeriod_ * interval) / (packetSendPeriod_ * increase + interval);
}

void CUDTCC::LeaveSlowStart(double periodWithoutRate)
{
    slowStart_ = false;
    packetSendPeriod_ = receiveRate_ > 0 ? 1000000.0 / receiveRate_ : periodWithoutRate;
}

// A loss or a time-out before any arrival rate was measured ends slow start
// without pacing it: the period becomes the window over the round trip, a
// small fraction of a microsecond, which the decrease of the loss rounds up
// to one. The window, which the first measured rate sets, and the decreases
// that follow then pace the sender. A window per round trip instead (as an
// overflowing window gets) would drop a sender that is only one round trip
// old to 16 packets in 110 ms, and with the capacity estimate not yet
// measured the increase then takes tens of seconds to find the link.
double CUDTCC::PeriodLeavingOnLossWithoutRate() const
{
    return congestionWindow_ / RttPlusInterval();
}

// The period grows no further than the slowest pace: a peer whose reports
// open a congestion period each (numbers far from the last decrease compare
// as later) would otherwise take it past any integer and on to infinity.
void CUDTCC::Decrease()
{
    packetSendPeriod_ = std::min(std::ceil(packetSendPeriod_ * DecreaseFactor), UdtRateLimits::MaxSendPeriodUs);
    lastDecreaseSequence_ = sendCurrentSequence_;
}

void CUDTCC::OnLoss(const std::int32_t* lossList, std::int32_t count)
{
    if (lossList == nullptr || count < 1)
        return;
    if (slowStart_) {
        LeaveSlowStart(PeriodLeavingOnLossWithoutRate());
        if (receiveRate_ > 0)
            return;
    }
    loss_ = true;

    const std::int32_t firstLost = lossList[0] & 0x7FFFFFFF;
    if (UdtSequence::Compare(firstLost, lastDecreaseSequence_) > 0) {
        // A new congestion period.
        lastDecreasePeriod_ = packetSendPeriod_;
        Decrease();
        averageNakCount_ = static_cast<std::int32_t>(std::ceil(averageNakCount_ * 0.875 + nakCount_ * 0.125));
        nakCount_ = 1;
        decreaseCount_ = 1;
        const double draw = static_cast<double>(random_() >> 1); // 0 to 2147483647
        decreaseRandom_ = std::max(static_cast<std::int32_t>(std::ceil(averageNakCount_ * draw / 2147483647.0)), 1);
        return;
    }
    if (decreaseCount_ >= MostDecreasesPerPeriod)
        return; // (the count stops here rather than running on)
    ++decreaseCount_;
    if (++nakCount_ % decreaseRandom_ == 0)
        Decrease();
}

void CUDTCC::OnTimeout()
{
    if (slowStart_)
        LeaveSlowStart(PeriodLeavingOnLossWithoutRate());
}

} // namespace Udt
