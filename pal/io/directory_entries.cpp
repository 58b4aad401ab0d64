#include "pal/io/directory_entries.h"

#include "pal/diagnostics/trace.h"

#include <boost/filesystem/directory.hpp>
#include <boost/system/error_code.hpp>

#include <utf8.h>

#include <sstream>

namespace fs = boost::filesystem;

namespace Pal::IO::Detail {

void ForEachDirectoryEntry(const fs::path& folder, const std::function<void(const fs::path&)>& visit)
{
    boost::system::error_code error;
    fs::directory_iterator entry(folder, error);
    for (; !error && entry != fs::directory_iterator(); entry.increment(error)) {
        const fs::path& path = entry->path();
        if (!utf8::is_valid(path.native().begin(), path.native().end())) {
            if (Pal::Diagnostics::IsTraceEnabled(2)) {
                std::ostringstream text;
                text << "Skipping a name that is not valid UTF-8: " << path;
                Pal::Diagnostics::Trace(2, text.str());
            }
            continue;
        }
        visit(path);
    }
}

} // namespace Pal::IO::Detail
