// The one path resolver of the disk operations, and the operations on it:
// nothing a client names can reach outside its share.

#include "apps/server-host/host_disk_operations.h"
#include "apps/server-host/share_path_resolver.h"

#include "support/failure_text.h"
#include "support/temp_dir.h"
#include "support/trace_capture.h"
#include "support/without_permission_override.h"

#include <gtest/gtest.h>

#include <boost/filesystem/directory.hpp>
#include <boost/filesystem/operations.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace ServerHostTest {
namespace {

namespace fs = boost::filesystem;
using namespace Veltrane::Applications::ServerHost;
using TestSupport::FailureOf;
using Veltrane::Core::Types::IO::MountPointInformation;

// Gives each test a share named Files inside a storage folder, with a second folder beside the
// storage folder that stands for the rest of the disk. Links from the share lead there and to
// /etc, so an operation that follows one shows up as a changed outside folder or as a wrong
// answer.
class DiskOperations : public testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(share_ + "/folder/inner");
        TestSupport::WriteFile(share_ + "/folder/file.txt", "in the share");
        TestSupport::WriteFile(outside_ + "/secret.txt", "outside");
        // A link planted inside the share, to a folder outside it.
        fs::create_directory_symlink(outside_, share_ + "/folder/escape");
        fs::create_symlink(outside_ + "/secret.txt", share_ + "/link.txt");
        fs::create_directory_symlink("/etc", share_ + "/etc");
    }

    // Nothing outside the share changed.
    void ExpectOutsideUntouched()
    {
        // The content shows a rewrite or a removal of the file, and the count of one entry shows
        // anything created next to it.
        EXPECT_EQ("outside", TestSupport::ReadFile(outside_ + "/secret.txt"));
        EXPECT_EQ(1, std::distance(fs::directory_iterator(outside_), fs::directory_iterator()));
    }

    // Members are initialised in this order, and the later ones use the earlier: the paths need
    // root_, the store needs the paths, and the operations need the store. All of it happens
    // before SetUp makes the share folder, so the store's constructor has to accept a share whose
    // folder is not there yet.
    TestSupport::TempDir root_;
    const std::string storage_ = root_ / "storage";
    const std::string share_ = storage_ + "/Files";
    const std::string outside_ = root_ / "outside";
    ShareStore shares_{root_ / "shares.xml", storage_, {MountPointInformation("Files", share_, false, "")}};
    HostDiskOperations disks_{shares_};
};

TEST_F(DiskOperations, ResolvesPathsInsideTheShareAndFindsTheShareWithoutRegardToCase)
{
    EXPECT_EQ(share_ + "/folder/file.txt", disks_.GetAbsolutePath("files", "folder/file.txt"));
    // A backslash separates folders just as a slash does, and the result carries the folder as
    // stored, whatever the case of the share name asked for.
    EXPECT_EQ(share_ + "/folder/inner", disks_.GetAbsolutePath("FILES", "folder\\inner"));
    // A "." part is dropped, while "a..b" is an ordinary name: only a part that is exactly ".." is
    // refused.
    EXPECT_EQ(share_ + "/folder/a..b", disks_.GetAbsolutePath("Files", "folder/./a..b"));
    // A path need not exist to be resolved. Creating a folder and naming the target of a rename
    // depend on that.
    EXPECT_EQ(share_ + "/not/there/yet", disks_.GetAbsolutePath("Files", "not/there/yet"));
    EXPECT_EQ(share_, disks_.GetAbsolutePath("Files", ""));
    EXPECT_EQ("Unknown share: Other", FailureOf([&] { disks_.GetAbsolutePath("Other", "x"); }));
}

TEST_F(DiskOperations, RefusesEveryPathThatCouldLeaveTheShare)
{
    struct Case {
        std::string path;
        std::string failure;
    };
    // The NUL case needs its explicit length of 20, which is 15 for "folder/file.txt", 1 for the
    // NUL and 4 for ".jpg"; built from the bare literal, the string would end at the NUL and name
    // a valid file. The link cases expect the path in the message just as it was given, with its
    // backslashes or its leading "./".
    const Case cases[] = {
        {"..", "Cannot embed '..' in relative paths."},
        {"folder/../../outside", "Cannot embed '..' in relative paths."},
        {"folder\\..\\..\\outside", "Cannot embed '..' in relative paths."},
        {"/etc/passwd", "Relative path cannot begin with /"},
        {"\\etc\\passwd", "Relative path cannot begin with /"},
        {"C:\\Windows", "Relative path cannot begin with a windows drive letter."},
        {std::string("folder/file.txt\0.jpg", 20), "Relative path cannot contain NUL or control characters."},
        {"folder/\x1b[2J", "Relative path cannot contain NUL or control characters."},
        {"folder/escape", "Path goes through a symbolic link: folder/escape"},
        {"folder/escape/secret.txt", "Path goes through a symbolic link: folder/escape/secret.txt"},
        {"folder\\escape\\secret.txt", "Path goes through a symbolic link: folder\\escape\\secret.txt"},
        {"link.txt", "Path goes through a symbolic link: link.txt"},
        {"etc/passwd", "Path goes through a symbolic link: etc/passwd"},
        {"./etc/new-folder", "Path goes through a symbolic link: ./etc/new-folder"},
    };
    for (const Case& test : cases) {
        // Calls the resolver directly with the share's folder, so a wrong answer here points to
        // the resolver and not to an operation built on it.
        EXPECT_EQ(test.failure, FailureOf([&] { ResolveInsideShare(share_, test.path); })) << test.path;
        // Every operation goes through the same resolver; a removal takes a
        // link at the end of the path itself (see below).
        if (!fs::is_symlink(share_ + "/" + test.path)) {
            // The condition leaves out folder/escape and link.txt, whose last part is the link.
            // Removing them would succeed, and would take away links that later calls and cases of
            // this loop still need.
            EXPECT_EQ(test.failure, FailureOf([&] { disks_.RemoveFilesOrDirectories("Files", {test.path}); }));
        }
        EXPECT_EQ(test.failure, FailureOf([&] { disks_.ListFileOrDirectory("Files", test.path, false, 3); }));
        EXPECT_EQ(test.failure, FailureOf([&] { disks_.CreateDirectory(boost::none, "Files", test.path); }));
        std::string from;
        std::string to;
        // The source is a valid file, so the failure can only come from the target path. The
        // source must also survive each round, because the next one names it again.
        EXPECT_EQ(test.failure, FailureOf([&] {
                      disks_.RenameFileOrDirectory(boost::none, "Files", "folder/file.txt", test.path, from, to);
                  }));
        // One bad path fails the whole request, although "folder" before it is valid.
        EXPECT_EQ(test.failure, FailureOf([&] { disks_.GetAbsolutePaths("Files", {"folder", test.path}); }));
    }
    ExpectOutsideUntouched();
}

TEST_F(DiskOperations, NeverRemovesOrRenamesTheShareFolderItself)
{
    // The first three paths all resolve to the share's own folder, while "folder/.." is stopped
    // earlier by the rule against "..". That is why two messages are accepted below.
    for (const char* path : {"", ".", "./", "folder/.."}) {
        // The valid "folder" comes first on purpose. If paths were removed one by one as they were
        // checked, it would be gone before the bad path was reached; the check after the loop
        // shows that the whole list is judged before the first removal.
        const std::string failure = FailureOf([&] { disks_.RemoveFilesOrDirectories("Files", {"folder", path}); });
        EXPECT_TRUE(failure == "Cannot remove the folder of share Files itself" ||
                    failure == "Cannot embed '..' in relative paths.")
            << path << ": " << failure;
        std::string from;
        std::string to;
        EXPECT_NE("<no failure>", FailureOf([&] {
                      disks_.RenameFileOrDirectory(boost::none, "Files", path, "elsewhere", from, to);
                  }));
    }
    EXPECT_TRUE(fs::is_directory(share_ + "/folder")) << "nothing is removed when one path is refused";
}

TEST_F(DiskOperations, RenamesWithoutEverReplacingWhatIsThere)
{
    TestSupport::WriteFile(share_ + "/other.txt", "other");
    std::string from;
    std::string to;
    // Only a missing source is answered false; every other rename not
    // carried out is a failure that says why.
    EXPECT_EQ("Cannot rename folder/file.txt to other.txt in share Files: other.txt is already there",
              FailureOf([&] {
                  disks_.RenameFileOrDirectory(boost::none, "Files", "folder/file.txt", "other.txt", from, to);
              }));
    // The refused rename must leave the target's content alone; the source is still needed too,
    // for the renames below.
    EXPECT_EQ("other", TestSupport::ReadFile(share_ + "/other.txt"));
    // A dangling link is something there too.
    fs::create_symlink(root_ / "nowhere", share_ + "/dangling");
    // The check for an existing target has to look at the link itself. One that followed the link
    // would find nothing at its end and let the rename replace it.
    EXPECT_NE("<no failure>", FailureOf([&] {
                  disks_.RenameFileOrDirectory(boost::none, "Files", "folder/file.txt", "dangling", from, to);
              }));
    EXPECT_FALSE(disks_.RenameFileOrDirectory(boost::none, "Files", "missing.txt", "new.txt", from, to));

    // On success the two output strings receive the absolute paths of the old and the new place,
    // which are checked next.
    EXPECT_TRUE(disks_.RenameFileOrDirectory(boost::none, "Files", "folder/file.txt", "moved.txt", from, to));
    EXPECT_EQ(share_ + "/folder/file.txt", from);
    EXPECT_EQ(share_ + "/moved.txt", to);
    EXPECT_EQ("in the share", TestSupport::ReadFile(share_ + "/moved.txt"));
}

TEST_F(DiskOperations, ListsLeaveOutSymbolicLinks)
{
    std::vector<std::string> names;
    for (const auto& entry : disks_.ListFileOrDirectory("Files", "folder", false, 3))
        names.push_back(entry.GetPath());
    // The folder is expected before the file, against the alphabet, and "escape" is missing
    // although it lies in the same folder.
    EXPECT_EQ((std::vector<std::string>{"inner", "file.txt"}), names);
    // The last argument chooses the kinds of entry: 1 leaves only file.txt, where 3 gave the
    // folder as well.
    EXPECT_EQ(1u, disks_.ListFileOrDirectory("Files", "folder", false, 1).size()) << "files only";
    // The top of the share holds folder, link.txt and etc; with the two links left out, one entry
    // remains.
    EXPECT_EQ(1u, disks_.ListFileOrDirectory("Files", "", false, 3).size()) << "the links at the top too";
}

// A name that this server could not give back, put into the share by other
// means, is left out of its folder's listing, which lists the rest and
// traces the entry; the names of the folders above are not judged, so such
// a character in a share's own folder path leaves its listings whole.
TEST_F(DiskOperations, AListingLeavesOutOnlyTheNamesItCannotGiveBack)
{
    // Six names go in: one with quotes, three with an angle bracket or a bar, one with a tab, and
    // one whose lone E9 bytes are not valid UTF-8. The file system takes them all, so the listing
    // is what has to sort them out.
    for (const char* name : {"He said \"hi\".txt", "a<b", "a>b", "a|b", "tab\tname", "r\xE9sum\xE9"})
        TestSupport::WriteFile(share_ + "/folder/" + name, "odd");
    std::vector<std::string> names;
    std::vector<TestSupport::TraceCapture::Line> traced;
    {
        // The capture lives only for this block, so it holds the warnings of this one listing; its
        // lines are copied out before it ends.
        TestSupport::TraceCapture capture(Pal::Diagnostics::TraceLevel::Warning);
        for (const auto& entry : disks_.ListFileOrDirectory("Files", "folder", false, 3))
            names.push_back(entry.GetPath());
        traced = capture.Lines();
    }
    EXPECT_EQ((std::vector<std::string>{"inner", "file.txt"}), names);
    std::vector<std::string> lines;
    for (const auto& [level, line] : traced)
        if (line.rfind("Unable to add to list: ", 0) == 0 && level == 2)
            lines.push_back(line);
    // A folder is read in no fixed order, so the lines are sorted by byte value before the
    // comparison. That puts "He" before the lower-case names, and "a<b" before "a>b" and "a|b".
    std::sort(lines.begin(), lines.end());
    const std::string folder = share_ + "/folder/";
    // Each path is traced inside quotes, with a quote in the name written as & and a quote, and
    // the tab and the E9 bytes as \x and two hex digits. A traced entry therefore stays on one
    // line and in plain ASCII.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Unable to add to list: \"" + folder + "He said &\"hi&\".txt\"",
                         "Unable to add to list: \"" + folder + "a<b\"",
                         "Unable to add to list: \"" + folder + "a>b\"",
                         "Unable to add to list: \"" + folder + "a|b\"",
                         "Unable to add to list: \"" + folder + "r\\xE9sum\\xE9\"",
                         "Unable to add to list: \"" + folder + "tab\\x09name\"",
                     }));

    // Here the odd characters are in the share's own folder path, while the names below it are
    // ordinary.
    const std::string quoted = storage_ + "/say \"hi\" | <go>";
    TestSupport::WriteFile(quoted + "/inner/fine.txt", "fine");
    // A second store with a file of its own leaves the fixture's shares as they are.
    ShareStore shares(root_ / "quoted.xml", storage_, {MountPointInformation("Quoted", quoted, false, "")});
    HostDiskOperations disks(shares);
    // An assertion rather than an expectation, as with the next line: front() below must not be
    // called on an empty list.
    ASSERT_EQ(disks.ListFileOrDirectory("Quoted", "", false, 3).size(), 1u);
    ASSERT_EQ(disks.ListFileOrDirectory("Quoted", "inner", false, 3).size(), 1u);
    EXPECT_EQ(disks.ListFileOrDirectory("Quoted", "inner", false, 3).front().GetPath(), "fine.txt");
}

TEST_F(DiskOperations, CreatesAndRemovesInsideTheShare)
{
    // Neither "new" nor "deeper" exists yet, so one call has to make the missing parent too.
    EXPECT_TRUE(disks_.CreateDirectory(boost::none, "Files", "folder/new/deeper"));
    EXPECT_TRUE(fs::is_directory(share_ + "/folder/new/deeper"));
    EXPECT_FALSE(disks_.CreateDirectory(boost::none, "Files", "folder/new")) << "already there";
    // The folder still holds "deeper", so removal has to go down into folders. It answers true
    // because every listed item was there.
    EXPECT_TRUE(disks_.RemoveFilesOrDirectories("Files", {"folder/new", "folder/file.txt"}));
    EXPECT_FALSE(fs::exists(share_ + "/folder/new"));
    EXPECT_FALSE(fs::exists(share_ + "/folder/file.txt"));
    EXPECT_FALSE(disks_.RemoveFilesOrDirectories("Files", {"folder/missing"}));
    // A folder with a link to outside inside it: the link goes, not what it names.
    EXPECT_TRUE(disks_.RemoveFilesOrDirectories("Files", {"folder"}));
    // symlink_status looks at the name itself, so even a link left behind under it would be
    // noticed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(share_ + "/folder")));
    ExpectOutsideUntouched();
}

TEST_F(DiskOperations, ACreateIsAnsweredFalseOnlyForAFolderThatIsThere)
{
    EXPECT_FALSE(disks_.CreateDirectory(boost::none, "Files", "folder/inner"));
    EXPECT_EQ("Cannot create the folder folder/file.txt in share Files: something other than a folder is there",
              FailureOf([&] { disks_.CreateDirectory(boost::none, "Files", "folder/file.txt"); }));
    // The refused create must neither empty nor replace the file that is in its way.
    EXPECT_EQ("in the share", TestSupport::ReadFile(share_ + "/folder/file.txt"));
    // Here a file stands where a parent folder is needed. The wording is left open, but the call
    // must fail and not answer false, since false means that the folder is already there.
    EXPECT_NE("<no failure>", FailureOf([&] { disks_.CreateDirectory(boost::none, "Files", "folder/file.txt/sub"); }));
}

// GetAbsolutePath accepts a link as the last part and returns the link's own path, while
// ResolveInsideShare refuses the same path in the test above. A removal needs the first behaviour
// to reach the link; operations that would go through it need the second.
TEST_F(DiskOperations, RemovesASymbolicLinkAsALinkNeverWhatItNames)
{
    fs::create_symlink(root_ / "nowhere", share_ + "/dangling");
    // A link to a file outside, one to a folder outside, a dangling one:
    // each goes itself, and is never reported missing while it stays.
    for (const char* link : {"link.txt", "folder/escape", "dangling"}) {
        // The server asks for the item's path first, for its user report.
        EXPECT_EQ(share_ + "/" + link, disks_.GetAbsolutePath("Files", link));
        EXPECT_TRUE(disks_.RemoveFilesOrDirectories("Files", {link})) << link;
        // Asks for the status of the link itself. A plain exists() would follow it and report the
        // dangling link as gone even while it was still there.
        EXPECT_FALSE(fs::exists(fs::symlink_status(share_ + "/" + link))) << link;
        EXPECT_FALSE(disks_.RemoveFilesOrDirectories("Files", {link})) << link << ": now it is missing";
    }
    ExpectOutsideUntouched();
    // Through a link on the way nothing is removed.
    EXPECT_EQ("Path goes through a symbolic link: etc/passwd",
              FailureOf([&] { disks_.RemoveFilesOrDirectories("Files", {"etc/passwd"}); }));
    EXPECT_TRUE(fs::exists("/etc/passwd"));
}

TEST_F(DiskOperations, ARemovalThatPartlyFailsRemovesTheRestAndSaysWhichStayed)
{
    // Deleting a file takes write permission on its folder, not on the file. Mode 0555 on "locked"
    // therefore keeps stuck.txt in place, while loose.txt at the top can still go.
    TestSupport::WriteFile(share_ + "/locked/stuck.txt", "stuck");
    TestSupport::WriteFile(share_ + "/loose.txt", "loose");
    ::chmod((share_ + "/locked").c_str(), 0555);
    std::string failure;
    {
        const TestSupport::WithoutPermissionOverride unprivileged;
        // AT_EACCESS asks with the effective identity. If writing is still allowed, the removal
        // would succeed and the test would show nothing, so it is skipped.
        if (::faccessat(AT_FDCWD, (share_ + "/locked").c_str(), W_OK, AT_EACCESS) == 0)
            GTEST_SKIP() << "file permissions do not apply to this process";
        failure = FailureOf(
            [&] { disks_.RemoveFilesOrDirectories("Files", {"locked/stuck.txt", "missing", "loose.txt"}); });
    }
    ::chmod((share_ + "/locked").c_str(), 0755);
    // The list holds both a failed and a missing item, and the failure wins: it is thrown instead
    // of the false answer. Only the start is compared, because the reason behind it comes from the
    // system.
    EXPECT_EQ(0u, failure.find("Cannot remove locked/stuck.txt from share Files: ")) << failure;
    EXPECT_TRUE(fs::exists(share_ + "/locked/stuck.txt"));
    // loose.txt stands last in the list, after the item that failed, so its absence shows that the
    // work went on past the failure.
    EXPECT_FALSE(fs::exists(share_ + "/loose.txt"));
    // Something missing among the rest is the false answer.
    TestSupport::WriteFile(share_ + "/loose.txt", "loose");
    EXPECT_FALSE(disks_.RemoveFilesOrDirectories("Files", {"missing", "loose.txt"}));
    EXPECT_FALSE(fs::exists(share_ + "/loose.txt"));
}

// Another program on the server swaps a share's folder for a link after
// the share was checked: to a folder outside the storage folder, every
// operation on the share is refused, naming the share and where its folder
// now leads, and nothing outside is read or changed; the other shares, and
// a share whose link leads to a folder inside the storage folder, are
// served as before.
TEST_F(DiskOperations, ShareWhoseFolderNowLeadsOutOfTheStorageFolderIsRefused)
{
    for (const char* folder : {"/mal", "/moved", "/other/sub"})
        fs::create_directories(storage_ + folder);
    ASSERT_EQ(2, disks_.SetMountPointInformation({{"Files", share_, false, ""},
                                                  {"Mal", storage_ + "/mal", false, ""},
                                                  {"Moved", storage_ + "/moved", false, ""}}));
    // The swap has to come after the list was accepted: a list naming a folder that already leads
    // outside is refused at once, as the next test shows.
    fs::remove(storage_ + "/mal");
    fs::create_directory_symlink(outside_, storage_ + "/mal");
    // Moved becomes a link as well, but to a folder inside the storage folder. It separates the
    // two rules: where the link leads decides, not that there is one.
    fs::remove(storage_ + "/moved");
    fs::create_directory_symlink(storage_ + "/other", storage_ + "/moved");
    const std::string refused = "The folder of share Mal leads outside the storage folder " + storage_ + ": " +
                                storage_ + "/mal leads to " + outside_;
    std::string from;
    std::string to;
    std::string first;
    std::string root;
    // One entry for each way into the share, all expected to fail with the same text. The first
    // asks for "mal", yet the message says Mal, so it uses the stored name.
    const std::vector<std::pair<const char*, std::function<void()>>> operations = {
        {"list", [&] { disks_.ListFileOrDirectory("mal", "", false, 3); }},
        {"list below", [&] { disks_.ListFileOrDirectory("Mal", "secret.txt", false, 3); }},
        {"download", [&] { disks_.GetAbsolutePaths("Mal", {"secret.txt"}); }},
        {"share folder", [&] { disks_.GetMountPointPaths("Mal", first, root); }},
        {"make", [&] { disks_.CreateDirectory(boost::none, "Mal", "new"); }},
        {"rename", [&] { disks_.RenameFileOrDirectory(boost::none, "Mal", "secret.txt", "moved.txt", from, to); }},
        {"remove's item", [&] { disks_.GetAbsolutePath("Mal", "secret.txt"); }},
        {"remove", [&] { disks_.RemoveFilesOrDirectories("Mal", {"secret.txt"}); }},
        {"capacity", [&] { disks_.GetCapacity("Mal"); }},
    };
    for (const auto& [name, operation] : operations)
        EXPECT_EQ(FailureOf(operation), refused) << name;
    ExpectOutsideUntouched();
    std::int32_t version = 0;
    // The status covers all shares in one answer, so the bad share must not make it fail: it
    // reports zero space, and the others keep their real figures.
    for (const auto& status : disks_.GetDiskStatus(version)) {
        if (status.name == "Mal") {
            EXPECT_EQ(status.totalDiskSpace, 0u);
            EXPECT_EQ(status.freeDiskSpace, 0u);
        } else {
            EXPECT_GT(status.totalDiskSpace, 0u) << status.name;
        }
    }
    // "Moved" leads to /other, so the new folder has to appear under /other/sub.
    EXPECT_TRUE(disks_.CreateDirectory(boost::none, "Moved", "sub/new"));
    EXPECT_TRUE(fs::is_directory(storage_ + "/other/sub/new"));
    EXPECT_EQ(disks_.ListFileOrDirectory("Files", "folder", false, 3).size(), 2u);

    // At the start of the server each such share is traced; the others not.
    std::vector<TestSupport::TraceCapture::Line> traced;
    {
        TestSupport::TraceCapture capture(Pal::Diagnostics::TraceLevel::Warning);
        // Exactly one line is expected although three shares are stored: Files and Moved lead to
        // places inside the storage folder and stay silent.
        shares_.TraceSharesLeadingOutside();
        traced = capture.Lines();
    }
    EXPECT_EQ(traced, (std::vector<TestSupport::TraceCapture::Line>{{2, refused + "; its requests are refused"}}));
}

TEST_F(DiskOperations, TakeOnlySharesOnFoldersInsideTheStorageFolder)
{
    fs::create_directories(storage_ + "/media");
    fs::create_directory_symlink(outside_, storage_ + "/sneaky");
    struct Case {
        std::vector<MountPointInformation> shares;
        std::string failure;
    };
    // "Media" and "media" count as one name. The path with "/media/../.." begins with the storage
    // folder but ends at its parent, so a comparison of the text alone would let it in. The last
    // three failures give only the beginning, without the folder names.
    const Case cases[] = {
        {{{"Media", storage_ + "/media", false, ""}, {"media", storage_, false, ""}}, "Share name given twice: media"},
        {{{"", storage_ + "/media", false, ""}}, "A share has no name: " + storage_ + "/media"},
        {{{"Out", outside_, false, ""}}, "The folder of share Out is no folder inside " + storage_ + ": " + outside_},
        {{{"Link", storage_ + "/sneaky", false, ""}}, "The folder of share Link is no folder inside "},
        {{{"Gone", storage_ + "/gone", false, ""}}, "The folder of share Gone is no folder inside "},
        {{{"Dots", storage_ + "/media/../..", false, ""}}, "The folder of share Dots is no folder inside "},
    };
    for (const Case& test : cases) {
        // A find result of 0 means that the message begins with the expected text.
        EXPECT_EQ(0u, FailureOf([&] { disks_.SetMountPointInformation(test.shares); }).find(test.failure))
            << test.failure;
        EXPECT_EQ(1u, shares_.GetAll().size()) << "a refused list changes nothing";
    }
    // The answer is 2 here, as it is for the first list set in the test above, so the refused
    // lists before it did not move the number on.
    EXPECT_EQ(2, disks_.SetMountPointInformation({{"Files", share_, false, ""}, {"Media", storage_ + "/media", true, "t"}}));
    EXPECT_EQ(2u, ReadShares(root_ / "shares.xml").size());
    EXPECT_EQ(storage_ + "/media", disks_.GetAbsolutePath("MEDIA", ""));
    // For display, a path below a share's folder becomes the share's name and the rest, the folder
    // itself becomes the bare name, and a path in no share stays as it is.
    EXPECT_EQ("Media/a/b.txt", shares_.DescribePath(storage_ + "/media/a/b.txt"));
    EXPECT_EQ("Files", shares_.DescribePath(share_));
    EXPECT_EQ(root_ / "x", shares_.DescribePath(root_ / "x"));
}

} // namespace
} // namespace ServerHostTest
