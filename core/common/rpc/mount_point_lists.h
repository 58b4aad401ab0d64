#pragma once

#include "core/types/io/mount_point_data.h"
#include "core/types/io/mount_point_information.h"

#include <string>
#include <vector>

#include <tinyxml2.h>

// Share lists: "mountPoints" (names only or full) and
// "mountPointInformations" (share definitions).
namespace Veltrane::Core::Common::Rpc {

// "mountPoints" of "mountPoint" items with the URL-encoded "displayName".
// Reading takes every "mountPoint" below the container and requires the
// container ("Null pointer: mountPoints") and each display name.
void WriteMountPointNames(const std::vector<std::string>& names, tinyxml2::XMLElement* parent);
std::vector<std::string> ReadMountPointNames(const tinyxml2::XMLElement* parent);

// The same items with "rootName" and "fullPath" after "displayName"; a
// missing one of the two reads as the display name, so a names-only list
// reads too.
void WriteMountPoints(const std::vector<Types::IO::MountPointData>& mountPoints, tinyxml2::XMLElement* parent);
std::vector<Types::IO::MountPointData> ReadMountPoints(const tinyxml2::XMLElement* parent);

// "mountPointInformations" of "mountPointInformation" items, each holding
// one "mountPoint" with displayName, type, physicalRootPath and isBuffered.
// Reading requires the container ("Null pointer: mountPointInformations"),
// each item's "mountPoint" ("Null pointer: mountPoint") and its fields.
void WriteMountPointInformations(const std::vector<Types::IO::MountPointInformation>& shares,
                                 tinyxml2::XMLElement* parent);
std::vector<Types::IO::MountPointInformation> ReadMountPointInformations(const tinyxml2::XMLElement* parent);
// The "mountPoint" child of one item.
void WriteMountPointInformationItem(const Types::IO::MountPointInformation& share, tinyxml2::XMLElement* item);
Types::IO::MountPointInformation ReadMountPointInformationItem(const tinyxml2::XMLElement* item);

} // namespace Veltrane::Core::Common::Rpc
