#pragma once

#include <cstdint>
#include <string>

namespace Veltrane::Core::Common::Channel {

// The capacity of one share: the volume that holds it, in bytes.
struct DiskStatus {
    std::string name;
    std::uint64_t totalDiskSpace = 0;
    std::uint64_t freeDiskSpace = 0;

    // Names byte for byte.
    friend bool operator==(const DiskStatus& left, const DiskStatus& right)
    {
        return left.name == right.name && left.totalDiskSpace == right.totalDiskSpace &&
               left.freeDiskSpace == right.freeDiskSpace;
    }
    friend bool operator!=(const DiskStatus& left, const DiskStatus& right) { return !(left == right); }
};

} // namespace Veltrane::Core::Common::Channel
