/*
 * Splits an absolute remote path, by its text alone, into one of the server's shares and the path
 * below it. The resolver cuts out the two parts, has them validated and only then looks for a
 * matching share, so a malformed path fails on its form first. The outputs are written only on
 * success.
 */
#include "apps/transfer-client/remote_mount_point.h"

#include "apps/transfer-client/dornavell_copy_exception.h"
#include "pal/diagnostics/exception.h"
#include "pal/io/path.h"
#include "pal/text/string_utils.h"

namespace Veltrane::Applications::DornavellCopy {

namespace {

// "." or a non-empty run of blanks.
bool IsInvalidPiece(const std::string& piece)
{
    // An empty piece is accepted, which lets "clips/" and "a//b" through.
    return piece == "." || (!piece.empty() && piece.find_first_not_of(' ') == std::string::npos);
}

} // namespace

void ResolveRemoteMountPoint(const std::string& path, const std::vector<Core::Types::IO::MountPointData>& mountPoints,
                             std::string* mountPoint, std::string* relativePath)
{
    if (mountPoints.empty())
        Pal::ThrowRuntimeException("Mount points collection should never be empty");
    if (!Pal::StringUtils::StartsWith(path, '/'))
        throw DornavellCopyException("Full path is not absolute.");
    // With "/" as the sole share the path holds no share name, so everything after the first '/'
    // is relative: "/a/b" gives "a/b".
    if ((mountPoints.size() == 1 && mountPoints.front().GetDisplayName() == "/") || path == "/") {
        const std::string rest = path.substr(1);
        ValidateRemotePath("/", rest);
        *mountPoint = "/";
        *relativePath = rest;
        return;
    }
    const std::size_t separator = path.find('/', 1);
    if (separator == 1)
        throw DornavellCopyException("Invalid path root.");
    // "/Media/clips/a.mov" has its separator at 6, so the root is "/Media" and the rest
    // "clips/a.mov". Without a second '/' the whole path is the root.
    const std::string root = path.substr(0, separator);
    const std::string rest = separator == std::string::npos ? std::string() : path.substr(separator + 1);
    ValidateRemotePath(root, rest);
    for (const auto& share : mountPoints) {
        // Case is ignored in the match, but the caller gets the server's spelling. The first
        // matching share wins.
        if (Pal::StringUtils::EqualsIgnoreCase("/" + share.GetDisplayName(), root)) {
            *mountPoint = share.GetDisplayName();
            *relativePath = rest;
            return;
        }
    }
    throw DornavellCopyException("Could not recover a share from the requested remote path.");
}

void ValidateRemotePath(const std::string& root, const std::string& rest)
{
    // Dots and tildes are ordinary characters of share and file names
    // ("Media.2024", "Backup~Old", "dir~1", "x..y.txt"); only a component
    // that is a dot or leads up is refused.
    const std::string share = root.substr(1);
    if (share == "." || share == "..")
        throw DornavellCopyException("Path root is invalid");
    if (Pal::StringUtils::StartsWith(rest, '/'))
        throw DornavellCopyException("Path component should be absolute");
    if (Pal::IO::Path::HasParentComponent(rest))
        throw DornavellCopyException("Path component should never contain '..'");
    const std::size_t lastSeparator = rest.rfind('/');
    if (lastSeparator == std::string::npos) {
        // An empty rest passes, as it names the share itself.
        if (IsInvalidPiece(rest))
            throw DornavellCopyException("Relative path is invalid.");
        return;
    }
    std::size_t start = 0;
    // Checks each piece that ends at a '/': "a/./b" yields "a", then "." and fails. The piece
    // after the last '/' is left to the check below.
    for (std::size_t end = rest.find('/'); end != std::string::npos; end = rest.find('/', start)) {
        if (IsInvalidPiece(rest.substr(start, end - start)))
            throw DornavellCopyException("Path contains an invalid component.");
        start = end + 1;
    }
    if (IsInvalidPiece(rest.substr(lastSeparator + 1)))
        throw DornavellCopyException("Trailing part of path is invalid.");
}

} // namespace Veltrane::Applications::DornavellCopy
