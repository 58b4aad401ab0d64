#pragma once

#include <cstdint>
#include <ostream>

namespace Veltrane::Core::Types::IO {

// The kind of a transfer's data channel; on the wire, its number.
enum class ChannelType : std::uint32_t {
    Tcp = 0, // stream tributaries over TCP
    Udp = 1, // the reliable UDP transport
};

inline std::uint32_t ToNumber(ChannelType type) { return static_cast<std::uint32_t>(type); }

// Its number, as on the wire.
inline std::ostream& operator<<(std::ostream& stream, ChannelType type) { return stream << ToNumber(type); }

// A number received from a peer; anything but 0 and 1 fails with
// "Invalid channel type: " and the number.
ChannelType ToChannelType(std::int64_t number);

} // namespace Veltrane::Core::Types::IO
