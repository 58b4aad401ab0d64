/*
 * Checks the suffix that marks a file as partly received: recognising, adding and removing it.
 * Each path in the table goes through all three operations.
 */
#include "core/types/io/part_file.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace PartFile = Veltrane::Core::Types::IO::PartFile;

// One path with the expected result of each operation. Adding leaves a path that already ends in
// the suffix unchanged, and removing leaves one without it unchanged, so neither needs a check by
// the caller first.
struct SuffixCase {
    std::string path;
    bool hasSuffix;
    std::string added;
    std::string removed;
};

TEST(PartFile, SuffixOperations)
{
    const std::vector<SuffixCase> cases = {
        {"b.txt", false, "b.txt.veltrane_part", "b.txt"},
        {"a/b.txt", false, "a/b.txt.veltrane_part", "a/b.txt"},
        {"b.txt.veltrane_part", true, "b.txt.veltrane_part", "b.txt"},
        {"a/b.txt.veltrane_part", true, "a/b.txt.veltrane_part", "a/b.txt"},
        // Only the last suffix is one.
        {"b.veltrane_part.veltrane_part", true, "b.veltrane_part.veltrane_part", "b.veltrane_part"},
        {".veltrane_part", true, ".veltrane_part", ""},
        // Case-sensitive, and the dot belongs to it.
        {"b.VELTRANE_PART", false, "b.VELTRANE_PART.veltrane_part", "b.VELTRANE_PART"},
        {"bveltrane_part", false, "bveltrane_part.veltrane_part", "bveltrane_part"},
        {"b.veltrane_part.txt", false, "b.veltrane_part.txt.veltrane_part", "b.veltrane_part.txt"},
        {"", false, ".veltrane_part", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PartFile::HasSuffix(c.path), c.hasSuffix) << c.path;
        EXPECT_EQ(PartFile::AddSuffix(c.path), c.added) << c.path;
        // The temporary string selects an overload for rvalues if there is one; the result must be
        // the same as for the path passed above.
        EXPECT_EQ(PartFile::AddSuffix(std::string(c.path)), c.added) << c.path;
        EXPECT_EQ(PartFile::RemoveSuffix(c.path), c.removed) << c.path;
    }
    EXPECT_EQ(PartFile::GetSuffix(), ".veltrane_part");
}

} // namespace
