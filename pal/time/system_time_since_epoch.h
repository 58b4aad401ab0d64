#pragma once

#include <cstdint>

namespace Pal::Time {

// A point on the system (wall) clock as whole milliseconds since
// 1970-01-01T00:00:00 UTC.
class SystemTimeSinceEpoch {
public:
    SystemTimeSinceEpoch() = default;
    // Fails for a negative count.
    explicit SystemTimeSinceEpoch(std::int64_t milliseconds);

    // The system clock now, microseconds truncated to whole milliseconds.
    static SystemTimeSinceEpoch Now();

    std::int64_t Milliseconds() const { return milliseconds_; }

private:
    std::int64_t milliseconds_ = 0;
};

// Milliseconds from b to a.
inline std::int64_t operator-(SystemTimeSinceEpoch a, SystemTimeSinceEpoch b)
{
    return a.Milliseconds() - b.Milliseconds();
}

} // namespace Pal::Time
