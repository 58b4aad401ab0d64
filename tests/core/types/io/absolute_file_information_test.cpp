/*
 * Checks the record of a file with a full path, both as a plain value and as read from the file
 * system. Values are built from given fields to test moving and equality, while files in a
 * temporary folder test what the constructor taking a path finds. That constructor does not fail
 * on a missing path but leaves the defaults in place. Times count in whole seconds throughout,
 * which the last test checks on the comparison function itself.
 */
#include "core/types/io/absolute_file_information.h"

#include "support/utc_at.h"

#include "core/types/io/last_write_time.h"
#include "pal/io/file_operations.h"
#include "support/failure_text.h"
#include "support/temp_dir.h"

#include <boost/filesystem/operations.hpp>

#include <sys/stat.h>
#include <sys/time.h>

#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Veltrane::Core::Types::IO::AbsoluteFileInformation;
using Veltrane::Core::Types::IO::CompareLastWriteTimes;

using TestSupport::At;

// A move leaves the source as it was, so it behaves like a copy. The same source is moved from
// twice, and all three values must still equal the original.
TEST(AbsoluteFileInformation, AMovedFromValueKeepsItsRecord)
{
    const AbsoluteFileInformation expected("/data/a.bin", 7, 0644, At(0), false);
    AbsoluteFileInformation source = expected;
    const AbsoluteFileInformation constructed = std::move(source);
    AbsoluteFileInformation assigned;
    assigned = std::move(source);
    const std::vector<const AbsoluteFileInformation*> values = {&source, &constructed, &assigned};
    for (const AbsoluteFileInformation* value : values) {
        EXPECT_EQ(value->GetPath(), "/data/a.bin");
        EXPECT_EQ(*value, expected);
    }
}

TEST(AbsoluteFileInformation, ReadsTheFileSystem)
{
    TestSupport::TempDir directory;
    const std::string file = directory / "data.bin";
    TestSupport::WriteFile(file, std::string(1234, 'x'));
    ::chmod(file.c_str(), 0640);
    // Set after the file is written, because writing would replace the time with the current one.
    Pal::IO::FileSystem::SetLastWriteTime(file, 1'500'000'000);

    const AbsoluteFileInformation information{boost::filesystem::path(file)};
    EXPECT_EQ(information.GetPath(), file);
    EXPECT_EQ(information.GetSize(), 1234);
    // The mask keeps the permission bits and drops those for the kind of file, which a mode read
    // from the system may also hold.
    EXPECT_EQ(information.GetPermissions() & 07777, 0640u);
    EXPECT_EQ(information.GetLastWriteTime().WholeSeconds(), 1'500'000'000);
    EXPECT_FALSE(information.IsDirectory());

    const AbsoluteFileInformation folder{boost::filesystem::path(directory.Path())};
    EXPECT_TRUE(folder.IsDirectory());
    // A folder counts as size 0, whatever size the file system gives for its entry.
    EXPECT_EQ(folder.GetSize(), 0);
}

// A caller cannot tell a missing path from an empty file by size or kind alone: both show size 0
// and no folder. The path itself is kept.
TEST(AbsoluteFileInformation, APathThatDoesNotExistKeepsTheDefaults)
{
    TestSupport::TempDir directory;
    const AbsoluteFileInformation missing{boost::filesystem::path(directory / "missing")};
    EXPECT_EQ(missing.GetPath(), directory / "missing");
    EXPECT_EQ(missing.GetSize(), 0);
    EXPECT_EQ(missing.GetPermissions(), 0u);
    EXPECT_EQ(missing.GetLastWriteTime(), Pal::Time::UtcDateTime::MinValue());
    EXPECT_FALSE(missing.IsDirectory());
    EXPECT_EQ(AbsoluteFileInformation(), AbsoluteFileInformation("", 0, 0, Pal::Time::UtcDateTime(), false));
}

TEST(AbsoluteFileInformation, ATimeBefore1970KeepsTheDefaultTime)
{
    TestSupport::TempDir directory;
    const std::string file = directory / "old.bin";
    TestSupport::WriteFile(file, "abc");
    // One day before the start of 1970, for both the access and the write time.
    const timeval times[2] = {{-86400, 0}, {-86400, 0}};
    // Without the old time in place the checks below would prove nothing, so the test stops here
    // if it cannot be set.
    ASSERT_EQ(::utimes(file.c_str(), times), 0);
    const AbsoluteFileInformation information{boost::filesystem::path(file)};
    // The size is still read, so an unusable time does not discard the other fields.
    EXPECT_EQ(information.GetSize(), 3);
    EXPECT_EQ(information.GetLastWriteTime(), Pal::Time::UtcDateTime::MinValue());
}

TEST(AbsoluteFileInformation, EqualityComparesPathsByElementAndTimesToTheSecond)
{
    // At takes microseconds: 7'000'000 and 7'999'999 both fall in second 7 and are equal, while
    // 8'000'000 starts second 8. Each unequal case changes a single field, so it shows that this
    // field counts.
    const AbsoluteFileInformation base("/data/a.txt", 5, 0644, At(7'000'000), false);
    EXPECT_EQ(base, AbsoluteFileInformation("/data//a.txt", 5, 0644, At(7'999'999), false));
    EXPECT_NE(base, AbsoluteFileInformation("/data/a.txt", 5, 0644, At(8'000'000), false));
    EXPECT_NE(base, AbsoluteFileInformation("/data/b.txt", 5, 0644, At(7'000'000), false));
    EXPECT_NE(base, AbsoluteFileInformation("/data/a.txt", 4, 0644, At(7'000'000), false));
    EXPECT_NE(base, AbsoluteFileInformation("/data/a.txt", 5, 0600, At(7'000'000), false));
    EXPECT_NE(base, AbsoluteFileInformation("/data/a.txt", 5, 0644, At(7'000'000), true));
    EXPECT_EQ(TestSupport::FailureOf([] { AbsoluteFileInformation("/x", -5, 0, At(0), false); }),
              "Invalid file size -5 for '/x', cannot be negative.");
}

// The result is a sign, -1, 0 or 1, and not a difference in seconds. One microsecond is enough to
// change it if a second begins in between, as from 1'999'999 to 2'000'000.
TEST(CompareLastWriteTimes, CountsWholeSecondsOverTheWholeRange)
{
    EXPECT_EQ(CompareLastWriteTimes(At(1'000'001), At(1'999'999)), 0);
    EXPECT_EQ(CompareLastWriteTimes(At(1'999'999), At(2'000'000)), -1);
    EXPECT_EQ(CompareLastWriteTimes(At(2'000'000), At(1'999'999)), 1);
    // Beyond 2038 and 32-bit seconds.
    const auto late = Pal::Time::UtcDateTime::MaxValue();
    EXPECT_EQ(CompareLastWriteTimes(late, At(0)), 1);
    EXPECT_EQ(CompareLastWriteTimes(At(0), late), -1);
}

} // namespace
