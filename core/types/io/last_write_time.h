#pragma once

#include "pal/time/date_time_base.h"

#include <cstdint>

namespace Veltrane::Core::Types::IO {

// -1, 0 or 1 as a lies before, in the same second as, or after b. File
// systems and peers keep times at different resolutions, so only whole
// seconds count.
std::int32_t CompareLastWriteTimes(const Pal::Time::UtcDateTime& a, const Pal::Time::UtcDateTime& b);

} // namespace Veltrane::Core::Types::IO
