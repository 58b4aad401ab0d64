#pragma once

#include "pal/system/guid.h"

#include <boost/filesystem/path.hpp>

#include <string>

// A GUID per application that stays the same across runs: the text of the
// GUID, and nothing else, in the file "<applicationName>.applicationID" in
// the given folder, cached per name for the life of the process (the folder
// is not part of the key). Each call is one step under a process-wide mutex.
namespace Pal::ApplicationId {

// The cached or stored ID; false when there is no file or it does not hold
// exactly a GUID text. Throws for an empty folder or name or a null result.
bool TryGet(const boost::filesystem::path& folder, const std::string& applicationName, Pal::Guid* result);

// TryGet, or else a new ID written to the file (replacing what was there,
// through a temporary file and a rename, permissions 0644). The folder must
// exist. Write failures are thrown and leave the cache alone.
Pal::Guid GetOrCreate(const boost::filesystem::path& folder, const std::string& applicationName);

} // namespace Pal::ApplicationId
