/*
 * Builds, moves and byte-swaps one datagram whose payload is borrowed, owned or the packet's own
 * zero word. FreePayload resets the pointer, the ownership flag and the capacity together, and
 * Pack and CopyPayload replace a payload through SetPayload, which calls it. The order conversions
 * work in place, so each must run once per direction.
 */
#include "udt/packet.h"

#include <arpa/inet.h>

#include <algorithm>
#include <iterator>
#include <utility>
#include <cstring>

namespace Udt {

UdtPacket::UdtPacket()
    : header_{0, 0, 0, 0}
    , vector_{}
    , payload_(nullptr)
    , length_(0)
    , ownsPayload_(false)
    , ownedCapacity_(0)
    , zeroWord_(0)
{
}

UdtPacket::~UdtPacket()
{
    FreePayload();
}

// Starting from the empty state gives the assignment a null payload, so it has nothing to free.
UdtPacket::UdtPacket(UdtPacket&& other) noexcept
    : UdtPacket()
{
    *this = std::move(other);
}

UdtPacket& UdtPacket::operator=(UdtPacket&& other) noexcept
{
    if (this == &other)
        return *this;
    FreePayload();
    std::copy(std::begin(other.header_), std::end(other.header_), std::begin(header_));
    zeroWord_ = other.zeroWord_;
    // A payload that is the source's own zero word must become this packet's zero word; the plain
    // pointer would dangle once the source is gone.
    payload_ = other.payload_ == reinterpret_cast<char*>(&other.zeroWord_) ? reinterpret_cast<char*>(&zeroWord_)
                                                                             : other.payload_;
    length_ = other.length_;
    ownsPayload_ = other.ownsPayload_;
    ownedCapacity_ = other.ownedCapacity_;
    other.payload_ = nullptr;
    other.length_ = 0;
    other.ownsPayload_ = false;
    other.ownedCapacity_ = 0;
    return *this;
}

UdtPacket UdtPacket::Clone() const
{
    UdtPacket copy;
    std::copy(std::begin(header_), std::end(header_), std::begin(copy.header_));
    copy.CopyPayload(payload_, length_);
    return copy;
}

void UdtPacket::SetPayload(char* payload, bool owns)
{
    // Setting the same pointer again changes only who owns it and keeps the recorded capacity.
    if (payload != payload_)
        FreePayload();
    payload_ = payload;
    ownsPayload_ = owns;
}

void UdtPacket::CopyPayload(const char* data, std::int32_t length)
{
    const std::int32_t bytes = std::max<std::int32_t>(length, 0);
    // An array of 1500 bytes is reused for 100. One handed over through SetPayload has capacity 0,
    // so a copy that is not empty replaces it. The source bytes must not lie in the packet's own
    // array, which is freed before the copy.
    if (!ownsPayload_ || ownedCapacity_ < bytes) {
        SetPayload(new char[bytes > 0 ? bytes : 1], true);
        // Set after SetPayload, which resets the capacity to 0 when it frees the old payload.
        ownedCapacity_ = bytes;
    }
    if (bytes > 0)
        std::memcpy(payload_, data, static_cast<std::size_t>(bytes));
    length_ = length;
}

iovec* UdtPacket::GetVector()
{
    vector_[0].iov_base = header_;
    vector_[0].iov_len = HeaderSize;
    vector_[1].iov_base = payload_;
    // A length of -1 converted directly to size_t would become a huge buffer size.
    vector_[1].iov_len = length_ > 0 ? static_cast<std::size_t>(length_) : 0;
    return vector_;
}

std::uint32_t UdtPacket::GetControlWord(std::int32_t index) const
{
    if (index < 0 || index >= GetControlWordCount())
        return 0;
    std::uint32_t word = 0;
    std::memcpy(&word, payload_ + static_cast<std::size_t>(index) * 4, 4);
    return word;
}

void UdtPacket::Pack(UdtPacketType type, const std::int32_t* additionalInfo, void* payload, std::int32_t size)
{
    const auto typeBits = static_cast<std::uint32_t>(type) & 0x7FFFu;
    // Bit 31 marks a control packet and the type sits below it: AckOfAck, 6, gives 0x80060000.
    header_[0] = 0x80000000u | (typeBits << 16);
    const auto information = additionalInfo != nullptr ? static_cast<std::uint32_t>(*additionalInfo) : 0u;
    const auto useZeroWord = [this] {
        zeroWord_ = 0;
        SetPayload(reinterpret_cast<char*>(&zeroWord_), false);
        length_ = 4;
    };
    const auto usePayload = [&] {
        SetPayload(static_cast<char*>(payload), false);
        length_ = size;
    };

    switch (type) {
    case UdtPacketType::Handshake:
    case UdtPacketType::LossReport:
        header_[1] = 0;
        usePayload();
        break;
    case UdtPacketType::KeepAlive:
    case UdtPacketType::CongestionWarning:
    case UdtPacketType::Shutdown:
        header_[1] = 0;
        useZeroWord();
        break;
    case UdtPacketType::Ack:
        header_[1] = information; // a light ACK is packed without one and carries 0
        usePayload();
        break;
    case UdtPacketType::AckOfAck:
    case UdtPacketType::PeerError:
        header_[1] = information;
        useZeroWord();
        break;
    case UdtPacketType::MessageDropRequest:
        header_[1] = information;
        usePayload();
        break;
    case UdtPacketType::UserDefined:
        // The extended type fills the low 16 bits: 5 gives 0xFFFF0005.
        header_[0] |= information & 0xFFFFu;
        header_[1] = 0;
        if (payload != nullptr)
            usePayload();
        else
            useZeroWord();
        break;
    default:
        break;
    }
}

void UdtPacket::ToNetworkOrder()
{
    // Must precede the header swap, as IsControl reads bit 31 in host order. On a little-endian
    // machine 0x80020000 becomes 0x00000280, which no longer looks like control.
    if (IsControl())
        ConvertControlWords();
    for (auto& word : header_)
        word = htonl(word);
}

void UdtPacket::ToHostOrder()
{
    // The mirror image: the header has to be readable before IsControl and the payload words.
    for (auto& word : header_)
        word = ntohl(word);
    if (IsControl())
        ConvertControlWords();
}

void UdtPacket::FreePayload()
{
    if (ownsPayload_)
        delete[] payload_;
    payload_ = nullptr;
    ownsPayload_ = false;
    ownedCapacity_ = 0;
}

void UdtPacket::ConvertControlWords()
{
    // Byte order swaps are their own inverse; memcpy keeps unaligned payloads safe.
    for (std::int32_t i = 0; i < GetControlWordCount(); ++i) {
        std::uint32_t word = 0;
        // A length of 10 gives two words; the last two bytes stay unconverted.
        char* at = payload_ + static_cast<std::size_t>(i) * 4;
        std::memcpy(&word, at, 4);
        word = htonl(word);
        std::memcpy(at, &word, 4);
    }
}

} // namespace Udt
