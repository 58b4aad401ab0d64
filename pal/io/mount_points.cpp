/*
 * Finds the volumes by listing one folder instead of reading the mount table, and asks the system
 * for the space of the volume holding a path, keeping no state between calls.
 */
#include "pal/io/mount_points.h"

#include "pal/diagnostics/exception.h"
#include "pal/io/directory_listing.h"
#include "pal/system/system_info.h"

#include <boost/filesystem/operations.hpp>
#include <boost/system/error_code.hpp>

#include <cstdint>
#include <limits>

namespace Pal::IO {
namespace {

// Where the other volumes of the machine appear; tests and unusual hosts name
// their own folder.
std::string VolumesFolder()
{
    std::string folder;
    // A variable set to an empty text counts as unset, so "/mnt" applies.
    if (Pal::System::Environment::TryGetVariable("VELTRANE_VOLUMES_DIR", folder) && !folder.empty())
        return folder;
    return "/mnt";
}

bool FitsInt64(std::uintmax_t value)
{
    // Boost marks an unknown figure with the largest uintmax_t, which fails this test like any
    // value from 2^63 up, so the casts in GetFreeSpace cannot turn negative.
    return value <= static_cast<std::uintmax_t>(std::numeric_limits<std::int64_t>::max());
}

} // namespace

std::vector<MountPoint> GetMountPoints()
{
    std::vector<MountPoint> points{MountPoint("/", "/")};
    for (const auto& folder : FileSystem::ListDirectories(VolumesFolder()))
        points.emplace_back(folder.string(), folder.string());
    return points;
}

boost::optional<BytesTotalAndFree> FileSystem::GetFreeSpace(const boost::filesystem::path& path)
{
    Pal::ThrowIfEmpty(path.native(), "fullpath");
    boost::system::error_code error;
    const boost::filesystem::space_info space = boost::filesystem::space(path, error);
    if (error || !FitsInt64(space.capacity) || !FitsInt64(space.free))
        return boost::none;
    return BytesTotalAndFree(static_cast<std::int64_t>(space.capacity), static_cast<std::int64_t>(space.free));
}

} // namespace Pal::IO
