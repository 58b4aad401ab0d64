#pragma once

#include <string>
#include <utility>

namespace Veltrane::Core::Types::IO {

// A share as a server reports it: the name it is shown and addressed by,
// its root name, and where it lies on the server's disk.
class MountPointData {
public:
    MountPointData() = default;
    MountPointData(std::string displayName, std::string rootName, std::string fullPath)
        : displayName_(std::move(displayName))
        , rootName_(std::move(rootName))
        , fullPath_(std::move(fullPath))
    {
    }

    const std::string& GetDisplayName() const { return displayName_; }
    const std::string& GetRootName() const { return rootName_; }
    const std::string& GetFullPath() const { return fullPath_; }

    // Names byte for byte, full paths element by element.
    friend bool operator==(const MountPointData& left, const MountPointData& right);
    friend bool operator!=(const MountPointData& left, const MountPointData& right) { return !(left == right); }

private:
    std::string displayName_;
    std::string rootName_;
    std::string fullPath_;
};

} // namespace Veltrane::Core::Types::IO
