/*
 * Keeps one GUID per application name, in memory and on disk. Both entry points take the mutex and
 * then share one search, which tries the map before the file. A miss is not remembered, so a later
 * lookup goes to the file again.
 */
#include "pal/network/application_id.h"

#include "pal/diagnostics/exception.h"
#include "pal/io/buffered_file.h"
#include "pal/io/file_system.h"
#include "pal/io/path.h"
#include "pal/io/atomic_file.h"
#include "pal/threading/annotated_mutex.h"

#include <exception>
#include <map>

namespace Pal::ApplicationId {

namespace {

Pal::Threading::Mutex applicationIdMutex;
std::map<std::string, Pal::Guid> cache GUARDED_BY(applicationIdMutex);

boost::filesystem::path FileOf(const boost::filesystem::path& folder, const std::string& applicationName)
{
    return Pal::IO::Path::Combine(folder.string(), applicationName + ".applicationID");
}

// What TryGet does: the cache first, then the file.
bool Find(const boost::filesystem::path& folder, const std::string& applicationName, Pal::Guid* result)
    REQUIRES(applicationIdMutex)
{
    Pal::ThrowIfEmpty(folder.string(), "workingDirectory");
    Pal::ThrowIfEmpty(applicationName, "applicationName");
    Pal::ThrowIfNull(result, "result");
    *result = Pal::Guid::Empty;

    // A hit returns without looking at the folder, so a file changed or deleted after the ID was
    // cached goes unnoticed.
    const auto cached = cache.find(applicationName);
    if (cached != cache.end()) {
        *result = cached->second;
        return true;
    }
    const boost::filesystem::path file = FileOf(folder, applicationName);
    if (!Pal::IO::FileSystem::Exists(file))
        return false;
    Pal::Guid stored;
    try {
        // A failed read and a text that does not parse both count as not found, which makes
        // GetOrCreate replace the file.
        stored = Pal::Guid::Parse(Pal::IO::File::ReadAllText(file));
    } catch (const std::exception&) {
        return false;
    }
    cache[applicationName] = stored;
    *result = stored;
    return true;
}

} // namespace

bool TryGet(const boost::filesystem::path& folder, const std::string& applicationName, Pal::Guid* result)
{
    Pal::Threading::LockGuard lock(applicationIdMutex);
    return Find(folder, applicationName, result);
}

Pal::Guid GetOrCreate(const boost::filesystem::path& folder, const std::string& applicationName)
{
    // Held from the search through the write, so two threads asking for the same new name cannot
    // each create an ID; the second finds the first one's.
    Pal::Threading::LockGuard lock(applicationIdMutex);
    Pal::Guid id;
    if (Find(folder, applicationName, &id))
        return id;
    id = Pal::Guid::NewGuid();
    // Written before it is cached, so a failed write cannot leave an ID that exists only in
    // memory.
    Pal::IO::WriteFileAtomically(FileOf(folder, applicationName).string(), id.ToString(), 0644);
    cache[applicationName] = id;
    return id;
}

} // namespace Pal::ApplicationId
