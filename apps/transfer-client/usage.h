#pragma once

#include <ostream>
#include <string>

namespace Veltrane::Applications::DornavellCopy {

// The transfer client's usage text, every line ending in a line feed.
const std::string& UsageText();

// Writes the usage text, by default on standard output.
void DisplayUsage(std::ostream& output);
void DisplayUsage();

} // namespace Veltrane::Applications::DornavellCopy
