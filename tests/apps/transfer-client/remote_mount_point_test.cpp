/*
 * Checks how an absolute remote path is split into a share and the path below it, and how a
 * command's remote arguments are checked against the server's shares. Two helpers turn results and
 * exceptions into plain strings, so that good and bad paths sit side by side in one table. The
 * share list is passed in by hand, either named shares or a single root share, and the same path
 * can be judged differently under the two.
 */
#include "apps/transfer-client/remote_mount_point.h"

#include "apps/transfer-client/dornavell_copy_exception.h"
#include "apps/transfer-client/path_argument_checks.h"
#include "pal/diagnostics/exception.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace Veltrane::Applications::DornavellCopy;
using Veltrane::Core::Types::IO::MountPointData;

// Spelled with capitals while many test paths are in lower case: matching ignores case, and the
// result carries the share's own spelling, so "/MEDIA/dir/f.txt" gives "Media|dir/f.txt".
const std::vector<MountPointData> NamedShares = {
    {"Media", "Media", "/srv/media"},
    {"Projects", "Projects", "/srv/projects"},
};
const std::vector<MountPointData> RootShare = {{"/", "/", "/"}};

// "mount point|relative path", or the failure.
std::string Resolve(const std::string& path, const std::vector<MountPointData>& shares)
{
    // An output that a successful call leaves unwritten shows up as "unset" in the compared
    // string, where an empty start value would pass for an empty relative path.
    std::string mountPoint = "unset", relativePath = "unset";
    try {
        ResolveRemoteMountPoint(path, shares, &mountPoint, &relativePath);
    } catch (const DornavellCopyException& e) {
        // The two prefixes keep a refused path apart from a wrong call, such as one with no shares
        // at all.
        return std::string("error: ") + e.what();
    } catch (const Pal::RuntimeException& e) {
        return std::string("runtime: ") + e.what();
    }
    return mountPoint + "|" + relativePath;
}

struct RemoteMountPointCase {
    std::string path;
    std::string expected;
};

TEST(RemoteMountPoint, ResolvesAPathToItsShare)
{
    // The message depends on where the bad part stands. A dot or blank in the middle is an invalid
    // component, at the end of a longer path an invalid trailing part, and directly below the
    // share an invalid relative path. A doubled slash is refused right after the share, yet
    // "/media/a//b" passes with its slashes kept. A trailing slash is kept in "b/", but after the
    // share name alone it leaves an empty relative path.
    const std::vector<RemoteMountPointCase> cases = {
        {"/media/x", "Media|x"},
        {"/MEDIA/dir/f.txt", "Media|dir/f.txt"},
        {"/Projects", "Projects|"},
        {"/Projects/", "Projects|"},
        {"/", "/|"},
        {"/share/~b", "error: Could not recover a share from the requested remote path."},
        {"/media/~b", "Media|~b"},
        {"/other/x", "error: Could not recover a share from the requested remote path."},
        {"media/x", "error: Full path is not absolute."},
        {"//media", "error: Invalid path root."},
        {"/media/a/../b", "error: Path component should never contain '..'"},
        {"/media/./b", "error: Path contains an invalid component."},
        {"/media/  /b", "error: Path contains an invalid component."},
        {"/media//b", "error: Path component should be absolute"},
        {"/media/a//b", "Media|a//b"},
        {"/media/b/.", "error: Trailing part of path is invalid."},
        {"/media/b/  ", "error: Trailing part of path is invalid."},
        {"/media/b/", "Media|b/"},
        {"/media/.", "error: Relative path is invalid."},
        {"/media/ ", "error: Relative path is invalid."},
        {"/media/a.b", "Media|a.b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Resolve(c.path, NamedShares), c.expected) << c.path;
}

// Names the system stores and lists itself: only a component that is a dot
// or leads up is refused.
TEST(RemoteMountPoint, DotsAndTildesAreOrdinaryCharactersOfNames)
{
    // "Media" is also the start of "Media.2024", so "/Media.2024/x" comes out right only if the
    // whole first component is compared, not a prefix.
    const std::vector<MountPointData> shares = {
        {"Media", "Media", "/srv/media"},
        {"Media.2024", "Media.2024", "/srv/media.2024"},
        {"Backup~Old", "Backup~Old", "/srv/backup"},
    };
    // "/sh.are/b" gets as far as the share lookup and fails there, while "/./b" and "/../b" are
    // refused for their root before it.
    const std::vector<RemoteMountPointCase> cases = {
        {"/Media.2024/x", "Media.2024|x"},
        {"/media.2024", "Media.2024|"},
        {"/backup~old/dir~1/f.txt", "Backup~Old|dir~1/f.txt"},
        {"/media/x..y.txt", "Media|x..y.txt"},
        {"/media/..foo", "Media|..foo"},
        {"/media/bar..", "Media|bar.."},
        {"/media/a/bar../b", "Media|a/bar../b"},
        {"/media/dir~1", "Media|dir~1"},
        {"/media/b~", "Media|b~"},
        {"/media/~b", "Media|~b"},
        {"/media/.hidden", "Media|.hidden"},
        {"/sh.are/b", "error: Could not recover a share from the requested remote path."},
        {"/./b", "error: Path root is invalid"},
        {"/../b", "error: Path root is invalid"},
        {"/media/..", "error: Path component should never contain '..'"},
        {"/media/a/../b", "error: Path component should never contain '..'"},
        {"/media/a/..", "error: Path component should never contain '..'"},
        {"/media/./b", "error: Path contains an invalid component."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Resolve(c.path, shares), c.expected) << c.path;
}

TEST(RemoteMountPoint, AServerOfOneRootShareIsOneTree)
{
    // With the single share "/", the first component is not looked up as a share name but stays in
    // the relative path: "/data/x" gives "/|data/x". The component rules still hold, though "//x"
    // fails with another message than "//media" does under named shares.
    const std::vector<RemoteMountPointCase> cases = {
        {"/data/x", "/|data/x"},
        {"/", "/|"},
        {"//x", "error: Path component should be absolute"},
        {"/a/../b", "error: Path component should never contain '..'"},
        {"data", "error: Full path is not absolute."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Resolve(c.path, RootShare), c.expected) << c.path;
    // An empty share list is reported as a runtime error, not as a fault in the path.
    EXPECT_EQ(Resolve("/x", {}), "runtime: Mount points collection should never be empty");
}

// Returns "ok" when nothing is thrown. Just the command's own exception type is caught, so another
// type would escape and fail the test.
std::string CheckShares(const std::vector<MountPointData>& shares, const std::vector<std::string>& words)
{
    std::vector<RemotePathArgument> arguments;
    for (const auto& word : words)
        arguments.emplace_back(word);
    try {
        CheckRemotePathsInShares(shares, arguments);
    } catch (const DornavellCopyException& e) {
        return e.what();
    }
    return "ok";
}

TEST(RemoteMountPoint, RemotePathsMustNameAShare)
{
    // The same text that the program writes to its error output, with exit code 1, when a watched
    // folder's destination lies outside the shares.
    const std::string refused = "Cannot determine share from supplied path.";
    const std::vector<MountPointData> projects = {{"Projects", "Projects", "/srv/projects"}};
    EXPECT_EQ(CheckShares(RootShare, {"host:/anything", "local"}), "ok");
    EXPECT_EQ(CheckShares(projects, {"host:/projects/x", "local"}), "ok");
    EXPECT_EQ(CheckShares(projects, {"host:/other/x", "local"}), refused);
    EXPECT_EQ(CheckShares(projects, {"local", "other"}), "ok"); // local arguments are not checked
    // No shares at all is an ordinary refusal here, unlike in the resolver, which throws its
    // runtime error.
    EXPECT_EQ(CheckShares({}, {"host:/x"}), refused);
    // A share with empty names accepts the path, whereas in the next case "/a" is refused although
    // the share's name begins with that letter.
    EXPECT_EQ(CheckShares({{"", "", "/srv/x"}}, {"host:/x"}), "ok");
    EXPECT_EQ(CheckShares({{"a-very-long-share", "", "/srv/x"}}, {"host:/a"}), refused);
    EXPECT_EQ(CheckShares(NamedShares, {"host:/media/a", "host:/projects/b"}), "ok");
}

} // namespace
