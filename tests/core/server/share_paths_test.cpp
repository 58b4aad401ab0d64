// The checks of a client's paths against a share's folder: a whole list
// checked through one lookup is answered as each path checked alone.

#include "core/server/share_paths.h"

#include "pal/io/path.h"
#include "pal/io/tree_lookup.h"
#include "support/failure_text.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <string>
#include <vector>

namespace SharePathsTest {
namespace {

using namespace Veltrane::Core::Server;
using TestSupport::FailureOf;

// A relative path of names of 200 bytes (the last one from 1 to 201) whose
// join with the root has the given length.
std::string PathJoinedTo(const std::string& root, std::size_t joinedLength)
{
    std::size_t left = joinedLength - root.size() - 1;
    std::string path;
    for (; left > 201; left -= 201)
        path += std::string(200, 'd') + "/";
    return path + std::string(left, 'd');
}

// The host names no path of 4096 bytes or more (PATH_MAX with its NUL), so
// the check alone refuses the join, or its part file's, from that length
// on; the lookup of a list, which resolves the names one by one below a
// missing folder, refuses them too.
TEST(SharePaths, AListRefusesWhatTheHostCannotNameAsThePathAlone)
{
    TestSupport::TempDir folder;
    const std::string root = folder / "share";
    boost::filesystem::create_directories(root);
    const std::size_t suffix = std::string(".veltrane_part").size();
    for (const std::size_t joined : {MostPathBytes - 1 - suffix, MostPathBytes - suffix, MostPathBytes - 1}) {
        const std::string path = PathJoinedTo(root, joined);
        ASSERT_EQ(Pal::IO::Path::Combine(root, path).size(), joined);
        const std::string alone = FailureOf([&] { JoinInsideShare(root, path, true); });
        EXPECT_EQ(alone == "<no failure>", joined + suffix < MostPathBytes) << joined;
        Pal::IO::TreeLookup lookup(root);
        EXPECT_EQ(FailureOf([&] { CheckFileInsideShare(lookup, root, path); }), alone) << joined;
        const std::string absolute = root + "/" + path + ".veltrane_part";
        EXPECT_EQ(FailureOf([&] { CheckInsideShare(lookup, root, absolute); }),
                  FailureOf([&] { CheckInsideShare(root, absolute); }))
            << joined;
    }
}

// A path through more links than the system follows in one path (40) is
// refused by the lookup of a list as by the check of the path alone, and
// with the same words; one link fewer passes both.
TEST(SharePaths, AListRefusesAPathThroughMoreThanFortyLinksAsThePathAlone)
{
    TestSupport::TempDir folder;
    const std::string root = folder / "share";
    boost::filesystem::create_directories(root + "/folder");
    boost::filesystem::create_directory_symlink("../folder", root + "/folder/inner");
    for (const int links : {40, 41}) {
        std::string path = "folder/";
        for (int i = 1; i < links; ++i)
            path += "inner/";
        path += "inner";
        const std::string alone = FailureOf([&] { JoinInsideShare(root, path, true); });
        EXPECT_EQ(alone == "<no failure>", links <= 40) << links << ": " << alone;
        Pal::IO::TreeLookup lookup(root);
        EXPECT_EQ(FailureOf([&] { CheckFileInsideShare(lookup, root, path); }), alone) << links;
    }
}

} // namespace
} // namespace SharePathsTest
