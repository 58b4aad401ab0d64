/*
 * Closes the tracked open files and puts the owner, flag and counters back to their empty values.
 */
#include "core/common/segments/additional_segment_state.h"

namespace Veltrane::Core::Common::Segments {

void AdditionalSegmentState::CloseAll()
{
    for (auto& holder : openFiles)
        holder.Close();
    // Comes last because it destroys the holders that the loop closes.
    Clear();
}

void AdditionalSegmentState::Clear()
{
    lastUnitTruncated = false;
    openFiles.clear();
    owner = boost::none;
    filesCompleted = 0;
    bytesCompleted = 0;
    filesLeftUnfinished = 0;
}

} // namespace Veltrane::Core::Common::Segments
