#pragma once

// Folder trees for the transfer tests: made with known contents, compared
// byte for byte after a transfer.

#include "core/types/io/part_file.h"
#include "pattern_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace ChannelTest {

namespace fs = std::filesystem;

constexpr std::int64_t MiB = 1024 * 1024;

struct TreeEntry {
    bool directory = false;
    std::uintmax_t size = 0;
    unsigned permissions = 0;
    std::int64_t modified = 0; // whole seconds
};

// Every entry below the root by its relative path.
inline std::map<std::string, TreeEntry> ListTree(const fs::path& root)
{
    std::map<std::string, TreeEntry> entries;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        struct stat status {};
        ::stat(item.path().c_str(), &status);
        TreeEntry entry;
        entry.directory = item.is_directory();
        entry.size = entry.directory ? 0 : item.file_size();
        entry.permissions = status.st_mode & 07777;
        entry.modified = static_cast<std::int64_t>(status.st_mtime);
        entries[fs::relative(item.path(), root).string()] = entry;
    }
    return entries;
}

inline bool SameContents(const fs::path& a, const fs::path& b)
{
    std::ifstream left(a, std::ios::binary);
    std::ifstream right(b, std::ios::binary);
    // Buffers kept between calls: fresh megabytes for each of a tree's many
    // small files cost more in page faults than the comparison itself.
    static thread_local std::vector<char> x(1 << 20);
    static thread_local std::vector<char> y(1 << 20);
    while (left && right) {
        left.read(x.data(), static_cast<std::streamsize>(x.size()));
        right.read(y.data(), static_cast<std::streamsize>(y.size()));
        if (left.gcount() != right.gcount() || !std::equal(x.begin(), x.begin() + left.gcount(), y.begin()))
            return false;
    }
    return left.eof() && right.eof();
}

// The copy holds the same folders and files with the same bytes,
// permissions and modification times (files), and nothing else.
inline void ExpectSameTree(const fs::path& original, const fs::path& copy)
{
    const auto expected = ListTree(original);
    const auto actual = ListTree(copy);
    ASSERT_EQ(expected.size(), actual.size());
    for (const auto& [path, entry] : expected) {
        const auto found = actual.find(path);
        ASSERT_NE(found, actual.end()) << path;
        EXPECT_EQ(found->second.directory, entry.directory) << path;
        if (entry.directory)
            continue;
        EXPECT_EQ(found->second.size, entry.size) << path;
        EXPECT_EQ(found->second.permissions, entry.permissions) << path;
        EXPECT_EQ(found->second.modified, entry.modified) << path;
        EXPECT_TRUE(SameContents(original / path, copy / path)) << path;
    }
}

// A tree of what a transfer meets, below root / "tree": files that end on
// and cross 32 MiB segment boundaries (files lie end to end in the stream),
// empty files and folders, a deep path, names beyond ASCII, files with
// other permissions and `smallFiles` small files.
inline fs::path MakeMixedTree(const fs::path& root, int smallFiles)
{
    const fs::path tree = root / "tree";
    std::uint64_t seed = 1;
    WritePatternFile(tree / "a big.bin", 20 * MiB + 123, seed++);
    WritePatternFile(tree / "exactly one segment.bin", 32 * MiB, seed++);
    WritePatternFile(tree / "crossing.bin", 9 * MiB + 4097, seed++);
    WritePatternFile(tree / "empty.txt", 0, seed++);
    fs::create_directories(tree / "empty folder");
    fs::create_directories(tree / "nested" / "empty too");
    WritePatternFile(tree / "with space" / "\xC3\xBCn\xC3\xAF c\xC3\xB8" "d\xC3\xA9 \xE3\x83\x95\xE3\x82\xA1.txt",
                     777, seed++);
    fs::path deep = tree / "deep";
    for (int level = 0; level < 24; ++level)
        deep /= "level " + std::to_string(level);
    WritePatternFile(deep / "leaf.bin", 5000, seed++);
    WritePatternFiles(tree / "small", smallFiles, [](std::int64_t i) { return (i * 37) % 6000; }, seed);
    WritePatternFile(tree / "modes" / "private.txt", 100, seed++);
    ::chmod((tree / "modes" / "private.txt").c_str(), 0600);
    WritePatternFile(tree / "modes" / "run.sh", 100, seed++);
    ::chmod((tree / "modes" / "run.sh").c_str(), 0755);
    return tree;
}

inline std::vector<std::string> PartFilesBelow(const fs::path& root)
{
    std::vector<std::string> parts;
    for (const auto& item : fs::recursive_directory_iterator(root))
        if (Veltrane::Core::Types::IO::PartFile::HasSuffix(item.path().string()))
            parts.push_back(fs::relative(item.path(), root).string());
    return parts;
}

} // namespace ChannelTest
