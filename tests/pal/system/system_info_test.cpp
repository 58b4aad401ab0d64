/*
 * Compares what the library reports about the system, the process, the environment and the user
 * with direct system calls made in the same process. Where a test changes process-wide state, such
 * as the file-creation mask or an environment variable, a guard object confines the change to its
 * scope. Trace output is captured alongside the mask calls, since a mask the kernel did not take
 * over shows up there as a warning. Output parameters start with a stale value to show that they
 * are cleared when there is nothing to return.
 */
#include "pal/system/system_info.h"

#include "support/failure_text.h"
#include "support/scoped_environment.h"
#include "support/trace_capture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

namespace S = Pal::System;

using TestSupport::FailureOf;
using TestSupport::TraceCapture;
using Lines = std::vector<TraceCapture::Line>;

// Restores the process's file-creation mask after a test changes it.
class MaskGuard {
public:
    // umask can only be read by setting it, so a placeholder goes in and the old value is put back
    // at once.
    MaskGuard() : saved_(::umask(022)) { ::umask(saved_); }
    ~MaskGuard() { ::umask(saved_); }

private:
    mode_t saved_;
};

// Sets the mask to 0 for a moment to learn the old one. The mask belongs to the whole process, so
// nothing else should create files meanwhile.
mode_t CurrentMask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

TEST(SystemInfo, NamesThePlatformAsTheKernelDoes)
{
    struct utsname names {};
    ASSERT_EQ(::uname(&names), 0);
    EXPECT_TRUE(S::SystemInfo::IsPosixPlatform());
    EXPECT_EQ(S::SystemInfo::OperatingSystemName(), "Linux");
    EXPECT_EQ(S::SystemInfo::Architecture(), names.machine);
    EXPECT_EQ(S::SystemInfo::MachineName(), names.nodename);
    EXPECT_EQ(S::SystemInfo::BuildConfiguration(), "Release");
    // Counts the processors that are online, not those that are configured.
    EXPECT_EQ(S::SystemInfo::ActiveProcessorCount(), ::sysconf(_SC_NPROCESSORS_ONLN));
}

TEST(SystemInfo, PageSizeIsTheSystemsAndStaysTheSame)
{
    EXPECT_EQ(S::SystemInfo::PageSize(), ::sysconf(_SC_PAGESIZE));
    EXPECT_EQ(S::SystemInfo::PageSize(), S::SystemInfo::PageSize());
}

TEST(SystemInfo, RoundsToWholePages)
{
    const std::int64_t page = S::SystemInfo::PageSize();
    // The values above 2^40 show that the arithmetic is done in 64 bits. There, one byte over a
    // page boundary still adds a whole page.
    const std::pair<std::int64_t, std::int64_t> up[] = {
        {0, 0}, {1, page}, {page, page}, {page + 1, 2 * page}, {(std::int64_t(1) << 40) + 1, (std::int64_t(1) << 40) + page}};
    for (const auto& [size, rounded] : up)
        EXPECT_EQ(S::SystemInfo::RoundUpToPageSize(size), rounded) << size;
    // One byte short of a boundary drops to the page before, so page - 1 gives 0 and 2 * page - 1
    // gives one page.
    const std::pair<std::int64_t, std::int64_t> down[] = {
        {0, 0}, {page - 1, 0}, {page, page}, {2 * page - 1, page}, {(std::int64_t(1) << 40) + 5, std::int64_t(1) << 40}};
    for (const auto& [size, rounded] : down)
        EXPECT_EQ(S::SystemInfo::RoundDownToPageSize(size), rounded) << size;
}

TEST(ProcessInfo, CopiesEveryArgument)
{
    char program[] = "DornavellCopy";
    char first[] = "--verbose";
    char empty[] = "";
    // The strings are local arrays because argv needs writable characters. The count decides how
    // many are copied: with 1 the other entries are ignored, and with 3 the empty argument is kept
    // as an empty string.
    char* argv[] = {program, first, empty, nullptr};
    EXPECT_EQ(S::Process::ArgumentsToVector(1, argv), std::vector<std::string>{"DornavellCopy"});
    EXPECT_EQ(S::Process::ArgumentsToVector(3, argv), (std::vector<std::string>{"DornavellCopy", "--verbose", ""}));
    EXPECT_TRUE(S::Process::ArgumentsToVector(0, argv).empty());
}

TEST(ProcessInfo, KnowsItsIdAndLineEnd)
{
    EXPECT_EQ(S::Process::ProcessId(), ::getpid());
    EXPECT_EQ(S::Process::NewLine(), "\n");
    EXPECT_STREQ(S::Process::NewLineCString(), "\n");
}

TEST(ProcessInfo, SetsTheFileCreationMaskAndTracesItInOctal)
{
    // Declared first, so the mask in force before the test returns even if an expectation fails.
    MaskGuard guard;
    TraceCapture capture(Pal::Diagnostics::TraceLevel::Info);
    // Octal 022 is 18 in decimal, so a trace that says 22 proves the octal output.
    S::Process::SetFileCreationMask(022);
    EXPECT_EQ(CurrentMask(), 022);
    EXPECT_EQ(capture.Lines(), (Lines{{3, "Server file-creation mask is 22"}}));

    // Cleared between the calls so that each comparison sees one line only.
    capture.Clear();
    S::Process::SetFileCreationMask(0077);
    EXPECT_EQ(CurrentMask(), 0077);
    EXPECT_EQ(capture.Lines(), (Lines{{3, "Server file-creation mask is 77"}}));

    capture.Clear();
    S::Process::SetFileCreationMask(0);
    EXPECT_EQ(CurrentMask(), 0);
    EXPECT_EQ(capture.Lines(), (Lines{{3, "Server file-creation mask is 0"}}));
}

TEST(ProcessInfo, ReportsAMaskTheSystemDidNotAccept)
{
    MaskGuard guard;
    TraceCapture capture(Pal::Diagnostics::TraceLevel::Warning);
    // Only the permission bits belong to the mask.
    S::Process::SetFileCreationMask(01022);
    // The kernel keeps the lowest nine bits, so 01022 becomes 022. This differs from the request,
    // and the warning names the requested value in octal.
    EXPECT_EQ(CurrentMask(), 022);
    EXPECT_EQ(capture.Lines(), (Lines{
                                 {2, "Server file-creation mask is failed to establish mask value of 1022"}}));
}

TEST(ProcessInfo, ExitImmediatelySkipsExitHandlersAndBuffers)
{
    // The handler writes straight to descriptor 2, whose output the death test collects. Had it
    // run, its text would appear there without waiting for a flush.
    EXPECT_EXIT(
        {
            std::atexit([] { (void)!::write(2, "handler ran", 11); });
            std::fputs("buffered", stderr);
            std::setvbuf(stdout, nullptr, _IOFBF, 4096);
            std::fputs("never flushed", stdout);
            S::Process::ExitImmediately(7);
        },
        testing::ExitedWithCode(7), testing::Not(testing::HasSubstr("handler ran")));
}

TEST(EnvironmentVariables, ReadsVariables)
{
    std::string value = "stale";
    {
        // A null value stands for an unset variable here. Each block ends before the next begins,
        // so the settings do not overlap.
        TestSupport::ScopedEnvironment unset("VELTRANE_TEST_VARIABLE", nullptr);
        EXPECT_FALSE(S::Environment::TryGetVariable("VELTRANE_TEST_VARIABLE", value));
        EXPECT_EQ(value, "");
    }
    {
        TestSupport::ScopedEnvironment set("VELTRANE_TEST_VARIABLE", "a value");
        EXPECT_TRUE(S::Environment::TryGetVariable("VELTRANE_TEST_VARIABLE", value));
        EXPECT_EQ(value, "a value");
    }
    {
        TestSupport::ScopedEnvironment empty("VELTRANE_TEST_VARIABLE", "");
        value = "stale";
        // A variable that is set but empty counts as found, so the return value alone tells it
        // from a missing one.
        EXPECT_TRUE(S::Environment::TryGetVariable("VELTRANE_TEST_VARIABLE", value));
        EXPECT_EQ(value, "");
    }
}

TEST(EnvironmentVariables, RefusesAnEmptyName)
{
    std::string value = "stale";
    EXPECT_EQ(FailureOf([&] { S::Environment::TryGetVariable("", value); }),
              "Environment variable name must not be empty");
    // The output is cleared before the name is refused.
    EXPECT_EQ(value, "");
}

TEST(SystemErrorText, IsTheSystemsMessage)
{
    // Code 0 means no error and gives an empty text instead of the system's wording for success.
    EXPECT_EQ(S::ErrorText(0), "");
    EXPECT_EQ(S::ErrorText(ENOENT), "No such file or directory");
    EXPECT_EQ(S::ErrorText(EACCES), "Permission denied");
    // The wording for an unknown code is left to the system, so only its presence is checked.
    EXPECT_FALSE(S::ErrorText(99999).empty());
    // Set directly before the call, because any library call in between could change errno.
    errno = ECONNREFUSED;
    EXPECT_EQ(S::LastErrorText(), "Connection refused");
    errno = 0;
    EXPECT_EQ(S::LastErrorText(), "");
}

TEST(CurrentUser, NamesTheRealUserAndTheEffectiveIds)
{
    const passwd* entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    // Looked up by the real user id, which can differ from the effective one compared below.
    EXPECT_EQ(S::User::CurrentUserName(), entry->pw_name);

    const auto ids = S::User::CurrentIds();
    ASSERT_TRUE(ids.has_value());
    // The user id is the effective one, the group id the real one.
    EXPECT_EQ(ids->UserId, ::geteuid());
    EXPECT_EQ(ids->GroupId, ::getgid());
}

} // namespace
