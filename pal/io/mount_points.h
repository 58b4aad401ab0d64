#pragma once

#include "pal/io/bytes_total_and_free.h"

#include <boost/filesystem/path.hpp>

#include <boost/optional.hpp>
#include <string>
#include <utility>
#include <vector>

namespace Pal::IO {

// A volume that clients may browse and servers may share. Both texts hold the
// volume's full path; callers derive display names from them.
class MountPoint {
public:
    MountPoint(std::string path, std::string name)
        : path_(std::move(path))
        , name_(std::move(name))
    {
    }

    const std::string& GetPath() const { return path_; }
    const std::string& GetName() const { return name_; }

    bool operator==(const MountPoint& other) const { return path_ == other.path_ && name_ == other.name_; }

private:
    std::string path_;
    std::string name_;
};

// The root file system first, then each folder of the volumes folder (/mnt,
// or $VELTRANE_VOLUMES_DIR when set) that is not hidden, in the system's
// order. Links to folders count. An unreadable volumes folder adds nothing.
std::vector<MountPoint> GetMountPoints();

namespace FileSystem {

// The size and the free bytes of the volume that holds the path (which may be
// any file or folder on it). Free counts the blocks reserved for the
// superuser too. Empty when the system cannot tell. The path is checked
// ("fullpath").
boost::optional<BytesTotalAndFree> GetFreeSpace(const boost::filesystem::path& path);

} // namespace FileSystem

} // namespace Pal::IO
