#pragma once

#include "core/types/io/relative_file_information.h"

#include <cstdint>
#include <string>

namespace Veltrane::Applications::DornavellCopy {

// "rwx" with "-" for each of the bits 4, 2 and 1 that is clear.
std::string FormatPermissionTriplet(std::uint32_t bits);

// One line of a remote listing, without its line end: "d" or "-", the
// owner's, group's and others' permissions, the size right-aligned in 12
// characters (blanks for a folder), with `withDate` the last write time as
// "%Y-%m-%d %H:%M" in UTC, and the name.
std::string FormatListingEntry(const Core::Types::IO::RelativeFileInformation& entry, bool withDate);

} // namespace Veltrane::Applications::DornavellCopy
