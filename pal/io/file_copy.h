#pragma once

#include <cstddef>
#include <string>

// The steps of writing a file beside another and renaming it into place,
// shared by the atomic file writer and the copies that cross file systems.
namespace Pal::IO::Detail {

// A new, empty file with a hidden name in the folder of the path
// (".<name>.tmp-XXXXXX", the name shortened where it is long), open for
// writing; sets its path. -1, with errno set, when none can be made.
int CreateTemporaryBeside(const std::string& path, std::string& temporaryPath);

// Writes every byte or fails (false, errno set).
bool WriteAll(int descriptor, const char* data, std::size_t size);

// Makes a completed rename in the folder that holds the path survive a
// crash; a file system that refuses to sync a folder loses only that.
void SyncFolderOf(const std::string& path);

// Copies the bytes of the regular file into a new temporary file beside
// the target (CreateTemporaryBeside), with the source's permission bits,
// and, when asked, its owner (where this process may give it) and its
// access and modification times; flushed to the device. Answers the
// temporary file's path. A copy that fails leaves nothing behind and
// throws "Cannot copy <source>: <the system's reason>".
std::string CopyBeside(const std::string& source, const std::string& target, bool withOwnerAndTimes);

} // namespace Pal::IO::Detail
