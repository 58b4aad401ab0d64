/*
 * Checks equality for the two descriptions of a share. Names and types must match exactly,
 * including case, while paths are compared by their elements, so a doubled slash makes no
 * difference. Each unequal case differs from the share in a single field, so a field left out of
 * the comparison fails its own line.
 */
#include "core/types/io/mount_point_data.h"
#include "core/types/io/mount_point_information.h"

#include <gtest/gtest.h>

namespace {

using Veltrane::Core::Types::IO::MountPointData;
using Veltrane::Core::Types::IO::MountPointInformation;

TEST(MountPointData, NamesCompareByteForBytePathsByElement)
{
    const MountPointData share("Media", "Media", "/mnt/data/media");
    EXPECT_EQ(share.GetDisplayName(), "Media");
    EXPECT_EQ(share.GetRootName(), "Media");
    EXPECT_EQ(share.GetFullPath(), "/mnt/data/media");
    // "/mnt//data/media" has the same elements as "/mnt/data/media"; a plain string comparison
    // would call them different.
    EXPECT_EQ(share, MountPointData("Media", "Media", "/mnt//data/media"));
    EXPECT_NE(share, MountPointData("media", "Media", "/mnt/data/media"));
    EXPECT_NE(share, MountPointData("Media", "media", "/mnt/data/media"));
    EXPECT_NE(share, MountPointData("Media", "Media", "/mnt/data/Media"));
}

TEST(MountPointInformation, EveryFieldCounts)
{
    const MountPointInformation share("Projects", "/srv/projects", true, "local");
    EXPECT_EQ(share.GetDisplayName(), "Projects");
    EXPECT_EQ(share.GetPhysicalRootPath(), "/srv/projects");
    EXPECT_TRUE(share.IsBuffered());
    EXPECT_EQ(share.GetType(), "local");
    // The doubled slash is again the one difference that does not count; the cases after it each
    // change something that does.
    EXPECT_EQ(share, MountPointInformation("Projects", "/srv//projects", true, "local"));
    EXPECT_NE(share, MountPointInformation("projects", "/srv/projects", true, "local"));
    EXPECT_NE(share, MountPointInformation("Projects", "/srv/other", true, "local"));
    EXPECT_NE(share, MountPointInformation("Projects", "/srv/projects", false, "local"));
    EXPECT_NE(share, MountPointInformation("Projects", "/srv/projects", true, "remote"));
}

} // namespace
