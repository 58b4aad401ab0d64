#pragma once

#include "core/types/io/mount_point_data.h"

#include <string>
#include <vector>

namespace Veltrane::Applications::DornavellCopy {

// Splits an absolute remote path into the share it lies in (named as the
// server names it) and the path relative to that share. On a server whose
// one share is "/", and for the path "/" itself, the share is "/". Fails
// with "Mount points collection should never be empty" for no share (a
// Pal::RuntimeException), and with DornavellCopyException "Full path is not
// absolute.", "Invalid path root.", "Could not recover a share from the
// requested remote path." or an error of ValidateRemotePath.
void ResolveRemoteMountPoint(const std::string& path, const std::vector<Core::Types::IO::MountPointData>& mountPoints,
                             std::string* mountPoint, std::string* relativePath);

// Refuses a share root that is "/." or "/..", and a rest that leaves its
// share (a ".." component) or holds components that are "." or blanks only.
// Dots and tildes inside names are allowed.
void ValidateRemotePath(const std::string& root, const std::string& rest);

} // namespace Veltrane::Applications::DornavellCopy
