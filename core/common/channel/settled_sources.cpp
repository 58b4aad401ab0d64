/*
 * Finds the latest modification second, among a segment's files with bytes to read, that has not
 * yet passed and is near enough to wait for, and returns the second after it.
 */
#include "core/common/channel/settled_sources.h"

#include "pal/diagnostics/trace.h"
#include "pal/text/peer_text.h"

#include <string>

namespace Veltrane::Core::Common::Channel {

boost::optional<std::int64_t> SecondBeforeReading(const Filer::FilerWorkUnitList& units, std::int64_t nowSecond)
{
    // A flag of its own, since 0 is itself a valid second.
    bool found = false;
    std::int64_t latest = 0;
    for (const auto& unit : units) {
        const auto& file = unit.GetFile().fileInformation;
        if (file.IsDirectory() || unit.GetLength() == 0)
            continue;
        const std::int64_t second = file.GetLastWriteTime().WholeSeconds();
        if (second < nowSecond)
            continue;
        // With nowSecond 100, times 100 to 102 count and 103 is passed over; a latest time of 102
        // makes the result 103.
        if (second - nowSecond > LongestSecondsAheadAwaited) {
            if (Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Detail))
                Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Detail,
                    "The modification time " + file.GetLastWriteTime().ToString() + " of "
                        + Pal::PeerText::ForTrace(file.GetPath().string())
                        + " lies ahead of this machine's clock; it is read without waiting for it");
            continue;
        }
        if (!found || second > latest)
            latest = second;
        found = true;
    }
    if (!found)
        return boost::none;
    return latest + 1;
}

} // namespace Veltrane::Core::Common::Channel
