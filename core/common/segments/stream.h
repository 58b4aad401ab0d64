#pragma once

#include "pal/io/file_owner.h"

#include <cstdint>
#include <string>

namespace Veltrane::Core::Common::Segments {

// The only way the disk side of a transfer touches a file. The open flags
// are Pal::IO::OpenFlags values.
class IStream {
public:
    virtual ~IStream() = default;

    // A created file gets 0644.
    virtual void Open(const std::string& path, std::int32_t flags) = 0;
    virtual void Open(const std::string& path, std::int32_t flags, std::uint32_t permissions) = 0;
    // Harmless when not open.
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // Open, and opened with the direct flag.
    virtual bool IsDirectIO() const = 0;
    // From the start of the file.
    virtual void Seek(std::int64_t offset) = 0;
    // All count bytes at the current position, or a failure.
    virtual void Write(const void* buffer, std::int32_t count) = 0;
    // Up to count bytes; 0 at the end of the file.
    virtual std::int64_t Read(void* buffer, std::int32_t count) = 0;
    virtual std::int64_t GetLength() const = 0;
    // The path given to Open, or to the last Rename; empty when closed.
    virtual const std::string& GetPath() const = 0;
    // The next four go to the open file itself, wherever its path leads by
    // now. Truncates or extends; false when refused.
    virtual bool SetLength(std::int64_t length) = 0;
    // Failures are ignored.
    virtual void SetPermissions(std::uint32_t permissions) = 0;
    // The modification time only.
    virtual void SetLastWriteTime(std::int64_t secondsSinceEpoch) = 0;
    virtual void ChangeOwner(const Pal::IO::FileOwner& owner) = 0;
    // Gives the file a new name by its path, replacing what has that name.
    // Opened with NoLinks, it follows no link in either path's folders and
    // replaces a link at the new name as a link. False when refused.
    virtual bool Rename(const std::string& path) = 0;
    // Creates or replaces an extended attribute of the open file; false when
    // the file system refuses.
    virtual bool SetAttribute(const std::string& name, const std::string& value) = 0;
    // True when the open file has no such attribute afterwards.
    virtual bool RemoveAttribute(const std::string& name) = 0;
    // Takes the exclusive advisory lock of the open file (Pal::IO::FileLock)
    // for as long as it stays open; false when another open file holds it.
    // Where the file system keeps no locks, true without one.
    virtual bool Lock() = 0;
    // Whether the path given to Open still names the open file.
    virtual bool IsStillAtPath() const = 0;
    virtual bool IsSimulated() const = 0;
};

} // namespace Veltrane::Core::Common::Segments
