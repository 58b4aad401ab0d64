#pragma once

#include "pal/io/file_owner.h"

#include <boost/optional.hpp>

#include <sys/types.h>

#include <string>

// Paths walked without following any symbolic link, for the file handle's
// NoLinks flag and the folder maker and rename that follow no link. A link
// anywhere on the way is a failure, so a folder replaced by a link after a
// path was checked leads nowhere outside it. Each step opens the next
// component relative to the folder the previous one opened, so nothing can
// be swapped in between. A relative path starts from the working folder.
namespace Pal::IO::LinkFreePath {

// open(2) of the path refusing a symbolic link in any component, the last one
// included: in one call where the kernel has openat2 (Linux 5.6), otherwise
// by walking the folders and opening the last component with O_NOFOLLOW.
// -1 with errno set on failure.
int OpenFile(const std::string& path, int hostFlags, mode_t mode);

// Makes the folder and the missing ones above it as the folder maker that
// follows links does: the folder itself, when made here, gets exactly 0755
// and the owner, the ones above the usual mode and owner. False with errno
// set on failure, stoppedAt then being the path up to the component that
// failed (ENOTDIR for a link or a file there).
bool MakeFolder(const std::string& path, const boost::optional<FileOwner>& owner, std::string& stoppedAt);

// rename(2) within the folders of both paths, each reached by the walk: a
// link as the last component of either is renamed or replaced itself, as
// rename does. False with errno set on failure (ENOTDIR for a link on the
// way).
bool Rename(const std::string& from, const std::string& to);

// unlink(2) of a file or a symbolic link (the link itself) in its folder
// reached by the walk; a folder stays. 1 when removed, 0 when no file or link
// stands there, -1 with errno set on failure (ENOTDIR for a link on the way).
int RemoveFileOrLink(const std::string& path);

} // namespace Pal::IO::LinkFreePath
