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
    std::vector<char> x(1 << 20);
    std::vector<char> y(1 << 20);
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

inline std::vector<std::string> PartFilesBelow(const fs::path& root)
{
    std::vector<std::string> parts;
    for (const auto& item : fs::recursive_directory_iterator(root))
        if (Veltrane::Core::Types::IO::PartFile::HasSuffix(item.path().string()))
            parts.push_back(fs::relative(item.path(), root).string());
    return parts;
}

} // namespace ChannelTest
