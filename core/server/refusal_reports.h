#pragma once

#include "pal/threading/annotated_mutex.h"

#include <chrono>
#include <cstddef>
#include <map>
#include <string>

namespace Veltrane::Core::Server {

// Which refusals of a peer address earn a line at the normal trace level:
// the first, then at most one an interval, so that an operator learns that
// an address is turned away without a flood from it filling the log. The
// line then tells how many went unreported since the last. Time is handed
// in. Safe for concurrent calls.
class RefusalReports {
public:
    using Clock = std::chrono::steady_clock;

    struct Verdict {
        bool report = false;
        // With a report: the refusals of the address not reported since
        // its last one.
        std::size_t unreported = 0;
    };

    explicit RefusalReports(Clock::duration interval);

    Verdict Note(const std::string& address, Clock::time_point now);

private:
    struct Address {
        Clock::time_point lastReport;
        std::size_t unreported = 0;
    };

    // Forgets addresses with nothing to tell whose interval has passed, so
    // that many addresses cannot grow the table for ever.
    void Forget(Clock::time_point now) REQUIRES(mutex_);

    const Clock::duration interval_;
    Pal::Threading::Mutex mutex_;
    std::map<std::string, Address> addresses_ GUARDED_BY(mutex_);
};

} // namespace Veltrane::Core::Server
