#pragma once

#include <cstdint>

namespace Veltrane::Core::Types::Configuration {

// A server's operating system as its authentication response carries it
// (operatingSystemType); a peer may send other numbers.
namespace OperatingSystemType {
constexpr std::int32_t Windows = 0;
constexpr std::int32_t LinuxOrFreeBsd = 1;
constexpr std::int32_t Darwin = 2;
} // namespace OperatingSystemType

} // namespace Veltrane::Core::Types::Configuration
