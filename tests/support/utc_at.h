#pragma once

#include "pal/time/date_time_base.h"

#include <cstdint>

namespace TestSupport {

// The instant so many microseconds after the start of 1970.
inline Pal::Time::UtcDateTime At(std::int64_t microseconds)
{
    return Pal::Time::UtcDateTime::FromMicroseconds(microseconds);
}

} // namespace TestSupport
