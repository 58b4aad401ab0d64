/*
 * Holds a wall-clock reading that cannot be negative; Now goes through the same checking
 * constructor as other callers.
 */
#include "pal/time/system_time_since_epoch.h"

#include "pal/diagnostics/exception.h"

#include <chrono>

namespace Pal::Time {

SystemTimeSinceEpoch::SystemTimeSinceEpoch(std::int64_t milliseconds)
    : milliseconds_(milliseconds)
{
    if (milliseconds < 0) {
        auto message = Pal::MessageStream();
        message << "Values since the epoch must by definition be non-negative.";
        Pal::ThrowRuntimeException(message);
    }
}

SystemTimeSinceEpoch SystemTimeSinceEpoch::Now()
{
    using namespace std::chrono;
    const auto sinceEpoch = duration_cast<microseconds>(system_clock::now().time_since_epoch());
    // Division truncates toward zero: 1999 microseconds give 1 millisecond, and -999 give 0, which
    // the constructor accepts.
    return SystemTimeSinceEpoch(sinceEpoch.count() / 1000);
}

} // namespace Pal::Time
