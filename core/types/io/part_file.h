#pragma once

#include <string>

namespace Veltrane::Core::Types::IO {

// A file being received is written under its final name plus this suffix
// and takes its final name when complete.
namespace PartFile {

// ".veltrane_part".
const std::string& GetSuffix();
// Byte-wise and case-sensitive.
bool HasSuffix(const std::string& path);
// Never doubles the suffix.
std::string AddSuffix(const std::string& path);
std::string AddSuffix(std::string&& path);
// The text without the suffix, or unchanged when it has none.
std::string RemoveSuffix(const std::string& path);

} // namespace PartFile

} // namespace Veltrane::Core::Types::IO
