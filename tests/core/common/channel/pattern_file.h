#pragma once

// Files of known contents for the transfer tests and the data channel
// benchmark; no test framework.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace ChannelTest {

// Bytes that differ from file to file (by seed) and from position to
// position. Creates the folders above the file.
inline void WritePatternFile(const std::filesystem::path& path, std::int64_t size, std::uint64_t seed)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<std::uint64_t> block(static_cast<std::size_t>(std::clamp<std::int64_t>((size + 7) / 8, 1, 64 * 1024)));
    std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    for (std::int64_t written = 0; written < size;) {
        for (auto& word : block) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            word = state;
        }
        const auto bytes = std::min<std::int64_t>(size - written, static_cast<std::int64_t>(block.size() * 8));
        out.write(reinterpret_cast<const char*>(block.data()), bytes);
        written += bytes;
    }
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

// `count` pattern files below `folder`, at most 1000 to a sub-folder named
// by the thousand ("0", "1", ...): file i is "file <i>.bin" of sizeOf(i)
// bytes. Each file takes the next seed.
template <typename SizeOf>
void WritePatternFiles(const std::filesystem::path& folder, std::int64_t count, SizeOf sizeOf, std::uint64_t& seed)
{
    for (std::int64_t i = 0; i < count; ++i)
        WritePatternFile(folder / std::to_string(i / 1000) / ("file " + std::to_string(i) + ".bin"), sizeOf(i),
                         seed++);
}

} // namespace ChannelTest
