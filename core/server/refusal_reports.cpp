/*
 * Decides for each refused address whether to report the refusal or only count it, keeping a last
 * report time and a count per address under one mutex.
 */
#include "core/server/refusal_reports.h"

namespace Veltrane::Core::Server {

namespace {

// The table is swept when it holds more addresses than this.
constexpr std::size_t SweepAbove = 1024;

} // namespace

RefusalReports::RefusalReports(Clock::duration interval) : interval_(interval)
{
}

RefusalReports::Verdict RefusalReports::Note(const std::string& address, Clock::time_point now)
{
    Pal::Threading::LockGuard lock(mutex_);
    // The sweep comes before the lookup, as it may erase this very address, which then counts as
    // new.
    if (addresses_.size() > SweepAbove)
        Forget(now);
    const auto found = addresses_.find(address);
    if (found == addresses_.end()) {
        addresses_.emplace(address, Address{now, 0});
        return Verdict{true, 0};
    }
    Address& known = found->second;
    // With a 60 s interval, refusals at 0, 10, 20 and 70 s give report, silence, silence, then a
    // report with 2 unreported.
    if (now - known.lastReport < interval_) {
        ++known.unreported;
        return Verdict{false, 0};
    }
    const Verdict verdict{true, known.unreported};
    known = Address{now, 0};
    return verdict;
}

void RefusalReports::Forget(Clock::time_point now)
{
    for (auto it = addresses_.begin(); it != addresses_.end();) {
        if (it->second.unreported == 0 && now - it->second.lastReport >= interval_)
            it = addresses_.erase(it);
        else
            ++it;
    }
}

} // namespace Veltrane::Core::Server
