#pragma once

#include <string>
#include <utility>

namespace Veltrane::Core::Types::IO {

// The definition of one share as the server's host keeps it: the name
// requests address it by, its folder on the server's disk, whether its
// files go through the system cache, and a type text that the host gives.
class MountPointInformation {
public:
    MountPointInformation() = default;
    MountPointInformation(std::string displayName, std::string physicalRootPath, bool isBuffered, std::string type)
        : displayName_(std::move(displayName))
        , physicalRootPath_(std::move(physicalRootPath))
        , isBuffered_(isBuffered)
        , type_(std::move(type))
    {
    }

    const std::string& GetDisplayName() const { return displayName_; }
    const std::string& GetPhysicalRootPath() const { return physicalRootPath_; }
    bool IsBuffered() const { return isBuffered_; }
    const std::string& GetType() const { return type_; }

    // Texts byte for byte, root paths element by element.
    friend bool operator==(const MountPointInformation& left, const MountPointInformation& right);
    friend bool operator!=(const MountPointInformation& left, const MountPointInformation& right)
    {
        return !(left == right);
    }

private:
    std::string displayName_;
    std::string physicalRootPath_;
    bool isBuffered_ = false;
    std::string type_;
};

} // namespace Veltrane::Core::Types::IO
