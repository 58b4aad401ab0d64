#pragma once

#include "pal/io/file_owner.h"
#include "pal/time/date_time_base.h"

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <string>
#include <boost/optional.hpp>

// Queries and changes of files and folders by path. The type queries (IsFile,
// IsDirectory, Exists, IsSpecialFile) are in pal/io/file_system.h, listings in
// pal/io/directory_listing.h, volume capacity in pal/io/mount_points.h.
//
// Status questions follow symbolic links; removing a link removes the link.
// Where a parameter is described as checked, an empty path throws
// "Object is not expected to be empty: " and the parameter's name; the other
// functions treat an empty path as one that does not exist.
namespace Pal::IO::FileSystem {

// Queries; none of them throws for a failure of the system.

// A regular file that can be opened for reading (nothing is read) and that
// no process, this one included, holds open for writing: one still being
// written is not complete.
bool IsFileAccessible(const boost::filesystem::path& path);
// Why this process may not open the file or folder for reading (the
// system's reason: "Permission denied"); empty when it may. Nothing is
// read, and the open never waits.
std::string WhyUnreadable(const boost::filesystem::path& path);
// The 12 mode bits; 0 for an empty or missing path, 0xFFFF when the status
// cannot be read for another reason.
std::int32_t GetPermissions(const boost::filesystem::path& path);
// A regular file's size; 0 for anything else and on any error.
std::int64_t GetFileSize(const boost::filesystem::path& path);
// Whole seconds; 1970-01-01T00:00:00 when the time cannot be read. A time
// before 1970 fails with "Invalid state.".
Pal::Time::UtcDateTime GetLastWriteTime(const boost::filesystem::path& path);
// Throws "Not a directory." for anything but a directory, and the library's
// filesystem_error when the status or the folder cannot be read. Hidden
// entries count.
bool IsDirectoryEmpty(const boost::filesystem::path& path);
// Empty when it cannot be read.
boost::filesystem::path GetCurrentDirectory();

// Changes. Paths are checked ("fullpath") unless said otherwise.

// False unless the path is an existing directory and the change worked.
bool SetCurrentDirectory(const boost::filesystem::path& path);
// Creates the folder and every missing folder above it; an existing folder is
// no failure. The folder itself, when this call created it, gets exactly 0755
// and the owner; the folders above keep the usual mode and owner. Throws
// "Make directory '<path>' failed." when it cannot be made.
void MakeDirectory(const boost::filesystem::path& path, const boost::optional<FileOwner>& owner);
bool MakeDirectory(const boost::filesystem::path& path);
bool MakeDirectory(const boost::filesystem::path& path, const FileOwner& owner);
// As MakeDirectory, but follows no symbolic link on the way, so nothing is
// made where one points: a link in any component, the last one included,
// fails with "Make directory '<path>' failed: <the link> is a symbolic
// link.", any other failure as MakeDirectory's.
void MakeDirectoryFollowingNoLinks(const boost::filesystem::path& path, const boost::optional<FileOwner>& owner);
// Never replaces an existing target: false then, and on any copy failure,
// which leaves nothing at the target. The copy has the source's permission
// bits, not its times; it is written beside the target and renamed into
// place, so it works across file systems. Throws "Source file does not
// exist" unless the source is a regular file. The paths are not checked.
bool CopyFile(const boost::filesystem::path& source, const boost::filesystem::path& target);
// False for anything but a regular file. Throws when the removal fails.
bool DeleteFile(const boost::filesystem::path& path);
// A symbolic link itself, never what it names. False for anything that is
// no link; throws when the removal fails.
bool DeleteSymbolicLink(const boost::filesystem::path& path);
// A regular file or a symbolic link (the link itself) removed from its
// folder reached without following any link, so a folder on the way replaced
// by a link removes nothing where it points. False when neither stands
// there; throws when the removal fails, a link on the way included.
bool DeleteFileOrLinkFollowingNoLinks(const boost::filesystem::path& path);
// The folder with everything in it. False for anything but a directory;
// throws when the folder is still there afterwards.
bool DeleteDirectory(const boost::filesystem::path& path);
// As DeleteDirectory, but answers whether the removal reported no error.
bool TryDeleteDirectory(const boost::filesystem::path& path);
// Whatever stands at the path, with everything below it when recursive;
// false when nothing exists there or the removal reported an error.
bool Delete(const boost::filesystem::path& path, bool recursive);
// A rename, so no move crosses volumes. A regular file at the target is
// replaced, and kept when the move fails; a folder takes a file's place only
// once the file is deleted (whose failures throw). Checked as "sourcePath",
// "targetPath".
bool Move(const boost::filesystem::path& source, const boost::filesystem::path& target);
// Moves a file, replacing a file at the target: a rename where one can be
// made. Across file systems, where no rename reaches, the bytes are copied
// into a hidden temporary file beside the target, with the source's mode,
// owner (where this process may give it) and times, flushed to the device
// and renamed into place; only then is the source deleted. A copy that
// fails leaves nothing behind and the source as it was. Throws "Cannot
// move <source> to <target>: <reason>" (or "Cannot copy ..." for a copy
// that failed). Checked as Move.
void MoveFile(const boost::filesystem::path& source, const boost::filesystem::path& target);
// A rename that follows no symbolic link in the folders of either path, so
// one planted there fails it; a link at either path is renamed or replaced
// itself, never followed. Checked as Move.
bool RenameFollowingNoLinks(const boost::filesystem::path& source, const boost::filesystem::path& target);
// Truncates or extends (with zero bytes). Checked as "pathname".
bool SetFileLength(const boost::filesystem::path& path, std::int64_t length);
// Failures are ignored.
void ChangeOwner(const boost::filesystem::path& path, const FileOwner& owner);
void SetPermissions(const boost::filesystem::path& path, std::int32_t permissions);
// The modification time only; the access time stays.
bool SetLastWriteTime(const boost::filesystem::path& path, const Pal::Time::UtcDateTime& time);
bool SetLastWriteTime(const boost::filesystem::path& path, std::int64_t secondsSinceEpoch);
// Whole seconds since 1970-01-01T00:00:00, the fraction dropped.
std::int64_t ToEpochSeconds(const Pal::Time::UtcDateTime& time);
// Writes all cached file data of the system to the devices.
void Sync();

// Whether the path lies inside root (or is root) once every symbolic link
// on the way is resolved; a tail that does not exist yet is taken as it
// reads. False when root cannot be resolved. For paths received from a
// peer, checked before anything is written or read there.
bool IsInsideDirectory(const boost::filesystem::path& root, const boost::filesystem::path& path);

} // namespace Pal::IO::FileSystem
