/*
 * Checks a move-only wrapper of a file descriptor against the kernel's own view of it: status
 * flags from fcntl, mode and times from stat, and bytes read back by path. Failures are compared
 * by their exact text, which FailureOf takes from the operation it runs, and traces are captured
 * only around the calls that should write them. The refusal of symbolic links is one table of
 * opens, run once in this process and again in child processes where openat2 is refused. The
 * direct I/O tests share a fixture with page-aligned memory and are skipped on tmpfs.
 */
#include "pal/io/file_handle.h"

#include "support/temp_dir.h"
#include "tests/pal/io/file_test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using Pal::IO::FileHandle;
using Pal::IO::OpenFlags;
using namespace FileTestSupport;

namespace {

// Asks the kernel for the access mode and status flags the open descriptor has now, so a test sees
// what arrived there and also notices when O_DIRECT is cleared later.
int HostFlagsOf(const FileHandle& handle)
{
    return ::fcntl(handle.GetDescriptor(), F_GETFL);
}

// Only EBADF means closed. Descriptor numbers are reused, lowest free one first, so ask before
// anything else is opened, or a new file under the old number makes a closed descriptor look open.
bool IsDescriptorOpen(int descriptor)
{
    return ::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF;
}

// With no mode named, a new file gets 0644 less the bits of the umask: under a umask of 027 that
// is 0640. The expected value is computed from the current umask so the test holds under any.
TEST(FileHandleOpen, CreatesFilesWithDefaultPermissionsAndRefusesExclusiveReopen)
{
    TestSupport::TempDir dir;
    const std::string path = dir / "new.bin";
    FileHandle handle;
    handle.Open(path, OpenFlags::Create | OpenFlags::WriteOnly);
    EXPECT_TRUE(handle.IsOpen());
    EXPECT_EQ(ModeOf(path), 0644 & ~CurrentUmask());

    // The first handle has already created the file, so Exclusive must fail here. TryOpen reports
    // that by its result and leaves the handle closed with descriptor -1.
    FileHandle again;
    EXPECT_FALSE(again.TryOpen(path, OpenFlags::Create | OpenFlags::Exclusive | OpenFlags::WriteOnly));
    EXPECT_FALSE(again.IsOpen());
    EXPECT_EQ(again.GetDescriptor(), -1);
}

// Inside the quoted path each quote and each ampersand gets an ampersand in front: missing "x" & y
// becomes missing &"x&" && y. The folder's own path is put into the expected text as it is, so it
// must hold neither character.
TEST(FileHandleOpen, FailureNamesThePathInQuotedForm)
{
    TestSupport::TempDir dir;
    const std::string path = dir / "missing \"x\" & y";
    FileHandle handle;
    EXPECT_EQ(FailureOf([&] { handle.Open(path, OpenFlags::ReadOnly); }),
              "Cannot open file \"" + dir.Path() + "/missing &\"x&\" && y\"");
}

// The umask applies to a named mode too, but 0600 has no group or other bits to lose, so it
// arrives unchanged under a usual umask such as 022.
TEST(FileHandleOpen, NamedPermissionsAreUsedForNewFiles)
{
    TestSupport::TempDir dir;
    const std::string path = dir / "private";
    FileHandle handle;
    handle.Open(path, OpenFlags::Create | OpenFlags::WriteOnly, 0600);
    EXPECT_EQ(ModeOf(path), 0600);
}

// An empty path is refused by an exception even from TryOpen, and before the old descriptor is
// given up. A path that merely cannot be opened behaves differently: there the previous file is
// closed first.
TEST(FileHandleOpen, EmptyPathIsRefusedAndAnOpenHandleStaysOpen)
{
    TestSupport::TempDir dir;
    FileHandle handle;
    handle.Open(dir / "a", OpenFlags::Create | OpenFlags::WriteOnly);
    const int descriptor = handle.GetDescriptor();
    EXPECT_EQ(FailureOf([&] { handle.TryOpen("", OpenFlags::ReadOnly); }), "Empty pathname.");
    EXPECT_EQ(FailureOf([&] { handle.Open("", OpenFlags::ReadOnly); }), "Empty pathname.");
    EXPECT_EQ(handle.GetDescriptor(), descriptor);
    EXPECT_TRUE(IsDescriptorOpen(descriptor));
}

TEST(FileHandleOpen, ReopeningClosesThePreviousDescriptorEvenWhenTheNewOpenFails)
{
    TestSupport::TempDir dir;
    FileHandle handle;
    handle.Open(dir / "a", OpenFlags::Create | OpenFlags::WriteOnly);
    const int descriptor = handle.GetDescriptor();
    // The file is missing and Create is not given, so the open fails. The previous descriptor must
    // be gone all the same, so that a failed reopen never leaves the handle writing to the old
    // file.
    EXPECT_FALSE(handle.TryOpen(dir / "missing", OpenFlags::ReadOnly));
    EXPECT_FALSE(handle.IsOpen());
    EXPECT_FALSE(IsDescriptorOpen(descriptor));
}

TEST(FileHandleOpen, FlagsReachTheSystemBitByBit)
{
    TestSupport::TempDir dir;
    const std::string path = dir / "flags";
    TestSupport::WriteFile(path, "0123456789");
    // One open: the flags asked for, the access mode the kernel should report, and which of
    // O_APPEND, O_SYNC and O_DIRECT should be set.
    struct Case {
        std::int32_t flags;
        int accessMode;
        int statusBits; // host status flags expected to be set
    };
    const Case cases[] = {
        {OpenFlags::ReadOnly, O_RDONLY, 0},
        {OpenFlags::WriteOnly, O_WRONLY, 0},
        {OpenFlags::ReadWrite, O_RDWR, 0},
        {OpenFlags::WriteOnly | OpenFlags::Append, O_WRONLY, O_APPEND},
        {OpenFlags::ReadWrite | OpenFlags::Sync, O_RDWR, O_SYNC},
        {OpenFlags::ReadWrite | OpenFlags::Append | OpenFlags::Sync, O_RDWR, O_APPEND | O_SYNC},
        {OpenFlags::ReadOnly | 0x100000, O_RDONLY, 0}, // unknown bits are ignored
        {OpenFlags::ReadWrite | OpenFlags::Append | OpenFlags::NoLinks, O_RDWR, O_APPEND},
    };
    for (const auto& c : cases) {
        FileHandle handle;
        handle.Open(path, c.flags);
        const int host = HostFlagsOf(handle);
        EXPECT_EQ(host & O_ACCMODE, c.accessMode) << std::hex << c.flags;
        // Only these three bits are compared, since F_GETFL may report others, such as
        // O_LARGEFILE. Comparing the whole masked value also catches a flag that was set without
        // being asked for.
        EXPECT_EQ(host & (O_APPEND | O_SYNC | O_DIRECT), c.statusBits) << std::hex << c.flags;
    }
}

// Create and Truncate are given together because a followed link would then do visible harm: the
// target would lose its text, or the dangling link's missing file would appear. The checks after
// the refused opens look for exactly that.
TEST(FileHandleOpen, NoFollowRefusesASymbolicLinkAndCreatesNothingWhereItPoints)
{
    TestSupport::TempDir dir;
    TestSupport::WriteFile(dir / "target", "kept");
    ASSERT_EQ(::symlink((dir / "target").c_str(), (dir / "link").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), (dir / "dangling").c_str()), 0);
    const std::int32_t create = OpenFlags::Create | OpenFlags::Truncate | OpenFlags::WriteOnly;
    FileHandle handle;
    EXPECT_FALSE(handle.TryOpen(dir / "link", create | OpenFlags::NoFollow));
    EXPECT_FALSE(handle.TryOpen(dir / "dangling", create | OpenFlags::NoFollow));
    EXPECT_FALSE(handle.TryOpen(dir / "link", OpenFlags::ReadOnly | OpenFlags::NoFollow));
    EXPECT_EQ(TestSupport::ReadFile(dir / "target"), "kept");
    EXPECT_FALSE(boost::filesystem::exists(dir / "elsewhere"));
    // A plain file opens as before; without the flag a link is followed.
    EXPECT_TRUE(handle.TryOpen(dir / "target", OpenFlags::ReadOnly | OpenFlags::NoFollow));
    EXPECT_TRUE(handle.TryOpen(dir / "link", OpenFlags::ReadOnly));
}

// What NoLinks must hold in a folder of links: every open names what went
// wrong, empty when all held.
std::vector<std::string> NoLinksFailures(const TestSupport::TempDir& dir)
{
    // A path below the test folder, the flags to open it with, and whether the open must succeed.
    struct Case {
        const char* path;
        std::int32_t flags;
        bool opens;
    };
    const std::int32_t create = OpenFlags::Create | OpenFlags::Truncate | OpenFlags::WriteOnly | OpenFlags::NoLinks;
    const std::int32_t read = OpenFlags::ReadOnly | OpenFlags::NoLinks;
    // The first three rows must open, so that refusing everything does not pass; the third shows
    // that a ".." is no reason to refuse. The others meet a link in the first, a middle or the
    // last component. Rows with create also truncate, so following "linked/file" would empty the
    // outside file.
    const Case cases[] = {
        {"folder/file", read, true},
        {"folder/new", create, true},
        {"folder/../folder/file", read, true},
        {"linked/file", read, false},
        {"linked/file", create, false},
        {"linked/made", create, false},
        {"folder/linked/file", create, false},
        {"dangling/made", create, false},
        {"folder/file link", read, false},
        {"folder/dangling file", create, false},
    };
    std::vector<std::string> failures;
    for (const auto& c : cases) {
        FileHandle handle;
        if (handle.TryOpen(dir / c.path, c.flags) != c.opens)
            failures.push_back(std::string(c.path) + (c.opens ? " refused" : " opened"));
    }
    // A refusal is not enough: an open could truncate the file behind the link and still report
    // failure. The contents are therefore checked apart from the results.
    if (TestSupport::ReadFile(dir / "outside/file") != "outside")
        failures.push_back("outside/file truncated");
    // symlink_status looks at the name itself without following it, so whatever was made there
    // counts, even a dangling link. The last name, for example, would appear if "folder/dangling
    // file" were followed with create.
    for (const char* made : {"outside/made", "nowhere", "nowhere file"})
        if (boost::filesystem::exists(boost::filesystem::symlink_status(dir / made)))
            failures.push_back(std::string(made) + " created");
    return failures;
}

// A folder with links to an outside folder in a first and a middle
// component, a dangling one, and links to files as the last component.
void MakeFolderOfLinks(const TestSupport::TempDir& dir)
{
    // "nowhere" and "nowhere file" are deliberately never made: the links to them must dangle, and
    // NoLinksFailures takes their existence as proof that a link was followed.
    boost::filesystem::create_directories(dir / "folder");
    boost::filesystem::create_directories(dir / "outside");
    TestSupport::WriteFile(dir / "folder/file", "kept");
    TestSupport::WriteFile(dir / "outside/file", "outside");
    boost::filesystem::create_directory_symlink(dir / "outside", dir / "linked");
    boost::filesystem::create_directory_symlink(dir / "outside", dir / "folder/linked");
    boost::filesystem::create_directory_symlink(dir / "nowhere", dir / "dangling");
    boost::filesystem::create_symlink(dir / "folder/file", dir / "folder/file link");
    boost::filesystem::create_symlink(dir / "nowhere file", dir / "folder/dangling file");
}

TEST(FileHandleOpen, NoLinksRefusesASymbolicLinkInAnyComponentAndCreatesNothingWhereItPoints)
{
    TestSupport::TempDir dir;
    MakeFolderOfLinks(dir);
    EXPECT_EQ(NoLinksFailures(dir), std::vector<std::string>());
    EXPECT_EQ(TestSupport::ReadFile(dir / "folder/file"), "kept");
    // This file comes from the "folder/new" row, so it shows that create still works with NoLinks
    // where no link is in the way.
    EXPECT_TRUE(boost::filesystem::is_regular_file(dir / "folder/new"));
    // Without the flag the same paths are followed.
    FileHandle handle;
    // The link itself works, so the refusals above come from the flag and not from a broken
    // folder.
    EXPECT_TRUE(handle.TryOpen(dir / "linked/file", OpenFlags::ReadOnly));
}

// Makes openat2 answer as a kernel without it (ENOSYS) or a seccomp filter
// that does not know it (EPERM) would, for the rest of the process.
bool RefuseOpenat2With(int error)
{
    // Loads the system call's number and compares it with openat2. On a match the jump goes on to
    // the next instruction, which returns the error without running the call; otherwise it skips
    // that one and allows the call. The error travels in the low bits of the ERRNO action.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<std::uint32_t>(error)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    // The kernel takes a filter from an unprivileged process only after no_new_privs is set, so
    // the order matters. Neither can be undone, so call this only in a process that is about to
    // end.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// The walk that stands in for openat2, in a child process whose openat2 is
// refused.
TEST(FileHandleOpenDeathTest, NoLinksHoldsWhereTheKernelHasNoOpenat2)
{
    for (const int error : {ENOSYS, EPERM}) {
        SCOPED_TRACE(error);
        // A fresh folder for each error: a "folder/new" left by the first round would satisfy the
        // check at the end of the second, and the links could not be made twice.
        TestSupport::TempDir dir;
        MakeFolderOfLinks(dir);
        // The statement runs in a child, so the filter never reaches the other tests. The bare
        // openat2 call first proves the filter works: with a size of 0 a kernel that has the call
        // would fail too, but with another errno. The child exits with 0 when all held, 1 when a
        // row failed and 2 when the filter could not be set up. _Exit runs no destructors, so the
        // parent's objects are not torn down in the child.
        EXPECT_EXIT(
            {
                if (!RefuseOpenat2With(error) || ::syscall(SYS_openat2, AT_FDCWD, "/", nullptr, 0) != -1 ||
                    errno != error) {
                    std::fputs("openat2 could not be refused", stderr);
                    std::_Exit(2);
                }
                const auto failures = NoLinksFailures(dir);
                for (const auto& failure : failures)
                    std::fprintf(stderr, "%s\n", failure.c_str());
                std::_Exit(failures.empty() && boost::filesystem::is_regular_file(dir / "folder/new") ? 0 : 1);
            },
            testing::ExitedWithCode(0), "");
    }
}

// Append wins over the position: after Seek(0) the two bytes still land behind "abc", giving
// "abcde", where a plain write would give "dec". Each handle lives in a block of its own, so it is
// closed before the file is read back by path.
TEST(FileHandleOpen, TruncateEmptiesAndAppendWritesAtTheEnd)
{
    TestSupport::TempDir dir;
    const std::string path = dir / "data";
    TestSupport::WriteFile(path, "abc");
    {
        FileHandle handle;
        handle.Open(path, OpenFlags::WriteOnly | OpenFlags::Append);
        EXPECT_TRUE(handle.Seek(0));
        handle.Write("de", 2);
    }
    EXPECT_EQ(TestSupport::ReadFile(path), "abcde");
    {
        FileHandle handle;
        handle.Open(path, OpenFlags::WriteOnly | OpenFlags::Truncate);
        EXPECT_EQ(handle.GetLength(), 0);
    }
    EXPECT_EQ(TestSupport::ReadFile(path), "");
}

TEST(FileHandleReadWrite, ReadsWhatWasWrittenAndReportsTheEndOfTheFile)
{
    TestSupport::TempDir dir;
    const std::string path = dir / "rw";
    FileHandle handle;
    handle.Open(path, OpenFlags::Create | OpenFlags::ReadWrite);
    EXPECT_EQ(handle.Write("hello world", 11), 11);
    EXPECT_EQ(handle.GetLength(), 11);
    // Reading and writing share one position, which stands at 11 after the write. From 6 only five
    // bytes remain, so a request for 64 returns 5, and the next one returns 0 for the end of the
    // file.
    ASSERT_TRUE(handle.Seek(6));
    char buffer[64] = {};
    EXPECT_EQ(handle.Read(buffer, sizeof buffer), 5);
    EXPECT_EQ(std::string(buffer, 5), "world");
    EXPECT_EQ(handle.Read(buffer, sizeof buffer), 0);
}

TEST(FileHandleReadWrite, ZeroCountsAndRefusedArguments)
{
    TestSupport::TempDir dir;
    FileHandle handle;
    handle.Open(dir / "z", OpenFlags::Create | OpenFlags::ReadWrite);
    char buffer[4] = {};
    EXPECT_EQ(handle.Write(buffer, 0), 0);
    EXPECT_EQ(handle.Read(buffer, 0), 0);
    // The null check comes before the shortcut for a count of zero: a null buffer is refused even
    // when nothing would be written, while a real buffer with count 0 returns 0.
    EXPECT_EQ(FailureOf([&] { handle.Write(nullptr, 0); }), "Null buffer argument");
    EXPECT_EQ(FailureOf([&] { handle.Read(nullptr, 1); }), "Null buffer argument");
    EXPECT_EQ(FailureOf([&] { handle.Write(buffer, -1); }), "Invalid write request, count was negative");
    EXPECT_EQ(FailureOf([&] { handle.Read(buffer, -1); }), "Invalid read request, count was negative");
    EXPECT_EQ(handle.GetLength(), 0);
}

// Each handle is opened for the opposite access, so the system itself refuses the call. That
// reaches the caller as an exception and the trace as a line, and the handle stays open.
TEST(FileHandleReadWrite, SystemFailuresAreThrownAndTraced)
{
    TestSupport::TempDir dir;
    const std::string path = dir / "ro";
    TestSupport::WriteFile(path, "x");
    FileHandle reader;
    reader.Open(path, OpenFlags::ReadOnly);
    FileHandle writer;
    writer.Open(path, OpenFlags::WriteOnly);
    TraceCapture traces(Pal::Diagnostics::TraceLevel::Detail);
    EXPECT_EQ(FailureOf([&] { reader.Write("y", 1); }), "Cannot write to handle.");
    EXPECT_EQ(FailureOf([&] {
        char c;
        writer.Read(&c, 1);
    }),
              "Cannot read from handle.");
    EXPECT_TRUE(traces.Contains("3:FileHandle::Write()"));
    EXPECT_TRUE(traces.Contains("3:read()"));
    EXPECT_TRUE(reader.IsOpen());
}

TEST(FileHandlePosition, SeekAndLength)
{
    TestSupport::TempDir dir;
    FileHandle handle;
    handle.Open(dir / "s", OpenFlags::Create | OpenFlags::ReadWrite);
    EXPECT_EQ(FailureOf([&] { handle.Seek(-1); }), "Cannot seek a value before the start of the file.");
    // Seeking past the end is allowed and does not change the length by itself; one byte written
    // at 1000 makes it 1001.
    EXPECT_TRUE(handle.Seek(1000)); // past the end
    handle.Write("x", 1);
    EXPECT_EQ(handle.GetLength(), 1001);
    EXPECT_TRUE(handle.SetLength(10));
    EXPECT_EQ(handle.GetLength(), 10);
    EXPECT_TRUE(handle.SetLength(5000));
    EXPECT_EQ(handle.GetLength(), 5000);
    TraceCapture traces(Pal::Diagnostics::TraceLevel::Detail);
    // Unlike a negative Seek, which throws, a negative length reaches ftruncate and comes back as
    // false, with a trace that names the descriptor.
    EXPECT_FALSE(handle.SetLength(-1));
    EXPECT_TRUE(traces.Contains("3:ftruncate64(" + std::to_string(handle.GetDescriptor()) + ")"));
}

TEST(FileHandleAttributes, LastModifiedOwnerAndPermissions)
{
    TestSupport::TempDir dir;
    const std::string path = dir / "attr";
    FileHandle handle;
    handle.Open(path, OpenFlags::Create | OpenFlags::WriteOnly);
    EXPECT_EQ(FailureOf([&] { handle.SetLastModified(-1); }), "Epoch timestamp cannot be negative.");
    handle.SetLastModified(0);
    EXPECT_EQ(ModificationTimeOf(path), 0);
    handle.SetLastModified(1000000000);
    EXPECT_EQ(ModificationTimeOf(path), 1000000000);
    // The modification time alone, before 1970 too.
    struct timespec times[2] {};
    // Puts a known access time of 77 on the file and leaves the modification time alone.
    // SetLastWriteTime must change the other one only, so 77 has to be there afterwards.
    times[0].tv_sec = 77;
    times[1].tv_nsec = UTIME_OMIT;
    ASSERT_EQ(::futimens(handle.GetDescriptor(), times), 0);
    // One day before 1970. SetLastModified refuses negative times, SetLastWriteTime takes them.
    EXPECT_TRUE(handle.SetLastWriteTime(-86400));
    EXPECT_EQ(ModificationTimeOf(path), -86400);
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_atime, 77);

    EXPECT_TRUE(handle.SetPermissions(0600));
    EXPECT_EQ(ModeOf(path), 0600);
    // Giving the file to the user and group that run the test needs no privilege, so this works
    // without root.
    EXPECT_TRUE(handle.ChangeOwner({static_cast<std::uint32_t>(getuid()), static_cast<std::uint32_t>(getgid())}));
}

TEST(FileHandleLifetime, ClosedHandlesRefuseEveryOperation)
{
    FileHandle handle;
    char buffer[1];
    // Each operation runs on a handle that was never opened, and must throw the same text before
    // it touches its arguments or the system. A new operation that needs an open file belongs in
    // this list.
    const std::function<void()> operations[] = {
        [&] { handle.EnsureOpen(); },
        [&] { handle.Write(buffer, 1); },
        [&] { handle.Read(buffer, 1); },
        [&] { handle.Seek(0); },
        [&] { handle.SetLength(0); },
        [&] { handle.GetLength(); },
        [&] { handle.SetLastModified(0); },
        [&] { handle.SetLastWriteTime(0); },
        [&] { handle.ChangeOwner({}); },
        [&] { handle.SetPermissions(0644); },
    };
    for (const auto& operation : operations)
        EXPECT_EQ(FailureOf(operation), "FileHandle is null, the object is closed/disposed.");
    handle.Close(); // closing a closed handle does nothing
    EXPECT_FALSE(handle.IsOpen());
}

TEST(FileHandleLifetime, MovingTransfersTheDescriptorAndClosesTheTargets)
{
    TestSupport::TempDir dir;
    FileHandle first;
    first.Open(dir / "1", OpenFlags::Create | OpenFlags::WriteOnly);
    FileHandle second;
    second.Open(dir / "2", OpenFlags::Create | OpenFlags::WriteOnly);
    const int firstDescriptor = first.GetDescriptor();
    const int secondDescriptor = second.GetDescriptor();

    // The target's own descriptor must be closed or it would leak, and the source must let go of
    // its own, or both handles would close the same number. The moved-from handle is read on
    // purpose.
    second = std::move(first);
    EXPECT_FALSE(first.IsOpen());
    EXPECT_EQ(second.GetDescriptor(), firstDescriptor);
    EXPECT_FALSE(IsDescriptorOpen(secondDescriptor));

    FileHandle third(std::move(second));
    EXPECT_FALSE(second.IsOpen());
    EXPECT_EQ(third.GetDescriptor(), firstDescriptor);

    // A second name for the same handle makes this a self-move. A move assignment that closed its
    // target first would lose the file here.
    auto& self = third;
    third = std::move(self);
    EXPECT_EQ(third.GetDescriptor(), firstDescriptor);
}

// Gives each test a folder, page-aligned memory and the page size, since direct I/O asks for
// aligned addresses, counts and file positions.
class FileHandleDirectIo : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The skip returns from SetUp and the test body does not run, so the null buffer_ is never
        // used.
        if (IsOnTmpfs(dir_.Path()))
            GTEST_SKIP() << "the test folder lies on tmpfs, which has no direct I/O";
        page_ = static_cast<int>(sysconf(_SC_PAGESIZE));
        // Three pages cover the largest uses: two whole pages in the aligned test, and a page and
        // four bytes starting one byte in for the misaligned read.
        memory_.Allocate(page_ * 3);
        buffer_ = BytesOf(memory_);
    }

    // Opens a new file for direct reading and writing; the descriptor moves out to the caller, who
    // then owns it.
    FileHandle OpenDirect(const std::string& name)
    {
        FileHandle handle;
        handle.Open(dir_ / name, OpenFlags::Create | OpenFlags::ReadWrite | OpenFlags::Direct);
        return handle;
    }

    TestSupport::TempDir dir_;
    int page_ = 0;
    Pal::PageAlignedBuffer memory_;
    char* buffer_ = nullptr;
};

TEST_F(FileHandleDirectIo, AlignedRequestsStayUncached)
{
    FileHandle handle = OpenDirect("aligned");
    ASSERT_NE(HostFlagsOf(handle) & O_DIRECT, 0);
    std::memset(buffer_, 'a', static_cast<std::size_t>(page_) * 2);
    EXPECT_EQ(handle.Write(buffer_, page_ * 2), page_ * 2);
    ASSERT_TRUE(handle.Seek(page_));
    // Cleared so that the bytes checked below can only come from the file. With pages of 4096 the
    // file has 8192 bytes and the position is 4096, so a request for 8192 returns 4096. Such a
    // short read at the end must not switch direct I/O off.
    std::memset(buffer_, 0, static_cast<std::size_t>(page_) * 2);
    EXPECT_EQ(handle.Read(buffer_, page_ * 2), page_); // the rest of the file
    EXPECT_EQ(buffer_[0], 'a');
    EXPECT_EQ(buffer_[page_ - 1], 'a');
    EXPECT_NE(HostFlagsOf(handle) & O_DIRECT, 0);
}

TEST_F(FileHandleDirectIo, UnalignedWriteFallsBackToCachedIo)
{
    FileHandle handle = OpenDirect("tail");
    std::memset(buffer_, 'b', static_cast<std::size_t>(page_));
    handle.Write(buffer_, page_);
    // Captured only after the aligned write, so the single line expected below belongs to the
    // fallback.
    TraceCapture traces(Pal::Diagnostics::TraceLevel::Detail);
    // The position is aligned after one whole page, but 100 bytes are not a whole block. The write
    // must still succeed in full and leave O_DIRECT cleared on the descriptor, with a length of
    // 4196 for pages of 4096.
    EXPECT_EQ(handle.Write(buffer_, 100), 100); // a short last piece of a file
    EXPECT_EQ(HostFlagsOf(handle) & O_DIRECT, 0);
    ASSERT_EQ(traces.Lines().size(), 1u);
    EXPECT_EQ(traces.Lines()[0].first, 2); // a fallback
    EXPECT_EQ(handle.GetLength(), page_ + 100);
    EXPECT_EQ(TestSupport::ReadFile(dir_ / "tail"), std::string(static_cast<std::size_t>(page_) + 100, 'b'));
}

TEST_F(FileHandleDirectIo, UnalignedReadFallsBackToCachedIo)
{
    TestSupport::WriteFile(dir_ / "source", std::string(static_cast<std::size_t>(page_), 'c') + "tail");
    FileHandle handle;
    handle.Open(dir_ / "source", OpenFlags::ReadOnly | OpenFlags::Direct);
    ASSERT_NE(HostFlagsOf(handle) & O_DIRECT, 0);
    // Both the address and the count are unaligned here. The caller still gets the whole page and
    // the four bytes behind it from one call, and the handle goes on without O_DIRECT.
    char* misaligned = buffer_ + 1;
    EXPECT_EQ(handle.Read(misaligned, page_ + 4), page_ + 4);
    EXPECT_EQ(std::string(misaligned + page_, 4), "tail");
    EXPECT_EQ(HostFlagsOf(handle) & O_DIRECT, 0);
}

} // namespace
