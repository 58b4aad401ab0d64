#pragma once

#include "udt/ccc.h"

#include <cstdint>
#include <random>

namespace Udt {

// The transport's own rate control: slow start until the first loss,
// time-out or window overflow, then a rate increase every 10 ms that grows
// with the spare link capacity, and on loss a decrease by 1/8 repeated at
// random spacing within one congestion period. Reads the transport clock
// (Ticker) for its 10 ms steps.
class CUDTCC final : public CCC {
public:
    // The random spacing of decreases comes from a generator seeded once,
    // from the system, or with the given seed so that tests can replay it.
    CUDTCC();
    explicit CUDTCC(std::uint32_t seed);

    void Init() override;
    void OnAck(std::int32_t ackedSequence) override;
    void OnLoss(const std::int32_t* lossList, std::int32_t count) override;
    void OnTimeout() override;

private:
    // The period from the measured arrival rate, else the one given.
    void LeaveSlowStart(double periodWithoutRate);
    double PeriodLeavingOnLossWithoutRate() const;
    double RttPlusInterval() const;
    void Decrease();

    std::mt19937 random_;
    std::int64_t rateControlInterval_ = SynInterval; // microseconds between increase steps
    std::int64_t lastRateControlTime_ = 0;           // microseconds, transport clock
    bool slowStart_ = true;
    std::int32_t lastAck_ = 0;                // the previous ACK in slow start
    bool loss_ = false;                       // a loss came since the last increase step
    std::int32_t lastDecreaseSequence_ = 0;   // latest sequence sent at the last decrease
    double lastDecreasePeriod_ = 1.0;         // the period before the last decrease
    std::int32_t nakCount_ = 0;               // loss reports in this congestion period
    std::int32_t decreaseRandom_ = 1;         // decrease again every this many reports
    std::int32_t averageNakCount_ = 0;
    std::int32_t decreaseCount_ = 0;          // decreases in this congestion period
};

} // namespace Udt
