/*
 * Checks that replacing a file's content also sets the requested permissions, and that neither
 * success nor failure leaves another name in the folder. Each test works in its own temporary
 * folder and compares the complete list of names in it.
 */
#include "pal/io/atomic_file.h"

#include "pal/diagnostics/exception.h"
#include "support/failure_text.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

std::vector<std::string> NamesIn(const std::string& folder)
{
    std::vector<std::string> names;
    // The iterator promises no order, so the result suits comparisons with a single name only.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

mode_t ModeOf(const std::string& path)
{
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0);
    // The mask drops the file type and keeps the permission bits, including set-user-ID,
    // set-group-ID and sticky.
    return status.st_mode & 07777;
}

TEST(WriteFileAtomically, ReplacesTheContentWithExactlyThePermissions)
{
    TestSupport::TempDir temp;
    const std::string file = temp / "state";
    TestSupport::WriteFile(file, "old content that is longer");
    // Under this umask a plain create with 0644 would end up as 0600, so finding 0644 shows that
    // the umask has no say.
    const mode_t previous = ::umask(077);
    Pal::IO::WriteFileAtomically(file, "new", 0644);
    ::umask(previous);
    EXPECT_EQ(TestSupport::ReadFile(file), "new");
    EXPECT_EQ(ModeOf(file), 0644u);

    Pal::IO::WriteFileAtomically(file, "", 0600);
    EXPECT_EQ(TestSupport::ReadFile(file), "");
    EXPECT_EQ(ModeOf(file), 0600u);
    EXPECT_EQ(NamesIn(temp.Path()), std::vector<std::string>{"state"});
}

TEST(WriteFileAtomically, AFailedReplacementLeavesNoTemporaryFile)
{
    TestSupport::TempDir temp;
    // A folder under the target name lets the temporary file be created but makes the replacement
    // itself fail.
    ASSERT_EQ(::mkdir((temp / "taken").c_str(), 0755), 0);
    EXPECT_EQ(TestSupport::FailureOf([&] { Pal::IO::WriteFileAtomically(temp / "taken", "x", 0644); }),
              "Cannot replace file \"" + temp / "taken" + "\": Is a directory");
    EXPECT_EQ(NamesIn(temp.Path()), std::vector<std::string>{"taken"});

    EXPECT_EQ(TestSupport::FailureOf([&] { Pal::IO::WriteFileAtomically(temp / "missing/file", "x", 0644); }),
              "Cannot create a temporary file for \"" + temp / "missing/file" + "\": No such file or directory");
}

} // namespace
