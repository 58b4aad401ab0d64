#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <string>

namespace Pal {

// A 16-byte identifier. Bytes 0-3, 4-5 and 6-7 hold the first three groups
// of the text form least significant byte first; bytes 8-15 hold the rest in
// text order. The same 16 bytes go on the wire wherever a GUID is sent raw.
class Guid {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    // The empty (all-zero) GUID.
    constexpr Guid() : bytes_{} {}

    static const Guid Empty;

    // A new random (version 4) GUID from the kernel's generator.
    static Guid NewGuid();
    static Guid FromBytes(const Bytes& bytes);
    const Bytes& ToBytes() const { return bytes_; }

    bool IsEmpty() const;

    // Accepts 8-4-4-4-12 hex digits of either case, optionally enclosed in
    // one pair of braces.
    static bool IsValid(const std::string& text);
    static Guid Parse(const std::string& text);
    // Leaves result untouched when the text is not valid.
    static bool TryParse(const std::string& text, Guid* result);

    // 36 characters, lower case, no braces.
    std::string ToString() const;

    // Converts to and from the layout with the first three groups most
    // significant byte first (older peers use it). Its own inverse.
    static Guid SwapByteOrder(const Guid& value);

    friend bool operator==(const Guid& left, const Guid& right) { return left.bytes_ == right.bytes_; }
    friend bool operator!=(const Guid& left, const Guid& right) { return !(left == right); }
    // Orders by the four 32-bit words (each read least significant byte
    // first), word 0 first.
    friend bool operator<(const Guid& left, const Guid& right);

private:
    std::uint32_t Word(int index) const;

    Bytes bytes_;
};

inline const Guid Guid::Empty{};

inline std::ostream& operator<<(std::ostream& stream, const Guid& guid)
{
    return stream << guid.ToString();
}

} // namespace Pal
