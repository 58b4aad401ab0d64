#pragma once

#include "pal/time/date_time_base.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <cstdint>

namespace TestSupport {

// The instant so many microseconds after the start of 1970.
inline Pal::Time::UtcDateTime At(std::int64_t microseconds)
{
    return Pal::Time::UtcDateTime(boost::posix_time::ptime(boost::gregorian::date(1970, 1, 1)) +
                                  boost::posix_time::microseconds(microseconds));
}

} // namespace TestSupport
