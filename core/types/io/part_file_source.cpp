/*
 * Writes a source's size and time as one short text and reads it back strictly, so that each
 * accepted text is exactly what Encode would write for the same numbers.
 */
#include "core/types/io/part_file_source.h"

#include <charconv>
#include <string>
#include <string_view>

namespace Veltrane::Core::Types::IO {

namespace {

const char* const Version = "1";

// One decimal number, the whole text, as Encode writes it: an optional
// minus sign when allowed, no leading zero, no "-0".
bool ParseNumber(std::string_view text, bool negativeAllowed, std::int64_t* value)
{
    if (text.empty() || text.front() == '+' || (!negativeAllowed && text.front() == '-'))
        return false;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, *value);
    // from_chars must reach the end, which refuses "6 7", and writing the number again must give
    // the same text, which refuses "007" and "-0".
    return result.ec == std::errc() && result.ptr == end && std::to_string(*value) == text;
}

} // namespace

const std::string& PartFileSource::AttributeName()
{
    static const std::string name = "user.veltrane.source";
    return name;
}

std::string PartFileSource::Encode() const
{
    // Size 1500 and 60 seconds before 1970 give "1 1500 -60".
    return std::string(Version) + " " + std::to_string(size) + " " + std::to_string(lastWriteSeconds);
}

boost::optional<PartFileSource> PartFileSource::Decode(const std::string& text)
{
    const std::string_view whole(text);
    const std::size_t first = whole.find(' ');
    if (first == std::string_view::npos || whole.substr(0, first) != Version)
        return boost::none;
    const std::size_t second = whole.find(' ', first + 1);
    if (second == std::string_view::npos)
        return boost::none;
    // Filled field by field but returned only when both numbers parse. A further space stays in
    // the last field and fails there.
    PartFileSource source;
    if (!ParseNumber(whole.substr(first + 1, second - first - 1), false, &source.size) ||
        !ParseNumber(whole.substr(second + 1), true, &source.lastWriteSeconds))
        return boost::none;
    return source;
}

} // namespace Veltrane::Core::Types::IO
