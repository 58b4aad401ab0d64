#pragma once

#include "pal/diagnostics/non_copyable.h"
#include "pal/time/date_time_base.h"

#include <boost/filesystem/path.hpp>
#include <boost/optional.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace Pal::IO {

// What stands at a path, its symbolic links followed, from one status query.
struct PathStatus {
    bool exists = false; // of any kind
    bool isFile = false; // a regular file
    std::int64_t size = 0; // of a regular file
    std::int64_t lastWriteSeconds = 0;

    // As FileSystem::GetLastWriteTime gives it: a time before 1970 fails
    // with "Invalid state.".
    Pal::Time::UtcDateTime GetLastWriteTime() const;
};

// Nothing exists where the status cannot be read.
PathStatus GetPathStatus(const boost::filesystem::path& path);

// Looks up many relative paths below one folder, each as
// FileSystem::IsInsideDirectory(root, root/path) and a status query of
// root/path would, but resolves each folder on the way once: a long list of
// paths costs time linear in its length and a status query or two a path,
// and a deep path time and memory linear in its length (each name is looked
// up in its folder's descriptor, and no folder holds its whole path).
// Not for concurrent use.
class TreeLookup : private Pal::NonCopyable {
public:
    struct Result {
        // The path lies inside the root once its links are resolved.
        bool inside = false;
        PathStatus status;
    };

    explicit TreeLookup(const boost::filesystem::path& root);
    ~TreeLookup();

    // None for a path it does not take, to be checked on its own: an empty
    // one, one with a backslash, a leading "/", or an empty, "." or ".."
    // component.
    boost::optional<Result> Look(const std::string& relativePath);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace Pal::IO
