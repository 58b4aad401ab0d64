/*
 * Walks one folder's entries through a callback; the first form drops the error that the second
 * returns.
 */
#include "pal/io/directory_entries.h"

#include <boost/filesystem/directory.hpp>
#include <boost/system/error_code.hpp>

namespace fs = boost::filesystem;

namespace Pal::IO::Detail {

void ForEachDirectoryEntry(const fs::path& folder, const std::function<void(const fs::path&)>& visit)
{
    ForEachDirectoryEntryChecked(folder, visit);
}

boost::system::error_code ForEachDirectoryEntryChecked(const fs::path& folder,
                                                       const std::function<void(const fs::path&)>& visit)
{
    boost::system::error_code error;
    fs::directory_iterator entry(folder, error);
    // The error is tested first, since a failed open or step must end the loop before another
    // visit.
    for (; !error && entry != fs::directory_iterator(); entry.increment(error))
        visit(entry->path());
    return error;
}

} // namespace Pal::IO::Detail
