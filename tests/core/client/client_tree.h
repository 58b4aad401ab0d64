#pragma once

// The trees the client's transfer tests move, and sources as the client
// takes them.

#include "core/common/channel/pattern_file.h"
#include "core/common/filer/work_unit_list.h"

#include <boost/filesystem/path.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

namespace ClientTest {

// A file of 32 MiB and one page and a byte, so that it crosses the first
// segment boundary: mostly holes, with known bytes at its start, around the
// boundary and at its end.
inline void WriteCrossingFile(const std::filesystem::path& path)
{
    const std::int64_t segment = Veltrane::Core::Common::Filer::SegmentSize;
    const std::int64_t size = segment + 4097;
    ChannelTest::WritePatternFile(path, 4096, 11);
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    const std::string marks(6000, 'x');
    file.seekp(segment - 3000);
    file.write(marks.data(), static_cast<std::streamsize>(marks.size()));
    file.seekp(size - 1);
    file.put('!');
    file.close();
    ASSERT_EQ(static_cast<std::int64_t>(std::filesystem::file_size(path)), size);
}

// What a transfer must carry byte for byte: an empty file, a file of
// exactly one page, a nested empty folder, a name beyond ASCII and, when
// large, a file across a segment boundary. Seven entries, six when small.
inline std::filesystem::path MakeTree(const std::filesystem::path& root, bool large = true)
{
    const std::filesystem::path tree = root / "tree";
    ChannelTest::WritePatternFile(tree / "empty.txt", 0, 1);
    ChannelTest::WritePatternFile(tree / "one page.bin", 4096, 2);
    ChannelTest::WritePatternFile(tree / "\xC3\xBCn\xC3\xAF\x63\xC3\xB8\x64\xC3\xA9 \xE3\x83\x95\xE3\x82\xA1.txt", 777,
                                  3);
    std::filesystem::create_directories(tree / "nested" / "empty");
    ChannelTest::WritePatternFile(tree / "nested" / "deeper.txt", 5000, 4);
    if (large)
        WriteCrossingFile(tree / "crossing.bin");
    return tree;
}

inline std::vector<boost::filesystem::path> Sources(std::initializer_list<std::filesystem::path> paths)
{
    std::vector<boost::filesystem::path> sources;
    for (const auto& path : paths)
        sources.emplace_back(path.string());
    return sources;
}

} // namespace ClientTest
