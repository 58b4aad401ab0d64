#pragma once

#include <sys/uio.h>

#include <cstdint>

namespace Udt {

// Control packet types (bits 30-16 of a control packet's first word). A
// received packet may carry any 15-bit value.
enum class UdtPacketType : std::int32_t {
    Handshake = 0,
    KeepAlive = 1,
    Ack = 2,
    LossReport = 3,
    CongestionWarning = 4,
    Shutdown = 5,
    AckOfAck = 6,
    MessageDropRequest = 7,
    PeerError = 8,
    UserDefined = 0x7FFF,
};

// One datagram of the transport: a 16-byte header of four 32-bit words and a
// payload, sent and received through a two-entry scatter/gather vector, so
// that a received payload is never copied. In memory the header (and the words
// of a control packet's payload) are in host order; ToNetworkOrder and
// ToHostOrder convert around the socket call.
class UdtPacket {
public:
    static constexpr std::int32_t HeaderSize = 16;
    // The destination of a packet to a peer whose socket ID is not known
    // yet: a connect request, which the port's listener or a connecting
    // socket takes.
    static constexpr std::int32_t NoDestination = 0;

    UdtPacket();
    ~UdtPacket();

    // Moving hands the header, the payload and its ownership to the target,
    // whose vector then refers to its own header. The source is left empty.
    UdtPacket(UdtPacket&& other) noexcept;
    UdtPacket& operator=(UdtPacket&& other) noexcept;
    UdtPacket(const UdtPacket&) = delete;
    UdtPacket& operator=(const UdtPacket&) = delete;

    // Same header, and an owned copy of the payload's length bytes.
    UdtPacket Clone() const;

    // Frees an owned payload first; the length stays as it was.
    void SetPayload(char* payload, bool owns);
    // Copies the bytes into an array the packet owns, reusing the one it
    // holds when that is large enough; the length becomes length.
    void CopyPayload(const char* data, std::int32_t length);
    char* GetPayload() const { return payload_; }
    bool OwnsPayload() const { return ownsPayload_; }

    // Payload bytes; -1 after a failed receive.
    std::int32_t GetLength() const { return length_; }
    void SetLength(std::int32_t length) { length_ = length; }

    std::uint32_t* GetHeader() { return header_; }
    const std::uint32_t* GetHeader() const { return header_; }
    // Entry 0 is this packet's header, entry 1 the payload (length 0 while
    // the length is negative). Refreshed on every call.
    iovec* GetVector();

    std::int32_t GetSequenceNumber() const { return static_cast<std::int32_t>(header_[0]); }
    void SetSequenceNumber(std::int32_t value) { header_[0] = static_cast<std::uint32_t>(value); }
    std::uint32_t GetMessageWord() const { return header_[1]; }
    void SetMessageWord(std::uint32_t value) { header_[1] = value; }
    std::uint32_t GetTimestamp() const { return header_[2]; }
    void SetTimestamp(std::uint32_t value) { header_[2] = value; }
    std::int32_t GetDestinationId() const { return static_cast<std::int32_t>(header_[3]); }
    void SetDestinationId(std::int32_t value) { header_[3] = static_cast<std::uint32_t>(value); }

    bool IsControl() const { return (header_[0] & 0x80000000u) != 0; }
    UdtPacketType GetType() const { return static_cast<UdtPacketType>((header_[0] >> 16) & 0x7FFFu); }
    std::int32_t GetExtendedType() const { return static_cast<std::int32_t>(header_[0] & 0xFFFFu); }
    std::int32_t GetAckSequenceNumber() const { return static_cast<std::int32_t>(header_[1]); }
    // Bits 31-30 of the message word: 2 first, 1 last, 3 solo, 0 middle.
    std::int32_t GetMessageBoundary() const { return static_cast<std::int32_t>(header_[1] >> 30); }
    bool GetInOrderFlag() const { return (header_[1] & 0x20000000u) != 0; }
    std::int32_t GetMessageNumber() const { return static_cast<std::int32_t>(header_[1] & 0x1FFFFFFFu); }

    // Whole 32-bit words of control information, and one of them (0 outside
    // the payload). Safe on any payload alignment.
    std::int32_t GetControlWordCount() const { return length_ > 0 ? length_ / 4 : 0; }
    std::uint32_t GetControlWord(std::int32_t index) const;

    // Builds a control packet in place. The additional information goes
    // into word 1 where the type has one (Ack: only when given; UserDefined:
    // it is the extended type); types without content carry one zero word of
    // the packet's own. The payload is never taken over: the caller keeps it
    // alive until the packet is sent.
    void Pack(UdtPacketType type, const std::int32_t* additionalInfo = nullptr, void* payload = nullptr,
              std::int32_t size = 0);

    // Header words, and a control packet's whole payload words, between host
    // and network byte order. A data payload is never converted.
    void ToNetworkOrder();
    void ToHostOrder();

private:
    void FreePayload();
    void ConvertControlWords();

    std::uint32_t header_[4];
    iovec vector_[2];
    char* payload_;
    std::int32_t length_;
    bool ownsPayload_;
    std::int32_t ownedCapacity_; // bytes of an array that CopyPayload allocated, else 0
    std::uint32_t zeroWord_; // the content of packets that carry nothing; per packet, so it can be converted in place
};

} // namespace Udt
