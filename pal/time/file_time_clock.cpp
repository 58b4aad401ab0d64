/*
 * Reads the coarse real-time clock and joins its seconds and nanoseconds into one duration.
 */
#include "pal/time/file_time_clock.h"

#include <ctime>

namespace Pal::Time {

std::chrono::nanoseconds ReadFileTimeClock()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

} // namespace Pal::Time
