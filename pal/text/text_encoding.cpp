/*
 * Converts between raw bytes and Base64, percent-encoded, hexadecimal and packed decimal text. The
 * public overloads for C strings, counted buffers and std::string settle null pointers and
 * lengths, then pass a pointer and a size to one internal worker per URL direction and for hex
 * output. URL and hex decoding share one digit lookup but treat a bad digit differently: the first
 * counts it as zero, the second gives up. Malformed Base64 lengths, truncated percent escapes and
 * null URL inputs are reported by throwing.
 */
#include "pal/text/text_encoding.h"

#include "pal/diagnostics/exception.h"
#include "pal/text/peer_text.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace Pal::Encoding {

namespace {

const char base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char upperHexDigits[] = "0123456789ABCDEF";

// Value 0 for every byte outside the alphabet, padding included.
const std::array<unsigned char, 256>& Base64DecodingTable()
{
    // Built from the alphabet on first use, so encoder and decoder cannot disagree; initialization
    // of a local static is thread-safe.
    static const std::array<unsigned char, 256> table = [] {
        std::array<unsigned char, 256> values{};
        for (unsigned char i = 0; i < 64; ++i)
            values[static_cast<unsigned char>(base64Alphabet[i])] = i;
        return values;
    }();
    return table;
}

bool IsUnreserved(unsigned char c)
{
    // The ranges are spelled out because isalnum depends on the locale and could let bytes above
    // 0x7F through unescaped.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == '~';
}

std::string UrlEncodeBytes(const char* data, std::size_t length)
{
    std::string encoded;
    encoded.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        if (IsUnreserved(c)) {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += upperHexDigits[c >> 4];
            encoded += upperHexDigits[c & 0x0F];
        }
    }
    return encoded;
}

[[noreturn]] void ThrowNullPointerPassedTo(const char* function)
{
    auto message = MessageStream();
    message << "Null pointer passed to " << function << ".";
    ThrowRuntimeException(message);
}

std::string UrlDecodeBytes(const char* data, std::size_t length)
{
    std::string decoded;
    decoded.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        const char c = data[i];
        if (c == '+') {
            decoded += ' ';
        } else if (c == '%') {
            // i is below length, so the subtraction cannot wrap. "%4" at the end leaves one byte
            // and fails, while "%41" leaves two and gives "A".
            if (length - i - 1 < 2) {
                auto message = MessageStream();
                // The buffer need not be terminated, so strnlen keeps the read within length; the
                // quoted text ends at the first NUL, if there is one.
                message << "Invalid URL encoding '" << PeerText::Cut(std::string(data, strnlen(data, length))) << "'";
                ThrowRuntimeException(message);
            }
            const int high = HexDigitValue(data[i + 1]);
            const int low = HexDigitValue(data[i + 2]);
            // The -1 of a non-digit is replaced before the shift, as it would otherwise set all
            // the bits: "%G1" gives byte 0x01.
            decoded += static_cast<char>(((high < 0 ? 0 : high) << 4) | (low < 0 ? 0 : low));
            i += 2;
        } else {
            decoded += c;
        }
    }
    return decoded;
}

std::size_t BoundedLength(int length)
{
    // A negative length must not reach the conversion, where it would become a huge size.
    return length > 0 ? static_cast<std::size_t>(length) : 0;
}

std::string HexEncodeBytes(const unsigned char* data, std::size_t length)
{
    std::string text;
    text.reserve(length * 2);
    for (std::size_t i = 0; i < length; ++i) {
        text += upperHexDigits[data[i] >> 4];
        text += upperHexDigits[data[i] & 0x0F];
    }
    return text;
}

} // namespace

std::string Base64Encode(const std::string& bytes)
{
    std::string text;
    // Each started group of three bytes makes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const auto b0 = static_cast<unsigned char>(bytes[i]);
        // Bytes missing from the last group count as zero here; the characters they produce are
        // overwritten with padding after the loop.
        const auto b1 = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
        const auto b2 = i + 2 < bytes.size() ? static_cast<unsigned char>(bytes[i + 2]) : 0;
        text += base64Alphabet[b0 >> 2];
        text += base64Alphabet[((b0 & 0x03) << 4) | (b1 >> 4)];
        text += base64Alphabet[((b1 & 0x0F) << 2) | (b2 >> 6)];
        text += base64Alphabet[b2 & 0x3F];
    }
    const std::size_t remainder = bytes.size() % 3;
    // One leftover byte fills only two characters: "M" (0x4D) is first written as "TQAA" and
    // becomes "TQ==". Two leftover bytes fill three, so "Ma" becomes "TWE=".
    if (remainder == 1)
        text.replace(text.size() - 2, 2, "==");
    else if (remainder == 2)
        text.back() = '=';
    return text;
}

std::vector<unsigned char> Base64Decode(const std::string& text)
{
    std::vector<unsigned char> bytes;
    if (text.empty())
        return bytes;
    if (text.size() % 4 != 0) {
        auto message = MessageStream();
        message << "Invalid base64 encoded data";
        ThrowRuntimeException(message);
    }
    // "TQ==" starts at 3 bytes and loses one for each padding character, leaving 1. The text has
    // at least four characters here, so looking at the last two stays in bounds.
    std::size_t outputLength = text.size() / 4 * 3;
    if (text[text.size() - 1] == '=')
        --outputLength;
    if (text[text.size() - 2] == '=')
        --outputLength;
    bytes.reserve(outputLength);

    const auto& table = Base64DecodingTable();
    for (std::size_t i = 0; i < text.size(); i += 4) {
        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 4; ++j)
            group = (group << 6) | table[static_cast<unsigned char>(text[i + j])];
        // Four 6-bit values make 24 bits, taken out from the highest byte down. The size test
        // stops the last group early, so the zero bits that padding contributed yield no bytes.
        for (int shift = 16; shift >= 0 && bytes.size() < outputLength; shift -= 8)
            bytes.push_back(static_cast<unsigned char>((group >> shift) & 0xFF));
    }
    return bytes;
}

std::string Base64DecodeToString(const std::string& text)
{
    const std::vector<unsigned char> bytes = Base64Decode(text);
    return std::string(bytes.begin(), bytes.end());
}

std::string UrlEncode(const char* text)
{
    if (text == nullptr)
        ThrowNullPointerPassedTo("UrlEncode");
    return UrlEncodeBytes(text, std::strlen(text));
}

std::string UrlEncode(const char* data, int length)
{
    // The length is tested before the pointer, so a null pointer with length 0 gives the empty
    // text and only a null pointer with a positive length throws.
    if (length <= 0)
        return std::string();
    if (data == nullptr)
        ThrowNullPointerPassedTo("UrlEncode");
    return UrlEncodeBytes(data, BoundedLength(length));
}

std::string UrlEncode(const std::string& text)
{
    return UrlEncodeBytes(text.data(), text.size());
}

std::string UrlEncodeCString(const std::string& text)
{
    // c_str() selects the pointer overload, which measures with strlen; passing the string itself
    // would encode embedded NUL bytes as %00.
    return UrlEncode(text.c_str());
}

std::string UrlDecode(const char* text)
{
    if (text == nullptr)
        ThrowNullPointerPassedTo("UrlDecode");
    return UrlDecodeBytes(text, std::strlen(text));
}

std::string UrlDecode(const char* data, int length)
{
    if (length <= 0)
        return std::string();
    if (data == nullptr)
        ThrowNullPointerPassedTo("UrlDecode");
    return UrlDecodeBytes(data, BoundedLength(length));
}

std::string UrlDecode(const std::string& text)
{
    return UrlDecodeBytes(text.data(), text.size());
}

std::string HexEncode(const unsigned char* data, int length)
{
    // Unlike the URL functions, a null pointer gives the empty text here whatever the length.
    if (data == nullptr)
        return std::string();
    return HexEncodeBytes(data, BoundedLength(length));
}

std::string HexEncode(const std::vector<unsigned char>& bytes)
{
    return HexEncodeBytes(bytes.data(), bytes.size());
}

bool HexDecode(const std::string& text, std::vector<unsigned char>& bytes)
{
    // Cleared before the length check, so earlier content is gone even when the call fails. The
    // text must not be stored in the output vector.
    bytes.clear();
    if (text.size() % 2 != 0)
        return false;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = HexDigitValue(text[i]);
        const int low = HexDigitValue(text[i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes.push_back(static_cast<unsigned char>((high << 4) | low));
    }
    return true;
}

int HexDigitValue(char digit)
{
    if (digit >= '0' && digit <= '9')
        return digit - '0';
    if (digit >= 'a' && digit <= 'f')
        return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F')
        return digit - 'A' + 10;
    // Callers must test for -1 before combining digits; 0 is a valid digit value and cannot signal
    // failure.
    return -1;
}

// Meant for 0 to 99: 42 gives 4 in the high nibble and 2 in the low one, 0x42. From 100 on the
// tens no longer fit one decimal digit.
unsigned char ToBcd(unsigned char value)
{
    return static_cast<unsigned char>(((value / 10) << 4) | (value % 10));
}

unsigned char FromBcd(unsigned char packed)
{
    // Nibbles above 9 are not rejected but weighed like digits: 0x1F gives 10 + 15 = 25, and 0xFF
    // gives 165, which is capped.
    const int value = (packed >> 4) * 10 + (packed & 0x0F);
    return static_cast<unsigned char>(value > 99 ? 99 : value);
}

} // namespace Pal::Encoding
