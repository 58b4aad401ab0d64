#pragma once

#include <chrono>

namespace Pal::Time {

// Reads the monotonic clock. Stopwatches, watchers and meters take one, so
// tests can hand them a clock they move by hand.
using SteadyClockReader = std::chrono::steady_clock::time_point (*)();

std::chrono::steady_clock::time_point ReadSteadyClock();

} // namespace Pal::Time
