/*
 * Wraps the standard steady clock in a plain function that fits SteadyClockReader.
 */
#include "pal/time/steady_clock.h"

namespace Pal::Time {

std::chrono::steady_clock::time_point ReadSteadyClock()
{
    return std::chrono::steady_clock::now();
}

} // namespace Pal::Time
