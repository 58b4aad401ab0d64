#pragma once

#include <cstdint>
#include <string>

namespace Veltrane::Core::Types::IO {

// Sizes come from peers too; a negative one fails with
// "Invalid file size <size> for '<path>', cannot be negative.".
void CheckFileSize(std::int64_t size, const std::string& path);

} // namespace Veltrane::Core::Types::IO
