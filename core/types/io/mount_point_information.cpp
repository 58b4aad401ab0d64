/*
 * Compares share definitions, with the type text and the buffering flag included; a repeated
 * separator in the root path makes no difference.
 */
#include "core/types/io/mount_point_information.h"

#include <boost/filesystem/path.hpp>

namespace Veltrane::Core::Types::IO {

bool operator==(const MountPointInformation& left, const MountPointInformation& right)
{
    return left.displayName_ == right.displayName_ && left.isBuffered_ == right.isBuffered_ &&
           left.type_ == right.type_ &&
           boost::filesystem::path(left.physicalRootPath_) == boost::filesystem::path(right.physicalRootPath_);
}

} // namespace Veltrane::Core::Types::IO
