#pragma once

#include "pal/time/date_time_base.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

namespace Pal::Time {

// Between DateTimeBase and Boost's time points, for the code that does
// calendar work.
inline const boost::posix_time::ptime& Epoch()
{
    static const boost::posix_time::ptime value(boost::gregorian::date(1970, 1, 1));
    return value;
}

template <typename Clock>
boost::posix_time::ptime ToPtime(const DateTimeBase<Clock>& value)
{
    return Epoch() + boost::posix_time::microseconds(value.Microseconds());
}

// "Invalid state." for a special value or one outside DateTimeBase's range.
template <typename Clock = UtcClock>
DateTimeBase<Clock> FromPtime(const boost::posix_time::ptime& value)
{
    if (value.is_special() || value < Epoch())
        DateTimeDetail::ThrowInvalidState();
    return DateTimeBase<Clock>::FromMicroseconds((value - Epoch()).total_microseconds());
}

} // namespace Pal::Time
