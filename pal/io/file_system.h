#pragma once

#include <string>

#include <boost/filesystem/path.hpp>

// Type queries of Pal::IO::FileSystem. The other file-system operations of
// the same namespace live in pal/io/file_operations.h.
namespace Pal::IO::FileSystem {

// Each query follows symbolic links and never fails: an empty path, a missing
// path and any error reading the status all give false.
bool IsFile(const std::string& path);
bool IsFile(const boost::filesystem::path& path);

bool IsDirectory(const std::string& path);
bool IsDirectory(const boost::filesystem::path& path);

// Any existing kind, a dangling symbolic link excepted (links are followed).
bool Exists(const std::string& path);
bool Exists(const boost::filesystem::path& path);

// The path itself is a symbolic link, dangling or not: the one query that
// does not follow it.
bool IsSymbolicLink(const std::string& path);
bool IsSymbolicLink(const boost::filesystem::path& path);

// A block or character device, a named pipe, a socket or a kind the system
// does not name.
bool IsSpecialFile(const std::string& path);
bool IsSpecialFile(const boost::filesystem::path& path);

} // namespace Pal::IO::FileSystem
