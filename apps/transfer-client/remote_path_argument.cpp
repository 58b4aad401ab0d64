/*
 * Classifies a command-line word as local or remote and brings its path into one form. Parsing
 * fills in the user, host and remote path, and normalizing then reads them, so the order of the
 * two is fixed. Whether a word is remote rests only on its remote path being non-empty.
 */
#include "apps/transfer-client/remote_path_argument.h"

#include "apps/transfer-client/dornavell_copy_exception.h"
#include "apps/transfer-client/path_text.h"
#include "pal/diagnostics/exception.h"
#include "pal/io/path.h"

namespace Veltrane::Applications::DornavellCopy {

RemotePathArgument::RemotePathArgument(const std::string& text)
{
    Parse(text);
    Normalize(text);
}

void RemotePathArgument::Parse(const std::string& text)
{
    if (text.empty())
        Pal::ThrowRuntimeException("Must specify a path.");
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) {
        const std::size_t at = text.find('@');
        if (at == std::string::npos || at == 0)
            return;
        userName_ = text.substr(0, at);
        hostName_ = text.substr(at + 1);
        // No path was given; this non-empty text is what makes IsRemote() true.
        remotePath_ = "None";
        return;
    }
    if (colon == 0)
        throw DornavellCopyException("Missing hostname.");
    // A single letter before the colon is a drive letter of a local path.
    if (colon == 1)
        return;
    hostName_ = text.substr(0, colon);
    remotePath_ = Pal::IO::Path::Normalize(text.substr(colon + 1));
    // "ann@srv:/Media/a" was cut at its first colon, so hostName_ still holds "ann@srv" here and
    // is split at the '@'.
    const std::size_t at = hostName_.find('@');
    if (at == std::string::npos)
        return;
    if (at == 0)
        throw DornavellCopyException("Missing username.");
    userName_ = hostName_.substr(0, at);
    hostName_ = hostName_.substr(at + 1);
}

void RemotePathArgument::Normalize(const std::string& text)
{
    if (!IsRemote()) {
        path_ = Pal::IO::Path::Normalize(text);
        return;
    }
    // A component that leads up, not a name that holds two dots ("x..y.txt").
    if (Pal::IO::Path::HasParentComponent(remotePath_))
        throw DornavellCopyException("Remote paths should never contain '..'.");
    // A drive letter is refused only behind a host: "srv:C:/x" fails here, while the local "C:/x"
    // has returned above.
    path_ = RejectWindowsPath(remotePath_);
    if (path_.empty())
        path_ = "/";
}

} // namespace Veltrane::Applications::DornavellCopy
