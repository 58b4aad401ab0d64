#pragma once

#include <string>

namespace Veltrane::Core::Server {

// A listing's entry that the server leaves out because it cannot give it
// back (its name is refused, or its details cannot be read), so that the
// rest is still listed: traced at level 2 as "Unable to add to list: " and
// the entry's path in double quotes, '&' written before each '"' and '&'
// (bytes that are no text as "\xHH").
void TraceUnlistedEntry(const std::string& path);

} // namespace Veltrane::Core::Server
