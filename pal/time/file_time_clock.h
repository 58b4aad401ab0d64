#pragma once

#include <chrono>

namespace Pal::Time {

// The wall clock that Linux stamps a local file's times from: the coarse
// real-time clock, up to a tick behind the precise one, as time since
// 1970-01-01T00:00:00 UTC. Once it reads an instant, no change of a local
// file made after that gets an earlier time (unless the clock is set back).
std::chrono::nanoseconds ReadFileTimeClock();

} // namespace Pal::Time
