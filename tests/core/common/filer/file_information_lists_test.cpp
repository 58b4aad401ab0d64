/*
 * Exercises the two ends of a transfer's file list. On the sending side, sources are walked into
 * two parallel lists, one of absolute and one of relative paths, and small helpers flatten these
 * into tuples so that content and order are compared at once. On the receiving side, relative
 * paths are joined to a root folder, or refused with an exact message. The walk tests use real
 * trees in a temporary folder, while the joining tests work on path text alone.
 */
#include "core/common/filer/file_information_lists.h"

#include "support/failure_text.h"
#include "support/temp_dir.h"
#include "support/trace_capture.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using Veltrane::Core::Common::Filer::BuildFileInformationList;
using Veltrane::Core::Common::Filer::MakeAbsoluteFileInformations;
using Veltrane::Core::Common::Filer::MakeAbsoluteFileInformationsWithResumeOffset;
using Veltrane::Core::Types::IO::AbsoluteFileInformation;
using Veltrane::Core::Types::IO::RelativeFileInformation;

namespace {

// The two vectors run in parallel: the same index describes the same file in both.
struct Lists {
    std::vector<AbsoluteFileInformation> absolute;
    std::vector<RelativeFileInformation> relative;
};

// Runs the walk with its default treatment of symbolic links, which is to keep them. Both lists
// start with a leftover entry, so a walk that appended instead of replacing would show up in every
// comparison.
Lists Build(const std::vector<std::string>& sources, const std::string& prefix, bool recursive)
{
    Lists lists;
    // Stale entries must go.
    lists.absolute.emplace_back("/stale", 1, 0644, Pal::Time::UtcDateTime(), false);
    lists.relative.emplace_back("stale", false);
    BuildFileInformationList(sources, prefix, recursive, lists.absolute, lists.relative);
    EXPECT_EQ(lists.absolute.size(), lists.relative.size());
    return lists;
}

// (absolute path, relative path, directory flag) of each entry, in order.
std::vector<std::tuple<std::string, std::string, bool>> Entries(const Lists& lists)
{
    std::vector<std::tuple<std::string, std::string, bool>> entries;
    // Stops at the shorter list, so a size mismatch already reported by Build does not become a
    // read past the end.
    for (std::size_t i = 0; i < lists.absolute.size() && i < lists.relative.size(); ++i) {
        // Each pair is checked here for the fields the tuple carries only once or not at all, so
        // every test that calls this also proves that the two lists agree.
        EXPECT_EQ(lists.absolute[i].IsDirectory(), lists.relative[i].IsDirectory());
        EXPECT_EQ(lists.absolute[i].GetSize(), lists.relative[i].GetSize());
        EXPECT_EQ(lists.absolute[i].GetPermissions(), lists.relative[i].GetPermissions());
        entries.emplace_back(lists.absolute[i].GetPath().string(), lists.relative[i].GetPath(),
                             lists.relative[i].IsDirectory());
    }
    return entries;
}

void MakeFolder(const std::string& path)
{
    boost::filesystem::create_directories(path);
}

} // namespace

TEST(BuildFileInformationList, TakesRegularFilesAndSkipsTheRest)
{
    TestSupport::TempDir dir;
    TestSupport::WriteFile(dir / "x.bin", "12345");
    TestSupport::WriteFile(dir / "x.bin.veltrane_part", "12");
    // Ends the test on failure, since without the pipe the list below would be right for the wrong
    // reason.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
    MakeFolder(dir / "folder");

    // Five sources, one entry: the missing path is passed over without failing the call, and the
    // folder gives nothing because the walk is not recursive.
    const Lists lists = Build({dir / "x.bin", dir / "missing", dir / "x.bin.veltrane_part", dir / "pipe",
                               dir / "folder"},
                              "in", false);
    EXPECT_EQ(Entries(lists), (std::vector<std::tuple<std::string, std::string, bool>>{
                                  {dir / "x.bin", "in/x.bin", false}}));
    EXPECT_EQ(lists.relative[0].GetSize(), 5);
}

TEST(BuildFileInformationList, WalksFoldersWhenRecursive)
{
    TestSupport::TempDir dir;
    TestSupport::WriteFile(dir / "d/a.txt", "abc");
    MakeFolder(dir / "d/e");
    MakeFolder(dir / "empty");
    const std::vector<std::tuple<std::string, std::string, bool>> expected = {
        // Folders first within a depth; the source folder itself has no entry.
        {dir / "d/e", "in/d/e", true},
        {dir / "d/a.txt", "in/d/a.txt", false},
        // An empty source folder travels as one folder entry.
        {dir / "empty", "in/empty", true},
    };
    EXPECT_EQ(Entries(Build({dir / "d", dir / "empty"}, "in", true)), expected);
    // A trailing separator names the same folder.
    EXPECT_EQ(Entries(Build({dir / "d/", dir / "empty/"}, "in", true)), expected);
    // Not even a folder entry is made for a source folder when the walk is not recursive.
    EXPECT_TRUE(Build({dir / "d"}, "in", false).relative.empty());
    // Without a prefix the paths start at the source's name.
    EXPECT_EQ(std::get<1>(Entries(Build({dir / "d"}, "", true)).at(1)), "d/a.txt");
}

TEST(BuildFileInformationList, RemovesOnlyTheLeadingSourcePath)
{
    TestSupport::TempDir dir;
    // With a source of /tmp/x the file is /tmp/x/sub/tmp/x/f and must become in/x/sub/tmp/x/f.
    // Cutting out each occurrence of the source text, not just the first, would lose the second
    // /tmp/x.
    const std::string source = dir / "x";
    // The source's own path text again, deeper in its tree.
    const std::string deep = source + "/sub" + source;
    TestSupport::WriteFile(deep + "/f", "1");

    std::vector<std::string> relativePaths;
    for (const auto& entry : Entries(Build({source}, "in", true)))
        relativePaths.push_back(std::get<1>(entry));
    // The file lies deepest in the tree and the walk lists shallower levels first, so it is the
    // last entry.
    EXPECT_EQ(relativePaths.back(), "in/x/sub" + source + "/f");
}

TEST(BuildFileInformationList, LeavesPartFilesOutOfTrees)
{
    TestSupport::TempDir dir;
    TestSupport::WriteFile(dir / "d/keep.txt", "k");
    TestSupport::WriteFile(dir / "d/half.mov.veltrane_part", "p");
    // Here the suffix is on a folder: neither the folder nor the ordinary file inside it may be
    // listed.
    TestSupport::WriteFile(dir / "d/odd.veltrane_part/inner.txt", "i");
    // Its parent still gets an entry, as the walk lists a subfolder whether or not anything in it
    // is sent.
    TestSupport::WriteFile(dir / "d/sub/deep.veltrane_part", "p");
    TestSupport::WriteFile(dir / "only/partial.veltrane_part", "p");

    EXPECT_EQ(Entries(Build({dir / "d", dir / "only"}, "in", true)),
              (std::vector<std::tuple<std::string, std::string, bool>>{
                  {dir / "d/sub", "in/d/sub", true},
                  {dir / "d/keep.txt", "in/d/keep.txt", false},
                  // A folder that held only part files is sent empty.
                  {dir / "only", "in/only", true},
              }));
}

TEST(BuildFileInformationList, LeavesSymbolicLinksOutWhenAskedAndTracesThem)
{
    TestSupport::TempDir dir;
    TestSupport::WriteFile(dir / "d/keep.txt", "k");
    TestSupport::WriteFile(dir / "target/file.txt", "t");
    boost::filesystem::create_symlink(dir / "target/file.txt", dir / "d/file link");
    // When links are kept, this one gives two entries, itself as a folder and the file.txt below
    // it. With keep.txt and the file link that makes the 4 counted at the end; the dangling link
    // adds none.
    boost::filesystem::create_directory_symlink(dir / "target", dir / "d/folder link");
    boost::filesystem::create_symlink(dir / "nowhere", dir / "d/dangling");
    MakeFolder(dir / "only");
    boost::filesystem::create_symlink(dir / "target/file.txt", dir / "only/link");
    // A link named directly as a source is left out just like one found inside a tree.
    boost::filesystem::create_symlink(dir / "target/file.txt", dir / "source link");

    // Must exist before the walk starts, or the traces checked below would not be captured.
    const TestSupport::TraceCapture traces(Pal::Diagnostics::TraceLevel::Info);
    Lists lists;
    // Called directly because Build has no parameter for the treatment of links.
    BuildFileInformationList({dir / "d", dir / "only", dir / "source link"}, "in", true, lists.absolute,
                             lists.relative, Veltrane::Core::Common::Filer::SymbolicLinks::LeaveOut);
    EXPECT_EQ(Entries(lists), (std::vector<std::tuple<std::string, std::string, bool>>{
                                  {dir / "d/keep.txt", "in/d/keep.txt", false},
                                  // A folder that held only links is sent empty.
                                  {dir / "only", "in/only", true},
                              }));
    for (const char* link : {"d/file link", "d/folder link", "d/dangling", "only/link", "source link"})
        EXPECT_TRUE(traces.Contains("3:Symbolic link left out of a transfer: " + (dir / link))) << link;

    // Kept otherwise, as a client's upload takes them.
    EXPECT_EQ(Build({dir / "d"}, "in", true).relative.size(), 4u);
}

// A link to a folder stands for the folder, as a link to a file stands for
// the file: its tree goes under the link's name. A link that leads back to
// a folder holding it, really (up) or on the way the walk took (back),
// would be entered for ever, and one that leads nowhere names nothing to
// send: each is left out, with a trace. Nothing goes as an empty folder.
TEST(BuildFileInformationList, FollowsLinksToFoldersAndLeavesLoopsAndDanglingLinksOut)
{
    TestSupport::TempDir dir;
    TestSupport::WriteFile(dir / "d/keep.txt", "k");
    TestSupport::WriteFile(dir / "outside/b.txt", "bb");
    TestSupport::WriteFile(dir / "outside/deeper/c.txt", "ccc");
    MakeFolder(dir / "d/sub");
    boost::filesystem::create_directory_symlink(dir / "outside", dir / "d/linked");
    // Leads straight back to the folder that really contains it.
    boost::filesystem::create_directory_symlink(dir / "d", dir / "d/sub/up");
    // No folder above this link is d by its real location. It closes a loop only when the walk has
    // come through d/linked, so checking real parents alone would miss it.
    boost::filesystem::create_directory_symlink(dir / "d", dir / "outside/back");
    boost::filesystem::create_symlink(dir / "nowhere", dir / "d/dangling");
    // A link to itself can never be resolved, so it is reported as leading nowhere and not as a
    // loop.
    boost::filesystem::create_symlink(dir / "d/self", dir / "d/self");

    const TestSupport::TraceCapture traces(Pal::Diagnostics::TraceLevel::Info);
    const Lists lists = Build({dir / "d"}, "in", true);
    // Entries go level by level: both folders directly in d, then its file, then the level below.
    // The linked tree keeps the link's name, d/linked, and the name outside never appears.
    EXPECT_EQ(Entries(lists), (std::vector<std::tuple<std::string, std::string, bool>>{
                                  {dir / "d/linked", "in/d/linked", true},
                                  {dir / "d/sub", "in/d/sub", true},
                                  {dir / "d/keep.txt", "in/d/keep.txt", false},
                                  {dir / "d/linked/deeper", "in/d/linked/deeper", true},
                                  {dir / "d/linked/b.txt", "in/d/linked/b.txt", false},
                                  {dir / "d/linked/deeper/c.txt", "in/d/linked/deeper/c.txt", false},
                              }));
    // Entry 5 is c.txt, whose content is the 3 bytes "ccc".
    EXPECT_EQ(lists.relative.at(5).GetSize(), 3);
    for (const char* loop : {"d/sub/up", "d/linked/back"})
        EXPECT_TRUE(traces.Contains("3:Left out of a transfer, a link back to a folder that holds it: " +
                                    (dir / loop)))
            << loop;
    for (const char* dangling : {"d/dangling", "d/self"})
        EXPECT_TRUE(traces.Contains("3:Left out of a transfer, a symbolic link that leads nowhere: " +
                                    (dir / dangling)))
            << dangling;

    // A source that is itself a link to a folder is walked the same way.
    std::vector<std::string> fromLink;
    // Starting at the link, d is not yet on the way, so back is entered once and d's keep.txt
    // appears below it. Only the presence of these paths is checked, not the whole list.
    for (const auto& entry : Entries(Build({dir / "d/linked"}, "in", true)))
        fromLink.push_back(std::get<1>(entry));
    for (const char* path : {"in/linked/b.txt", "in/linked/deeper/c.txt", "in/linked/back/keep.txt"})
        EXPECT_NE(std::find(fromLink.begin(), fromLink.end(), path), fromLink.end()) << path;
}

// Names that other systems cannot hold (or that are no text) are listed, not
// dropped and not failing the walk, so that the upload refuses them by
// their path before it sends anything.
TEST(BuildFileInformationList, NamesUnsafeOnOtherSystemsAreListedForTheCallerToRefuse)
{
    TestSupport::TempDir dir;
    TestSupport::WriteFile(dir / "d/fine.txt", "f");
    // The single byte E9 is not valid UTF-8, yet it must reach the relative path unchanged.
    TestSupport::WriteFile(dir / "d/sub/caf\xE9.txt", "latin-1");
    TestSupport::WriteFile(dir / "d/sub/a|b.txt", "bar");
    TestSupport::WriteFile(dir / "d/say \"hi\"/in.txt", "quoted");
    TestSupport::WriteFile(dir / "d/tab\tname", "control");
    TestSupport::WriteFile(dir / "we|ird/x.txt", "x");

    std::vector<std::string> relativePaths;
    for (const auto& entry : Entries(Build({dir / "d", dir / "we|ird"}, "in", true)))
        relativePaths.push_back(std::get<1>(entry));
    // Names are sorted within each level, folders before files, and the second source follows only
    // after the whole of the first. Since we|ird is a source that holds a file, it has no entry of
    // its own.
    EXPECT_EQ(relativePaths, (std::vector<std::string>{"in/d/say \"hi\"", "in/d/sub", "in/d/fine.txt",
                                                       "in/d/tab\tname", "in/d/say \"hi\"/in.txt",
                                                       "in/d/sub/a|b.txt", "in/d/sub/caf\xE9.txt",
                                                       "in/we|ird/x.txt"}));
}

TEST(MakeAbsoluteFileInformations, JoinsReceivedPathsToTheRoot)
{
    const Pal::Time::UtcDateTime time = Pal::Time::UtcDateTime::Parse("2021-03-04T05:06:07");
    const std::vector<RelativeFileInformation> received = {
        RelativeFileInformation("in/a.txt", 12, 0600, time, false),
        RelativeFileInformation("in/sub", 0, 0755, time, true),
        RelativeFileInformation("in/a..b", 3, 0644, time, false),
    };
    // The third path has two dots inside a name, which is no step to a parent folder, so it must
    // be accepted.
    const auto absolute = MakeAbsoluteFileInformations("/srv/share", received);
    ASSERT_EQ(absolute.size(), 3u);
    EXPECT_EQ(absolute[0], AbsoluteFileInformation("/srv/share/in/a.txt", 12, 0600, time, false));
    EXPECT_EQ(absolute[1], AbsoluteFileInformation("/srv/share/in/sub", 0, 0755, time, true));
    EXPECT_EQ(absolute[2].GetPath(), "/srv/share/in/a..b");

    // This root ends in a slash and still gives the same path as above, without a doubled
    // separator. The offset is passed on as given: 8192 is kept although the entry's size is 12.
    const auto withOffsets = MakeAbsoluteFileInformationsWithResumeOffset(
        "/srv/share/", {{received[0], 8192}, {received[1], 0}});
    ASSERT_EQ(withOffsets.size(), 2u);
    EXPECT_EQ(withOffsets[0].fileInformation.GetPath(), "/srv/share/in/a.txt");
    EXPECT_EQ(withOffsets[0].resumeOffset, 8192);
    EXPECT_EQ(withOffsets[1].resumeOffset, 0);
}

TEST(MakeAbsoluteFileInformations, RefusesPathsThatLeaveTheRoot)
{
    // Each path is paired with the exact message expected. Backslashes count as separators here
    // too, and the NUL case passes its length of 3 because the literal would otherwise end at "a",
    // an acceptable name.
    const std::pair<std::string, std::string> cases[] = {
        {"../etc/passwd", "Cannot embed '..' in relative paths."},
        {"in/../../x", "Cannot embed '..' in relative paths."},
        {"in\\..\\x", "Cannot embed '..' in relative paths."},
        {"/etc/passwd", "Relative path cannot begin with /"},
        {"C:evil", "Relative path cannot begin with a windows drive letter."},
        {std::string("a\0b", 3), "Relative path cannot contain NUL or control characters."},
        {"", "Object is not expected to be empty: relativePath"},
    };
    for (const auto& [path, failure] : cases) {
        SCOPED_TRACE(path);
        // The valid entry comes first, to show that one bad path fails the whole call and is not
        // simply skipped.
        const std::vector<RelativeFileInformation> received = {RelativeFileInformation("fine", false),
                                                               RelativeFileInformation(path, false)};
        EXPECT_EQ(TestSupport::FailureOf([&] { MakeAbsoluteFileInformations("/srv/share", received); }), failure);
        // The variant with offsets must refuse the same path with the same message; here the bad
        // entry is passed alone.
        EXPECT_EQ(TestSupport::FailureOf([&] {
                      MakeAbsoluteFileInformationsWithResumeOffset("/srv/share", {{received[1], 0}});
                  }),
                  failure);
    }
}
