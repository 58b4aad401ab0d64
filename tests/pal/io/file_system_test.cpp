/*
 * Checks the calls that tell what kind of thing a path names. A table of cases runs through one
 * helper that asks the five questions in both the string and the path form, so the two overloads
 * cannot drift apart. Sockets have a test of their own because they need a bound descriptor and a
 * short path.
 */
#include "pal/io/file_system.h"

#include "support/temp_dir.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace Pal::IO;

// Expected answers for one path. The cases fill it by position, so the order of the members
// matters; link comes last and may be left out.
struct KindCase {
    std::string path;
    bool file, directory, exists, special;
    bool link = false; // the one query that does not follow links
};

void ExpectKinds(const KindCase& c)
{
    EXPECT_EQ(FileSystem::IsFile(c.path), c.file) << c.path;
    EXPECT_EQ(FileSystem::IsDirectory(c.path), c.directory) << c.path;
    EXPECT_EQ(FileSystem::Exists(c.path), c.exists) << c.path;
    EXPECT_EQ(FileSystem::IsSpecialFile(c.path), c.special) << c.path;
    EXPECT_EQ(FileSystem::IsSymbolicLink(c.path), c.link) << c.path;
    const boost::filesystem::path path(c.path);
    EXPECT_EQ(FileSystem::IsFile(path), c.file) << c.path;
    EXPECT_EQ(FileSystem::IsDirectory(path), c.directory) << c.path;
    EXPECT_EQ(FileSystem::Exists(path), c.exists) << c.path;
    EXPECT_EQ(FileSystem::IsSpecialFile(path), c.special) << c.path;
    EXPECT_EQ(FileSystem::IsSymbolicLink(path), c.link) << c.path;
}

// A link answers as its target does in the first four queries. The dangling one is therefore false
// for all of these, even Exists, and true only as a link.
TEST(FileSystemTypeQueries, FollowLinksAndNameEachKind)
{
    TestSupport::TempDir temp;
    TestSupport::WriteFile(temp / "file", "x");
    ASSERT_EQ(mkdir((temp / "dir").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((temp / "pipe").c_str(), 0644), 0);
    // The targets are relative and resolve against the folder that holds the link, not the current
    // directory.
    ASSERT_EQ(symlink("file", (temp / "link-to-file").c_str()), 0);
    ASSERT_EQ(symlink("dir", (temp / "link-to-dir").c_str()), 0);
    ASSERT_EQ(symlink("missing", (temp / "dangling").c_str()), 0);

    const std::vector<KindCase> cases = {
        {temp / "file", true, false, true, false},
        {temp / "dir", false, true, true, false},
        {temp / "dir/", false, true, true, false},
        {temp / "pipe", false, false, true, true},
        {temp / "link-to-file", true, false, true, false, true},
        {temp / "link-to-dir", false, true, true, false, true},
        {temp / "dangling", false, false, false, false, true},
        {temp / "missing", false, false, false, false},
        {temp / "file/below", false, false, false, false}, // a file is no folder
        {"/dev/null", false, false, true, true},
        {"", false, false, false, false},
    };
    for (const auto& c : cases)
        ExpectKinds(c);
}

TEST(FileSystemTypeQueries, SocketIsSpecial)
{
    // A socket path must fit sockaddr_un, so it lives in a short folder.
    char folder[] = "/tmp/veltrane-sock-XXXXXX";
    // mkdtemp writes the chosen name over the X characters, which is why folder is a writable
    // array and not a pointer to a literal.
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/s";
    const int descriptor = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(descriptor, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copying one byte less than the field holds keeps the last zero of the cleared address as
    // terminator.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    // bind is what creates the socket file. Its result is kept and checked at the end, since an
    // ASSERT here would leave the descriptor and the folder behind.
    const bool bound = bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (bound)
        ExpectKinds({path, false, false, true, true});
    close(descriptor);
    // Closing a socket does not remove its file, and rmdir needs an empty folder, so the unlink
    // has to come first.
    unlink(path.c_str());
    rmdir(folder);
    EXPECT_TRUE(bound);
}

} // namespace
