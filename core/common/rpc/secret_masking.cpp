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

// One left-to-right pass for one attribute name, copying into a new text:
// replacing in place would move the rest of the text at every value.
std::string MaskAttribute(const std::string& text, const char* name)
{
    const std::size_t length = std::strlen(name);
    std::string masked;
    masked.reserve(text.size());
    std::size_t copied = 0; // text before this is in masked
    std::size_t position = 0;
    while ((position = text.find(name, position)) != std::string::npos) {
        position += length;
        while (position < text.size() && IsBlank(text[position]))
            ++position;
        if (position >= text.size() || text[position] != '=')
            continue;
        ++position;
        while (position < text.size() && IsBlank(text[position]))
            ++position;
        const std::size_t end = ValueEnd(text, position);
        if (end == std::string::npos || end == position)
            continue;
        masked.append(text, copied, position - copied);
        const char quote = text[position];
        if (quote == '"' || quote == '\'')
            masked.append(1, quote).append("***").append(1, quote);
        else
            masked.append("***");
        copied = end;
        position = end;
    }
    masked.append(text, copied, std::string::npos);
    return masked;
}

} // namespace

// One pass per name, in this order: where one secret's value holds another
// secret's name, the text comes out as it always has.
std::string MaskSecrets(const std::string& xml)
{
    std::string text = xml;
    for (const char* name : SecretAttributes)
        text = MaskAttribute(text, name);
    return text;
}

} // namespace Veltrane::Core::Common::Rpc
