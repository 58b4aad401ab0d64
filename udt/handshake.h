#pragma once

#include "udt/socket_type.h"

#include <cstdint>

namespace Udt {

// Field 5 of a handshake. A received record may carry any value.
enum class UdtHandshakeRequestType : std::int32_t {
    Rendezvous = 0,
    Regular = 1,
    Response = -1, // also a regular request that carries a cookie
    RendezvousResponse = -2,
    Rejected = 1002,
};

// The connection handshake: twelve 32-bit words, the control information of
// a handshake packet. Serialize and Deserialize work in host order; the
// packet's byte-order conversion takes each word to and from the wire.
struct UdtHandshake {
    static constexpr std::int32_t Size = 48;
    // The one version a request carries and a listener takes.
    static constexpr std::int32_t ProtocolVersion = 4;

    std::int32_t version = 0;
    UdtSocketType socketType = UdtSocketType::None;
    std::int32_t initialSequence = 0;
    std::int32_t mss = 0;
    std::int32_t flowWindow = 0;
    UdtHandshakeRequestType requestType = UdtHandshakeRequestType::Rendezvous;
    std::int32_t socketId = 0;
    std::int32_t cookie = 0;
    std::uint32_t peerIp[4] = {0, 0, 0, 0}; // address bytes as stored in the socket address

    // False when the buffer holds fewer than 48 bytes; otherwise writes the
    // record and sets length to 48.
    bool Serialize(char* buffer, std::int32_t& length) const;
    // False when length is below 48; otherwise reads the record.
    bool Deserialize(const char* buffer, std::int32_t length);
};

} // namespace Udt
