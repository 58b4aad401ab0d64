/*
 * Converts 16-byte identifiers between raw bytes and text, makes random ones and orders them. The
 * first three groups are stored least significant byte first, so both Parse and ToString pass
 * through SwapFirstGroups, while bytes 8-15 keep text order. Parse and TryParse leave every layout
 * check to IsValid, and ordering is built on Word.
 */
#include "pal/system/guid.h"

#include "pal/diagnostics/exception.h"
#include "pal/system/random.h"
#include "pal/text/text_encoding.h"

#include <algorithm>

namespace Pal {

namespace {

// Converts between text order and the stored order of the first three groups.
void SwapFirstGroups(Guid::Bytes& bytes)
{
    // Text 00112233-4455-6677 is stored as 33 22 11 00 55 44 77 66; a second call restores it.
    std::reverse(bytes.begin(), bytes.begin() + 4);
    std::swap(bytes[4], bytes[5]);
    std::swap(bytes[6], bytes[7]);
}

} // namespace

// The version goes into byte 7, not 6: group 3 is stored low byte first, so ToString prints byte 7
// ahead of byte 6. Six bits are fixed, which leaves 122 random.
Guid Guid::NewGuid()
{
    Guid guid;
    Random::FillSecureBytes(guid.bytes_.data(), guid.bytes_.size());
    // Version 4 in the first digit of group 3, variant 10xx in group 4, so
    // the text form reads as an RFC 4122 random UUID.
    guid.bytes_[7] = static_cast<std::uint8_t>((guid.bytes_[7] & 0x0F) | 0x40);
    guid.bytes_[8] = static_cast<std::uint8_t>((guid.bytes_[8] & 0x3F) | 0x80);
    return guid;
}

Guid Guid::FromBytes(const Bytes& bytes)
{
    Guid guid;
    guid.bytes_ = bytes;
    return guid;
}

bool Guid::IsEmpty() const
{
    return *this == Empty;
}

bool Guid::IsValid(const std::string& text)
{
    if (text.empty())
        return false;
    const bool braced = text.front() == '{';
    const std::size_t digitsStart = braced ? 1 : 0;
    // 32 digits and 4 hyphens make 36 characters, or 38 with braces. Checking the length first
    // keeps the indexing below in range.
    if (text.size() != digitsStart + 36 + (braced ? 1 : 0))
        return false;
    if (braced && text.back() != '}')
        return false;
    for (std::size_t i = 0; i < 36; ++i) {
        const char c = text[digitsStart + i];
        const bool hyphenPlace = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphenPlace ? c != '-' : Encoding::HexDigitValue(c) < 0)
            return false;
    }
    return true;
}

Guid Guid::Parse(const std::string& text)
{
    if (!IsValid(text))
        Pal::ThrowRuntimeException("Not a valid GUID string.");
    // IsValid has checked the layout: exactly 32 hex digits between the
    // hyphens and braces.
    Guid guid;
    std::size_t count = 0;
    // Holds the first digit of a pair, -1 while none waits: 'a' then '7' stores (10 << 4) | 7 =
    // 0xa7.
    int high = -1;
    for (const char c : text) {
        if (c == '-' || c == '{' || c == '}')
            continue;
        const int value = Encoding::HexDigitValue(c);
        if (high < 0) {
            high = value;
            continue;
        }
        guid.bytes_[count++] = static_cast<std::uint8_t>((high << 4) | value);
        high = -1;
    }
    SwapFirstGroups(guid.bytes_);
    return guid;
}

bool Guid::TryParse(const std::string& text, Guid* result)
{
    if (!IsValid(text))
        return false;
    if (result != nullptr)
        *result = Parse(text);
    return true;
}

std::string Guid::ToString() const
{
    static const char digits[] = "0123456789abcdef";
    Bytes textOrder = bytes_;
    SwapFirstGroups(textOrder);
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < textOrder.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += digits[textOrder[i] >> 4];
        text += digits[textOrder[i] & 0x0F];
    }
    return text;
}

Guid Guid::SwapByteOrder(const Guid& value)
{
    Guid swapped = value;
    SwapFirstGroups(swapped.bytes_);
    return swapped;
}

// Takes index 0 to 3. Shifts make the result independent of the host's byte order: 01 02 03 04
// gives 0x04030201.
std::uint32_t Guid::Word(int index) const
{
    const std::uint8_t* b = bytes_.data() + index * 4;
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

// Word 1 carries group 3 above group 2, so this order differs from sorting the text forms.
bool operator<(const Guid& left, const Guid& right)
{
    for (int i = 0; i < 4; ++i) {
        if (left.Word(i) != right.Word(i))
            return left.Word(i) < right.Word(i);
    }
    return false;
}

} // namespace Pal
