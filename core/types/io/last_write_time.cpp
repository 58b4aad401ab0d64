/*
 * Orders two times by whole seconds; comparing instead of subtracting leaves no difference that
 * could overflow.
 */
#include "core/types/io/last_write_time.h"

namespace Veltrane::Core::Types::IO {

std::int32_t CompareLastWriteTimes(const Pal::Time::UtcDateTime& a, const Pal::Time::UtcDateTime& b)
{
    const std::int64_t left = a.WholeSeconds();
    const std::int64_t right = b.WholeSeconds();
    if (left < right)
        return -1;
    return left > right ? 1 : 0;
}

} // namespace Veltrane::Core::Types::IO
