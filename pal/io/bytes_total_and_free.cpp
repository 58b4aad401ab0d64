/*
 * Refuses impossible pairs of byte counts at construction by throwing.
 */
#include "pal/io/bytes_total_and_free.h"

#include "pal/diagnostics/exception.h"

namespace Pal::IO {

BytesTotalAndFree::BytesTotalAndFree(std::int64_t total, std::int64_t free)
    : total_(total)
    , free_(free)
{
    if (free < 0)
        Pal::ThrowRuntimeException("Cannot have a negative number of free bytes.");
    if (total < 0)
        Pal::ThrowRuntimeException("Cannot have a negative number of total bytes.");
    // Equal counts pass, so a wholly free volume (100 of 100) and 0 of 0 are valid.
    if (free > total)
        Pal::ThrowRuntimeException("Number of free bytes cannot exceed the total number of bytes.");
}

} // namespace Pal::IO
