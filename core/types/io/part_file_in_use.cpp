/*
 * Writes and recognizes one refusal text, both from the same InUse constant so that they cannot
 * drift apart.
 */
#include "core/types/io/part_file_in_use.h"

#include "pal/text/peer_text.h"
#include "pal/text/string_utils.h"

#include <iomanip>

namespace Veltrane::Core::Types::IO {

namespace {

const char* const InUse = " is being received by another transfer";

} // namespace

void ThrowPartFileInUse(const std::string& shownPath)
{
    auto m = Pal::MessageStream();
    // Quotes and ampersands inside the path get an ampersand in front.
    m << std::quoted(Pal::PeerText::ForTrace(shownPath), '"', '&') << InUse;
    throw PartFileInUseException(m.str());
}

bool IsPartFileInUseText(const std::string& text)
{
    const std::string suffix = std::string("\"") + InUse;
    // The size test keeps one quote from serving as both the opening and the closing one.
    return text.size() > suffix.size() && text.front() == '"' && Pal::StringUtils::EndsWith(text, suffix);
}

} // namespace Veltrane::Core::Types::IO
