#pragma once

#include <cstdint>

namespace Pal::Time {

// The clocks a DateTimeBase reads in its Now: the reading in whole seconds
// since 1970-01-01T00:00:00 of the clock's own zone. A test can instantiate
// DateTimeBase over a clock of its own.
struct UtcClock {
    // The current UTC time; Boost's "could not convert calendar time to UTC
    // time" passes through.
    static std::int64_t Now();
};

struct LocalClock {
    // The current time of the machine's zone; Boost's "could not convert
    // calendar time to local time" passes through.
    static std::int64_t Now();
};

} // namespace Pal::Time
