/*
 * Quotes a path for display; with '&' as the escape character, backslashes in it stay single.
 */
#include "apps/transfer-client/quoted_path.h"

#include <iomanip>
#include <sstream>

namespace Veltrane::Applications::DornavellCopy {

std::string QuotePath(const std::string& path)
{
    std::ostringstream text;
    text << std::quoted(path, '"', '&');
    return text.str();
}

} // namespace Veltrane::Applications::DornavellCopy
