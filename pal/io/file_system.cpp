/*
 * Answers what kind of thing stands at a path, asking the system again on each call and turning a
 * failed status read into false. Every query but IsSymbolicLink goes through TypeOf, which follows
 * links, and the string overloads convert and forward. No result is kept, so an answer may be
 * outdated by the time the caller acts on it.
 */
#include "pal/io/file_system.h"

#include <boost/filesystem/operations.hpp>
#include <boost/system/error_code.hpp>

namespace fs = boost::filesystem;

namespace Pal::IO::FileSystem {

namespace {

// The followed status, or status_error when it cannot be had. An empty path
// never reaches the system.
fs::file_type TypeOf(const fs::path& path)
{
    if (path.empty())
        return fs::status_error;
    boost::system::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error)
        return fs::status_error;
    return status.type();
}

} // namespace

bool IsFile(const fs::path& path) { return TypeOf(path) == fs::regular_file; }
bool IsFile(const std::string& path) { return IsFile(fs::path(path)); }

bool IsDirectory(const fs::path& path) { return TypeOf(path) == fs::directory_file; }
bool IsDirectory(const std::string& path) { return IsDirectory(fs::path(path)); }

bool Exists(const fs::path& path)
{
    const fs::file_type type = TypeOf(path);
    // A missing path may come back as an error, already mapped to status_error, or as
    // file_not_found, so both are ruled out.
    return type != fs::status_error && type != fs::file_not_found;
}
bool Exists(const std::string& path) { return Exists(fs::path(path)); }

bool IsSymbolicLink(const fs::path& path)
{
    if (path.empty())
        return false;
    boost::system::error_code error;
    // The && fixes the order: error is read only after symlink_status has set it.
    return fs::symlink_status(path, error).type() == fs::symlink_file && !error;
}
bool IsSymbolicLink(const std::string& path) { return IsSymbolicLink(fs::path(path)); }

bool IsSpecialFile(const fs::path& path)
{
    switch (TypeOf(path)) {
    case fs::block_file:
    case fs::character_file:
    case fs::fifo_file:
    case fs::socket_file:
    case fs::type_unknown:
        return true;
    default:
        return false;
    }
}
bool IsSpecialFile(const std::string& path) { return IsSpecialFile(fs::path(path)); }

} // namespace Pal::IO::FileSystem
