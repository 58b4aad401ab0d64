/*
 * Writes the warning for an entry dropped from a listing.
 */
#include "core/server/unlisted_entry.h"

#include "core/types/io/storable_name.h"
#include "pal/diagnostics/trace.h"

#include <iomanip>
#include <sstream>

namespace Veltrane::Core::Server {

void TraceUnlistedEntry(const std::string& path)
{
    // Spares building the text when warnings are not traced.
    if (!Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Warning))
        return;
    std::ostringstream text;
    // With '&' as the escape character, a"b&c is written as "a&"b&&c".
    text << "Unable to add to list: " << std::quoted(Types::IO::ShownPath(path), '"', '&');
    Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Warning, text.str());
}

} // namespace Veltrane::Core::Server
