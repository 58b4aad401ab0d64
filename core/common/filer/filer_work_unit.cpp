/*
 * Finds where a list of units ends by looking at its last unit alone, which relies on the units
 * being in rising offset order.
 */
#include "core/common/filer/filer_work_unit.h"

#include "pal/diagnostics/exception.h"

namespace Veltrane::Core::Common::Filer {

const FilerWorkUnit& GetLastUnit(const FilerWorkUnitList& units)
{
    if (units.empty()) {
        auto message = Pal::MessageStream();
        message << "Get past end work unit list offset - empty work unit list";
        Pal::ThrowRuntimeException(message);
    }
    return units.back();
}

std::int64_t GetUnitListPastEndOffset(const FilerWorkUnitList& units)
{
    const FilerWorkUnit& last = GetLastUnit(units);
    // Not rounded to a page: offset 8192 with length 100 gives 8292.
    return last.GetSegmentOffset() + last.GetLength();
}

} // namespace Veltrane::Core::Common::Filer
