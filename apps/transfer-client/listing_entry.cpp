/*
 * Builds one listing line from left to right in a string stream: type letter, three permission
 * groups, size, optional date, name. The entry formatter calls the triplet helper once per
 * permission group.
 */
#include "apps/transfer-client/listing_entry.h"

#include "pal/io/path.h"
#include "pal/text/quantity.h"
#include "pal/time/format_unix_seconds.h"

#include <iomanip>
#include <sstream>

namespace Veltrane::Applications::DornavellCopy {

std::string FormatPermissionTriplet(std::uint32_t bits)
{
    std::string text;
    text += (bits & 4) != 0 ? 'r' : '-';
    text += (bits & 2) != 0 ? 'w' : '-';
    text += (bits & 1) != 0 ? 'x' : '-';
    return text;
}

std::string FormatListingEntry(const Core::Types::IO::RelativeFileInformation& entry, bool withDate)
{
    const std::uint32_t permissions = entry.GetPermissions();
    std::ostringstream line;
    // Shifting without a mask is enough because the helper tests only the low three bits: octal
    // 754 gives 7, 75 and 754, read as "rwx", "r-x" and "r--". The width is a minimum, so a longer
    // size is not cut.
    line << (entry.IsDirectory() ? 'd' : '-') << FormatPermissionTriplet(permissions >> 6)
         << FormatPermissionTriplet(permissions >> 3) << FormatPermissionTriplet(permissions) << ' '
         << std::setw(12) << (entry.IsDirectory() ? std::string() : Pal::Units::FormatBytes(entry.GetSize()));
    if (withDate)
        line << ' ' << Pal::Time::FormatUnixSeconds(entry.GetLastWriteTime().WholeSeconds(), "%Y-%m-%d %H:%M");
    line << ' ' << Pal::IO::Path::GetFileName(entry.GetPath());
    return line.str();
}

} // namespace Veltrane::Applications::DornavellCopy
