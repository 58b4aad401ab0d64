/*
 * Walks a client's path one component at a time below the share's folder, checking each step on
 * disk before going deeper, and returns the joined path.
 */
#include "apps/server-host/share_path_resolver.h"

#include "pal/diagnostics/exception.h"
#include "pal/io/path.h"
#include "pal/text/peer_text.h"

#include <boost/filesystem/operations.hpp>

namespace Veltrane::Applications::ServerHost {

namespace fs = boost::filesystem;

fs::path ResolveInsideShare(const std::string& shareFolder, const std::string& relativePath, FinalLink finalLink)
{
    Pal::IO::Path::ValidateRelativePath(relativePath);
    const std::string normalized = Pal::IO::Path::Normalize(relativePath);

    fs::path path(shareFolder);
    bool checking = true; // false once a component does not exist: nothing below it does
    std::size_t start = 0;
    // The "<=" lets the last component end the loop: for "a/b", start goes 0, 2, 4 and stops past
    // size 3. Empty text takes one pass and yields the share's folder.
    while (start <= normalized.size()) {
        std::size_t end = normalized.find('/', start);
        if (end == std::string::npos)
            end = normalized.size();
        const std::string component = normalized.substr(start, end - start);
        start = end + 1;
        if (component.empty() || component == ".")
            continue;
        path /= component;
        if (!checking)
            continue;
        boost::system::error_code error;
        // symlink_status looks at the entry itself; fs::status would follow a link and hide it.
        const fs::file_status status = fs::symlink_status(path, error);
        // A component with a slash after it is not the last, so a link written that way is refused
        // even when a final link is allowed.
        const bool last = end == normalized.size();
        if (status.type() == fs::symlink_file && !(last && finalLink == FinalLink::Allowed))
            Pal::ThrowRuntimeException("Path goes through a symbolic link: " + Pal::PeerText::Cut(relativePath));
        // Tested before the error, because a missing entry can set the error code too, and a path
        // about to be created must pass.
        if (status.type() == fs::file_not_found)
            checking = false;
        else if (error)
            Pal::ThrowRuntimeException("Cannot check the path " + Pal::PeerText::Cut(relativePath) + ": " +
                                       error.message());
    }
    return path;
}

} // namespace Veltrane::Applications::ServerHost
