/*
 * Compares shares, turning the full paths into path objects so that "/a//b" and "/a/b" count as
 * equal.
 */
#include "core/types/io/mount_point_data.h"

#include <boost/filesystem/path.hpp>

namespace Veltrane::Core::Types::IO {

bool operator==(const MountPointData& left, const MountPointData& right)
{
    return left.displayName_ == right.displayName_ && left.rootName_ == right.rootName_ &&
           boost::filesystem::path(left.fullPath_) == boost::filesystem::path(right.fullPath_);
}

} // namespace Veltrane::Core::Types::IO
