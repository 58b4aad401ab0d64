#pragma once

#include <cstdint>

namespace Pal::IO {

// A user ID and a group ID, for folder creation and owner changes.
struct FileOwner {
    std::uint32_t UserId = 0;
    std::uint32_t GroupId = 0;

    bool operator==(const FileOwner& other) const { return UserId == other.UserId && GroupId == other.GroupId; }
};

} // namespace Pal::IO
