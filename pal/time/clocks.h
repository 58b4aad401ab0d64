#pragma once

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <chrono>

namespace Pal::Time {

// The clocks a DateTimeBase reads in its Now, both in whole seconds. A test
// can instantiate DateTimeBase over a clock of its own.
struct UtcClock {
    // The current UTC time; Boost's "could not convert calendar time to UTC
    // time" passes through.
    static boost::posix_time::ptime Now() { return boost::posix_time::second_clock::universal_time(); }
};

struct LocalClock {
    // The current time of the machine's zone; Boost's "could not convert
    // calendar time to local time" passes through.
    static boost::posix_time::ptime Now() { return boost::posix_time::second_clock::local_time(); }
};

// Reads the monotonic clock. Stopwatches take one, so tests can hand them a
// clock they move by hand.
using SteadyClockReader = std::chrono::steady_clock::time_point (*)();

std::chrono::steady_clock::time_point ReadSteadyClock();

} // namespace Pal::Time
