// Whether a file is complete enough to take: no process holds it open for
// writing. A read lease tells where this process may take one on the file;
// elsewhere the processes' open descriptors do.

#include "pal/io/file_operations.h"
#include "pal/io/open_for_writing.h"

#include "support/file_held_open.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>

namespace FS = Pal::IO::FileSystem;
using TestSupport::FileHeldOpen;

namespace {

// Clears the capability from the calling thread's effective set; the other
// threads keep theirs. False where that cannot be done.
bool DropCapabilityOfThisThread(int capability)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    data[CAP_TO_INDEX(capability)].effective &= ~CAP_TO_MASK(capability);
    return ::syscall(SYS_capset, &header, data) == 0;
}

// What IsFileAccessible answers: before any process opens the file, while
// one reads it, while another writes it, and once that one has closed it.
struct Answers {
    bool alone = false;
    bool read = false;
    bool written = false;
    bool closed = false;
};

Answers AccessWhileHeld(const std::string& file, const std::function<bool()>& isAccessible)
{
    Answers answers;
    answers.alone = isAccessible();
    {
        FileHeldOpen reader(file, FileHeldOpen::Access::Reading);
        answers.read = isAccessible();
    }
    FileHeldOpen writer(file, FileHeldOpen::Access::Writing);
    answers.written = isAccessible();
    writer.Close();
    answers.closed = isAccessible();
    return answers;
}

void ExpectOnlyTheWriterHoldsItBack(const Answers& answers)
{
    EXPECT_TRUE(answers.alone);
    EXPECT_TRUE(answers.read) << "a reader holds nothing back";
    EXPECT_FALSE(answers.written) << "taken while another process writes it";
    EXPECT_TRUE(answers.closed);
}

TEST(FileAccess, AFileAnotherProcessHoldsOpenForWritingIsNotAccessible)
{
    TestSupport::TempDir dir;
    const std::string file = dir / "being written.bin";
    TestSupport::WriteFile(file, "the first half");
    ExpectOnlyTheWriterHoldsItBack(AccessWhileHeld(file, [&] { return FS::IsFileAccessible(file); }));
}

// A process that neither owns the file nor may take leases of others' files
// looks at every process's open descriptors instead.
TEST(FileAccess, WhereNoLeaseMayBeTakenTheOpenDescriptorsTell)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to give the file to another user";
    TestSupport::TempDir dir;
    const std::string file = dir / "someone else's.bin";
    TestSupport::WriteFile(file, "the first half");
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    bool dropped = false;
    Answers answers;
    // Capabilities belong to threads: the test's others keep theirs.
    bool leaseRefused = false;
    std::thread([&] {
        dropped = DropCapabilityOfThisThread(CAP_LEASE);
        if (!dropped)
            return;
        const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        leaseRefused = descriptor >= 0 && !Pal::IO::Detail::IsOpenForWritingByLease(descriptor);
        ::close(descriptor);
        answers = AccessWhileHeld(file, [&] { return FS::IsFileAccessible(file); });
    }).join();
    if (!dropped)
        GTEST_SKIP() << "cannot drop CAP_LEASE from a thread here";
    EXPECT_TRUE(leaseRefused) << "the lease answered, not the descriptors";
    ExpectOnlyTheWriterHoldsItBack(answers);
}

} // namespace
