#pragma once

#include <ostream>
#include <string>

namespace Veltrane::Applications::DornavellCopy {

// Writes the text and a line feed in one piece, then flushes, so that a
// trace line written by another thread never lands inside it.
void WriteLine(std::ostream& stream, const std::string& text);

} // namespace Veltrane::Applications::DornavellCopy
