/*
 * Checks the text that a remote listing shows for a file or folder: first the three permission
 * characters made from a number, then whole lines built from entries that are assembled in memory,
 * so no file system is touched.
 */
#include "apps/transfer-client/listing_entry.h"

#include "pal/time/date_time_base.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Veltrane::Applications::DornavellCopy;
using Veltrane::Core::Types::IO::RelativeFileInformation;

// 2016-03-01 17:05:30 UTC.
const Pal::Time::UtcDateTime March2016 = Pal::Time::UtcDateTime::Parse("2016-03-01T17:05:30");

TEST(ListingEntry, PermissionTripletsReadTheirThreeBits)
{
    // Bits above the lowest three are ignored: 8 + 6 is binary 1110, of which 110 remains and
    // gives "rw-".
    const std::vector<std::pair<std::uint32_t, std::string>> cases = {
        {0, "---"}, {1, "--x"}, {2, "-w-"}, {4, "r--"}, {5, "r-x"}, {6, "rw-"}, {7, "rwx"}, {8 + 6, "rw-"},
    };
    for (const auto& [bits, text] : cases)
        EXPECT_EQ(FormatPermissionTriplet(bits), text) << bits;
}

struct EntryCase {
    RelativeFileInformation entry;
    bool withDate;
    std::string line;
};

TEST(ListingEntry, ALineShowsTypePermissionsSizeAndName)
{
    // Sizes step by 1024, so 1536 shows as 1.5 KB. A folder's 4096 is left blank, yet its name
    // starts in the same column. Mode 07777 shows no set-id or sticky bit. The LL suffix matters:
    // shifting a plain int by 40 would be undefined.
    const std::vector<EntryCase> cases = {
        {RelativeFileInformation("dir/a.txt", 1536, 0644, March2016, false), false, "-rw-r--r--       1.5 KB a.txt"},
        {RelativeFileInformation("dir/a.txt", 1536, 0644, March2016, false), true,
         "-rw-r--r--       1.5 KB 2016-03-01 17:05 a.txt"},
        {RelativeFileInformation("sub", 4096, 0755, March2016, true), false, "drwxr-xr-x              sub"},
        {RelativeFileInformation("x", 0, 07777, March2016, false), false, "-rwxrwxrwx        0.0 B x"},
        {RelativeFileInformation("big", 5LL << 40, 0600, March2016, false), false, "-rw-------       5.0 TB big"},
        {RelativeFileInformation("with \"quote\"", 1, 0, March2016, false), false,
         "----------        1.0 B with \"quote\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatListingEntry(c.entry, c.withDate), c.line) << c.entry.GetPath();
}

} // namespace
