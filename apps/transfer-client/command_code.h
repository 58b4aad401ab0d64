#pragma once

#include <cstdint>
#include <string>

namespace Veltrane::Applications::DornavellCopy {

// The command a run of the transfer client performs; the last command option
// on the command line chooses it.
namespace CommandCode {
constexpr std::int32_t Transfer = 0;
constexpr std::int32_t List = 1;
constexpr std::int32_t MakeDirectory = 2;
constexpr std::int32_t Remove = 3;
constexpr std::int32_t Rename = 4;
constexpr std::int32_t Capacity = 5;
constexpr std::int32_t GetServerLog = 6;
constexpr std::int32_t WatchFolder = 7;
} // namespace CommandCode

// The text that begins the command's error messages, such as "List remote
// files"; a code without a name (7, the watch folder, among them) gives its
// number.
std::string CommandName(std::uint32_t command);

} // namespace Veltrane::Applications::DornavellCopy
