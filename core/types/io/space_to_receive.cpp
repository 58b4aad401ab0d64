/*
 * Adds up the bytes still to arrive for a list of files and refuses the transfer when they exceed
 * the free space. The sum stops at the largest value instead of overflowing, so a huge
 * announcement still compares as huge.
 */
#include "core/types/io/space_to_receive.h"

#include "pal/diagnostics/exception.h"

#include <limits>

namespace Veltrane::Core::Types::IO {

std::int64_t BytesToReceive(const std::vector<RelativeFileInformationWithResumeOffset>& files)
{
    constexpr std::int64_t Largest = std::numeric_limits<std::int64_t>::max();
    std::int64_t total = 0;
    for (const auto& [file, resumeOffset] : files) {
        const std::int64_t remaining = file.IsDirectory() ? 0 : file.GetSize() - resumeOffset;
        if (remaining <= 0)
            continue;
        // Compares by subtraction because total + remaining could itself overflow. With total at
        // Largest - 10, a remaining of 11 returns Largest, while 10 still fits.
        if (remaining > Largest - total)
            return Largest;
        total += remaining;
    }
    return total;
}

void CheckSpaceToReceive(const std::string& where, std::int64_t needed, std::int64_t free)
{
    // An exact fit passes.
    if (needed <= free)
        return;
    auto m = Pal::MessageStream();
    m << "Not enough free space in " << where << " for the transfer: it needs " << needed << " bytes, " << free
      << " are free.";
    Pal::ThrowRuntimeException(m);
}

} // namespace Veltrane::Core::Types::IO
