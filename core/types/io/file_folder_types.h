#pragma once

#include <cstdint>

namespace Veltrane::Core::Types::IO {

// The bit mask that filters a listing. Bits other than these two are
// ignored; 0 admits nothing.
using FileFolderTypes = std::int32_t;

namespace FileFolderType {
constexpr FileFolderTypes Files = 1;
constexpr FileFolderTypes Directories = 2;
constexpr FileFolderTypes FilesAndDirectories = Files | Directories;
} // namespace FileFolderType

} // namespace Veltrane::Core::Types::IO
