#pragma once

#include "core/common/segments/file_handle_holder.h"
#include "pal/io/file_owner.h"

#include <boost/optional.hpp>

#include <cstdint>
#include <list>

namespace Veltrane::Core::Common::Segments {

// A data channel's disk-side state between the segments of one transfer.
// The disk segment processor's thread alone touches it while the transfer's
// disk tasks are outstanding; the data channel only afterwards.
struct AdditionalSegmentState {
    // Calls Close on every held stream in list order, then clears. A failing
    // close propagates.
    void CloseAll();
    // Flag false, no files (each holder closes its stream), no owner,
    // counters 0.
    void Clear();

    // A unit of the last segment was cut short by the received bytes.
    bool lastUnitTruncated = false;
    // Streams kept open from one segment to the next (at most one).
    std::list<FileHandleHolder> openFiles;
    // Given to the folders and files the disk writer creates.
    boost::optional<Pal::IO::FileOwner> owner;
    // Files closed, and the sum of their lengths.
    std::uint32_t filesCompleted = 0;
    std::int64_t bytesCompleted = 0;
    // Received files closed without taking their final name: a transfer
    // with any is not complete.
    std::uint32_t filesLeftUnfinished = 0;
};

} // namespace Veltrane::Core::Common::Segments
