#pragma once

#include <boost/filesystem/path.hpp>
#include <boost/system/error_code.hpp>

#include <functional>

namespace Pal::IO::Detail {

// Calls visit with each entry of the folder (the folder joined with the
// entry's name), in the order the system gives them, without "." and "..".
// A folder that cannot be opened gives nothing; an error while reading ends
// the walk quietly. Every name is passed on, also one that is not valid
// UTF-8: the callers' name checks refuse it aloud.
void ForEachDirectoryEntry(const boost::filesystem::path& folder,
                           const std::function<void(const boost::filesystem::path&)>& visit);
// The same, answering why the folder could not be opened or read to its
// end (no error when it was).
boost::system::error_code
ForEachDirectoryEntryChecked(const boost::filesystem::path& folder,
                             const std::function<void(const boost::filesystem::path&)>& visit);

} // namespace Pal::IO::Detail
