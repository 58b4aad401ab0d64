/*
 * Shortens text to 256 quoted bytes and spells control bytes as visible escapes; both escaping
 * functions run one loop, whose flag decides whether backslashes are doubled too.
 */
#include "pal/text/peer_text.h"

#include <algorithm>

namespace Pal::PeerText {

namespace {

bool IsControlByte(char c)
{
    // Plain char may be signed: without the cast, bytes from 0x80 up would be negative and pass as
    // below 0x20.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

bool IsUtf8Continuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

std::string Escaped(const std::string& text, bool backslash)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        if (IsControlByte(c)) {
            const auto byte = static_cast<unsigned char>(c);
            escaped += "\\x";
            escaped += digits[byte >> 4];
            escaped += digits[byte & 0x0F];
        } else if (backslash && c == '\\') {
            escaped += "\\\\";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

} // namespace

std::string Cut(const std::string& text)
{
    if (text.size() <= MostQuotedBytes)
        return text;
    // A UTF-8 character is at most four bytes: at most three steps back.
    std::size_t end = MostQuotedBytes;
    // text[end] is the first byte left out. While it is a continuation byte, its character began
    // earlier: a lead byte at 255 moves the cut from 256 to 255.
    for (int step = 0; step < 3 && IsUtf8Continuation(text[end]); ++step)
        --end;
    return text.substr(0, end) + "... (cut from " + std::to_string(text.size()) + " bytes)";
}

std::string Escape(const std::string& text)
{
    return Escaped(text, true);
}

std::string EscapeControlBytes(const std::string& text)
{
    return Escaped(text, false);
}

std::string ForTrace(const std::string& text)
{
    // Cutting first keeps an escape from being split; the result may exceed 256 bytes, as one
    // control byte becomes four.
    return Escape(Cut(text));
}

bool HasControlBytes(const std::string& text)
{
    return std::any_of(text.begin(), text.end(), IsControlByte);
}

} // namespace Pal::PeerText
