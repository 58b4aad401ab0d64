#include "pal/io/file_lock.h"

#include "support/failure_text.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

namespace Lock = Pal::IO::FileLock;
using Lock::Result;

// A descriptor of its own, closed when it goes.
class Descriptor {
public:
    Descriptor(const std::string& path, int flags) : descriptor_(::open(path.c_str(), flags | O_CLOEXEC, 0644)) {}
    ~Descriptor()
    {
        if (descriptor_ >= 0)
            ::close(descriptor_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return descriptor_; }
    void Close()
    {
        ::close(descriptor_);
        descriptor_ = -1;
    }

private:
    int descriptor_;
};

// Two opens of one file in one process are two owners, as two processes are:
// the lock of one keeps the other out, in any access mode, until it is given
// up or its descriptor closes.
TEST(FileLock, TwoOpensOfOneFileExcludeEachOtherInOneProcess)
{
    TestSupport::TempDir dir;
    const std::string path = dir / "held.veltrane_part";
    Descriptor writer(path, O_WRONLY | O_CREAT);
    Descriptor reader(path, O_RDONLY);
    ASSERT_GE(writer.Get(), 0);
    ASSERT_GE(reader.Get(), 0);

    EXPECT_EQ(Lock::TryLockExclusive(writer.Get()), Result::Taken);
    EXPECT_EQ(Lock::TryLockExclusive(writer.Get()), Result::Taken); // again on the same open file
    EXPECT_EQ(Lock::TryLockExclusive(reader.Get()), Result::HeldElsewhere);
    EXPECT_EQ(Lock::TryLockShared(reader.Get()), Result::HeldElsewhere);

    Lock::Unlock(writer.Get());
    EXPECT_EQ(Lock::TryLockShared(reader.Get()), Result::Taken);
    // A look that holds the shared lock keeps a writer out until it ends.
    EXPECT_EQ(Lock::TryLockExclusive(writer.Get()), Result::HeldElsewhere);
    reader.Close();
    EXPECT_EQ(Lock::TryLockExclusive(writer.Get()), Result::Taken);
    writer.Close();

    Descriptor later(path, O_RDONLY);
    EXPECT_EQ(Lock::TryLockExclusive(later.Get()), Result::Taken);
}

// A writer that dies holds nothing: the system releases its lock, so a part
// file left by a killed transfer can be resumed.
TEST(FileLock, TheLockOfAKilledProcessIsReleased)
{
    TestSupport::TempDir dir;
    const std::string path = dir / "left.veltrane_part";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
        const bool locked = descriptor >= 0 && Lock::TryLockExclusive(descriptor) == Result::Taken;
        const char answer = locked ? 'y' : 'n';
        (void)!::write(ready[1], &answer, 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char answer = 0;
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(answer, 'y');

    Descriptor mine(path, O_WRONLY);
    EXPECT_EQ(Lock::TryLockExclusive(mine.Get()), Result::HeldElsewhere);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(Lock::TryLockExclusive(mine.Get()), Result::Taken);
}

// A lock taken after the open guards the path only while the path still
// names that file.
TEST(FileLock, TellsWhetherThePathStillNamesTheOpenFile)
{
    TestSupport::TempDir dir;
    const std::string path = dir / "named.veltrane_part";
    Descriptor open(path, O_WRONLY | O_CREAT);
    EXPECT_TRUE(Lock::IsStillNamedBy(open.Get(), path));
    ASSERT_EQ(::rename(path.c_str(), (dir / "final").c_str()), 0);
    EXPECT_FALSE(Lock::IsStillNamedBy(open.Get(), path));
    Descriptor other(path, O_WRONLY | O_CREAT);
    EXPECT_FALSE(Lock::IsStillNamedBy(open.Get(), path));
    EXPECT_TRUE(Lock::IsStillNamedBy(other.Get(), path));
    // A link is not followed: it names itself, not the file it leads to.
    ASSERT_EQ(::symlink((dir / "final").c_str(), (dir / "link").c_str()), 0);
    EXPECT_FALSE(Lock::IsStillNamedBy(open.Get(), dir / "link"));
    EXPECT_FALSE(Lock::IsStillNamedBy(-1, path));
}

TEST(FileLock, ABadDescriptorFailsNamingIt)
{
    EXPECT_EQ(TestSupport::FailureOf([] { Lock::TryLockExclusive(-1); }),
              "Cannot lock file descriptor -1: Bad file descriptor");
    Lock::Unlock(-1); // harmless
}

} // namespace
