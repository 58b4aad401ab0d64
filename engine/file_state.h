#pragma once

#include "pal/time/date_time_base.h"

#include <boost/filesystem/path.hpp>

#include <cstdint>

namespace Veltrane::Engine {

// What tells one version of a watched file from the next: its size and
// modification time (whole seconds, as the file-difference check compares
// them). A writer that pauses for a second or more always leaves a later
// time.
struct FileState {
    std::int64_t size = 0;
    Pal::Time::UtcDateTime lastWriteTime;

    // Size 0 and the earliest time for what cannot be read.
    static FileState Of(const boost::filesystem::path& path);

    bool operator==(const FileState& other) const
    {
        return size == other.size && lastWriteTime == other.lastWriteTime;
    }
    bool operator!=(const FileState& other) const { return !(*this == other); }
};

} // namespace Veltrane::Engine
