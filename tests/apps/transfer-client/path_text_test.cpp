/*
 * Checks the helpers that clean, split and join remote paths as plain text, without looking at a
 * disk. They share two rules: backslashes become slashes, and a path that begins with a backslash
 * is refused with an exception, whose text the tests compare.
 */
#include "apps/transfer-client/path_text.h"

#include "pal/diagnostics/exception.h"
#include "support/failure_text.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace Veltrane::Applications::DornavellCopy;
using TestSupport::FailureOf;

// The refused path follows this prefix as it was given, with its backslashes unchanged.
const std::string Unc = "Invalid use of UNC (Windows/Samba) share in this context: ";

struct PathTextCase {
    std::string path;
    std::string expected;
};

TEST(PathText, RejectWindowsPathNormalisesOrRefuses)
{
    // Trailing slashes go, but a root keeps one. "c:x" passes because no separator follows the
    // colon, and "1:/x" because a digit is no drive letter.
    const std::vector<PathTextCase> cases = {
        {"/a/b//", "/a/b"}, {"/", "/"}, {"//", "/"}, {"a\\b\\", "a/b"}, {"", ""}, {"c:x", "c:x"}, {"1:/x", "1:/x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RejectWindowsPath(c.path), c.expected) << c.path;
    for (const std::string drive : {"c:", "C:/x", "z:\\x"})
        EXPECT_EQ(FailureOf([&] { RejectWindowsPath(drive); }),
                  "Invalid use of (Windows/Samba) drive letter in this context.")
            << drive;
    EXPECT_EQ(FailureOf([] { RejectWindowsPath("\\\\server\\x"); }), Unc + "\\\\server\\x");
}

TEST(PathText, SplitPathGivesTheParent)
{
    // A trailing slash is dropped before splitting, so "a/b/" gives "a" and not "a/b".
    const std::vector<PathTextCase> cases = {
        {"/data/shot#", "/data"}, {"/x", "/"}, {"/x/", "/"}, {"x", ""}, {"a/b/", "a"}, {"/", "/"}, {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitPath(c.path), c.expected) << c.path;
    // One leading backslash is enough to be refused.
    EXPECT_EQ(FailureOf([] { SplitPath("\\x"); }), Unc + "\\x");
}

TEST(PathText, JoinPathsPutsOneSeparatorBetween)
{
    struct JoinCase {
        std::string left, right, joined;
    };
    // An absolute right side replaces the left one, and an empty side adds no separator.
    const std::vector<JoinCase> cases = {
        {"/data", "f1.dpx", "/data/f1.dpx"},
        {"/data/", "f1.dpx", "/data/f1.dpx"},
        {"/", "f1.dpx", "/f1.dpx"},
        {"", "f1.dpx", "f1.dpx"},
        {"/data", "", "/data"},
        {"/data", "/abs", "/abs"},
        {"a\\", "b", "a/b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JoinPaths(c.left, c.right), c.joined) << c.left << " + " << c.right;
    EXPECT_EQ(FailureOf([] { JoinPaths("\\a", "b"); }), Unc + "\\a");
    EXPECT_EQ(FailureOf([] { JoinPaths("a", "\\b"); }), Unc + "\\b");
}

TEST(PathText, GetLeafNameIsTheLastElement)
{
    // Unlike SplitPath, this does not skip a trailing slash: "/s/" has an empty last element.
    const std::vector<PathTextCase> cases = {{"/s/dir/old", "old"}, {"old", "old"}, {"/s/", ""}, {"/", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(GetLeafName(c.path), c.expected) << c.path;
    EXPECT_EQ(FailureOf([] { GetLeafName("\\x"); }), Unc + "\\x");
}

} // namespace
