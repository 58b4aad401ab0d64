/*
 * Copies a handshake's fields to and from a flat run of twelve words. The position of a word is
 * its only label, so Serialize and Deserialize must keep the same order.
 */
#include "udt/handshake.h"

#include <cstring>

namespace Udt {

namespace {

constexpr int wordCount = 12;

} // namespace

bool UdtHandshake::Serialize(char* buffer, std::int32_t& length) const
{
    // On entry length is the room in the buffer, on success the bytes written; a refusal leaves
    // both untouched.
    if (length < Size)
        return false;
    const std::uint32_t words[wordCount] = {
        static_cast<std::uint32_t>(version),
        static_cast<std::uint32_t>(socketType),
        static_cast<std::uint32_t>(initialSequence),
        static_cast<std::uint32_t>(mss),
        static_cast<std::uint32_t>(flowWindow),
        static_cast<std::uint32_t>(requestType),
        static_cast<std::uint32_t>(socketId),
        static_cast<std::uint32_t>(cookie),
        peerIp[0],
        peerIp[1],
        peerIp[2],
        peerIp[3],
    };
    std::memcpy(buffer, words, sizeof words);
    length = Size;
    return true;
}

bool UdtHandshake::Deserialize(const char* buffer, std::int32_t length)
{
    if (length < Size)
        return false;
    std::uint32_t words[wordCount];
    // Copying through a local array lets the buffer have any alignment.
    std::memcpy(words, buffer, sizeof words);
    version = static_cast<std::int32_t>(words[0]);
    // The cast keeps whatever number arrived, so callers must expect values outside the
    // enumeration.
    socketType = static_cast<UdtSocketType>(static_cast<std::int32_t>(words[1]));
    initialSequence = static_cast<std::int32_t>(words[2]);
    mss = static_cast<std::int32_t>(words[3]);
    flowWindow = static_cast<std::int32_t>(words[4]);
    requestType = static_cast<UdtHandshakeRequestType>(static_cast<std::int32_t>(words[5]));
    socketId = static_cast<std::int32_t>(words[6]);
    cookie = static_cast<std::int32_t>(words[7]);
    for (int i = 0; i < 4; ++i)
        peerIp[i] = words[8 + i];
    return true;
}

} // namespace Udt
