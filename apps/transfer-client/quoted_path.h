#pragma once

#include <string>

namespace Veltrane::Applications::DornavellCopy {

// The path in double quotes, with '&' written before every '"' and '&' in
// it, as result lines and errors show paths.
std::string QuotePath(const std::string& path);

} // namespace Veltrane::Applications::DornavellCopy
