#include "core/common/rpc/secret_masking.h"

#include <array>
#include <cstring>

namespace Veltrane::Core::Common::Rpc {

namespace {

constexpr std::array<const char*, 4> SecretAttributes = {"cleartextPassword", "passwordHash", "connectionID",
                                                         "connectionCookie"};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The end of the value that starts at `position` (just after "="), or npos
// when no value follows.
std::size_t ValueEnd(const std::string& text, std::size_t position)
{
    if (position >= text.size())
        return std::string::npos;
    const char quote = text[position];
    if (quote == '"' || quote == '\'') {
        const std::size_t close = text.find(quote, position + 1);
        return close == std::string::npos ? text.size() : close + 1;
    }
    std::size_t end = position;
    while (end < text.size() && !IsBlank(text[end]) && text[end] != '>' && text[end] != '/')
        ++end;
    return end;
}

// Masks the value of the attribute whose name ends at `nameEnd`; returns
// where scanning goes on.
std::size_t MaskValue(std::string& text, std::size_t nameEnd)
{
    std::size_t position = nameEnd;
    while (position < text.size() && IsBlank(text[position]))
        ++position;
    if (position >= text.size() || text[position] != '=')
        return nameEnd;
    ++position;
    while (position < text.size() && IsBlank(text[position]))
        ++position;
    const std::size_t end = ValueEnd(text, position);
    if (end == std::string::npos || end == position)
        return position;
    const bool quoted = text[position] == '"' || text[position] == '\'';
    const std::string mask = quoted ? std::string(1, text[position]) + "***" + text[position] : std::string("***");
    text.replace(position, end - position, mask);
    return position + mask.size();
}

} // namespace

std::string MaskSecrets(const std::string& xml)
{
    std::string text = xml;
    for (const char* name : SecretAttributes) {
        const std::size_t length = std::strlen(name);
        std::size_t position = 0;
        while ((position = text.find(name, position)) != std::string::npos)
            position = MaskValue(text, position + length);
    }
    return text;
}

} // namespace Veltrane::Core::Common::Rpc
