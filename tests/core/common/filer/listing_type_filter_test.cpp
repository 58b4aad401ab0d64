/*
 * Checks that a path is admitted by the two low bits of a mask: 1 lets regular files through, 2
 * lets folders through, 3 both. A pipe, a missing path and an empty path are refused under the
 * four masks tried, 0 to 3.
 */
#include "core/common/filer/listing_type_filter.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <sys/stat.h>

using Veltrane::Core::Common::Filer::MatchesFileFolderTypes;

TEST(MatchesFileFolderTypes, AdmitsTheKindsOfTheMask)
{
    TestSupport::TempDir dir;
    TestSupport::WriteFile(dir / "file", "x");
    boost::filesystem::create_directory(dir / "folder");
    // Asserted because, without the pipe on disk, its row would expect false for a missing path
    // and pass for the wrong reason.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);

    struct Case {
        std::string path;
        bool admitted[4]; // for the masks 0, 1, 2, 3
    };
    const Case cases[] = {
        {dir / "file", {false, true, false, true}},
        {dir / "folder", {false, false, true, true}},
        {dir / "pipe", {false, false, false, false}},
        {dir / "missing", {false, false, false, false}},
        {"", {false, false, false, false}},
    };
    for (const Case& c : cases) {
        for (int mask = 0; mask < 4; ++mask) {
            SCOPED_TRACE(c.path + " mask " + std::to_string(mask));
            EXPECT_EQ(MatchesFileFolderTypes(c.path, mask), c.admitted[mask]);
            // Other bits are ignored.
            EXPECT_EQ(MatchesFileFolderTypes(c.path, mask | 0x7C), c.admitted[mask]);
        }
    }
}
