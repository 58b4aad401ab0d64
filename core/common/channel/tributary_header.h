#pragma once

#include "core/types/identifiers.h"
#include "pal/system/guid.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace Pal::Network {
class Socket;
class UdtSocket;
} // namespace Pal::Network

// The header that opens every data connection of a transfer: which session
// and transfer the connection belongs to and which of its tributaries it
// is. Multi-byte numbers are little-endian; GUIDs travel in Pal::Guid byte
// order (or swapped, for servers older than 6.0).
namespace Veltrane::Core::Common::Channel {

// The 40-byte form for servers older than 5.3, and the body that both forms
// share: session ID (16 bytes), transfer ID (16), tributary index (int32),
// tributary count (int32).
class LegacyTributaryHeader {
public:
    static constexpr std::size_t Size = 40;
    using Bytes = std::array<std::uint8_t, Size>;

    // Empty IDs, index 0, count 1: what a receiver reads into.
    LegacyTributaryHeader();
    // Index 0, count 1. An empty session ID, then an empty transfer ID,
    // fails with "Value is not expected to be empty: " and "sessionID" or
    // "transferID".
    LegacyTributaryHeader(const Types::Identifiers::SessionID& sessionID,
                          const Types::Identifiers::TransferID& transferID);
    // The bytes as they arrived; nothing is checked.
    static LegacyTributaryHeader FromBytes(const Bytes& bytes);

    Types::Identifiers::SessionID GetSessionID() const;
    Types::Identifiers::TransferID GetTransferID() const;
    std::int32_t GetTributaryIndex() const;
    std::int32_t GetTributaryCount() const;

    // In this order: "Value is not expected to be empty: SessionID", the
    // same for "TransferID", "Invalid TributaryCount." for a count outside 1
    // to 16, and "TributaryCount is outside the range defined by the
    // tributary count." for an index outside 0 to count - 1.
    void Validate() const;

    const Bytes& ToBytes() const { return bytes_; }

private:
    Bytes bytes_;
};

// The full 4096-byte form: the schema GUID, the 40 bytes of the body, then
// 4040 fill bytes of 0xEE that a reader never looks at.
class TributaryHeader {
public:
    static constexpr std::size_t Size = 4096;
    static constexpr std::size_t SchemaSize = 16;
    static constexpr std::size_t FillSize = Size - SchemaSize - LegacyTributaryHeader::Size;
    static constexpr std::uint8_t FillByte = 0xEE;
    using Bytes = std::array<std::uint8_t, Size>;

    // {71591D04-73A0-4184-88CF-303C1B462422} in canonical byte order, and
    // the same identifier with its first three fields byte-swapped.
    static const Pal::Guid& Schema();
    static const Pal::Guid& SwappedSchema();

    // Canonical schema, empty IDs, index 0, count 1, fill.
    TributaryHeader();
    // The same with the two IDs, checked as LegacyTributaryHeader does.
    TributaryHeader(const Types::Identifiers::SessionID& sessionID,
                    const Types::Identifiers::TransferID& transferID);
    static TributaryHeader FromBytes(const Bytes& bytes);

    // Swaps the schema, the session ID and the transfer ID in place; index,
    // count and fill stay. Its own inverse.
    void SwapGuidByteOrder();

    bool HasCanonicalSchema() const;
    bool HasSwappedSchema() const;
    bool HasSchema() const;

    // Bytes 16 to 55: the legacy form, swapped GUIDs included.
    LegacyTributaryHeader GetBody() const;
    // Validates the body.
    void Validate() const;
    // "Invalid schema." unless HasSchema, then Validate.
    void ValidateWithSchema() const;

    const Bytes& ToBytes() const { return bytes_; }

private:
    Bytes bytes_;
};

// Complete reads and writes of exact lengths over a connection; each throws
// when the connection fails or ends first.
using ReadFullyFunction = std::function<void(void* buffer, int length)>;
using WriteFullyFunction = std::function<void(const void* buffer, int length)>;

// The client's side: the whole header, or only its body when legacyForm is
// set, in one complete write. The header is sent as it is: callers that
// talk to an old server swap it first.
void SendTributaryHeader(const WriteFullyFunction& writeFully, const TributaryHeader& header, bool legacyForm);
void SendTributaryHeader(Pal::Network::Socket& socket, const TributaryHeader& header, bool legacyForm);
void SendTributaryHeader(Pal::Network::UdtSocket& socket, const TributaryHeader& header, bool legacyForm);

// The server's side: reads either form, puts swapped GUIDs back into
// canonical order and returns the validated body. First bytes that match
// neither schema start a legacy header: its session ID is taken in swapped
// byte order, its transfer ID, index and count as they arrive.
LegacyTributaryHeader ReceiveTributaryHeader(const ReadFullyFunction& readFully);
LegacyTributaryHeader ReceiveTributaryHeader(Pal::Network::Socket& socket);
// As over TCP, a receive time-out of the socket ends the read ("Cannot read
// UDP data, the receive time-out passed."), so a peer that connects and
// sends nothing holds the reader no longer than that time-out.
LegacyTributaryHeader ReceiveTributaryHeader(Pal::Network::UdtSocket& socket);

} // namespace Veltrane::Core::Common::Channel
