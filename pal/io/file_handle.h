#pragma once

#include "pal/io/file_owner.h"

#include <boost/filesystem/path.hpp>

#include <cstdint>

namespace Pal::IO {

// Open flags as Linux numbers them; callers above pass them as plain numbers.
// The two low bits hold the access mode.
struct OpenFlags {
    static constexpr std::int32_t ReadOnly = 0;
    static constexpr std::int32_t WriteOnly = 1;
    static constexpr std::int32_t ReadWrite = 2;
    static constexpr std::int32_t Create = 0x40;
    static constexpr std::int32_t Exclusive = 0x80;
    static constexpr std::int32_t Truncate = 0x200;
    static constexpr std::int32_t Append = 0x400;
    static constexpr std::int32_t Sync = 0x1000;
    // Bypasses the system's file cache for the descriptor.
    static constexpr std::int32_t Direct = 0x4000;
    // Refuses a path whose last component is a symbolic link, dangling or
    // not, instead of opening or creating what it names.
    static constexpr std::int32_t NoFollow = 0x20000;
    // Refuses a path with a symbolic link in any component, the last one
    // included, so a folder replaced by a link leads nowhere. Our own bit:
    // no Linux open flag uses it.
    static constexpr std::int32_t NoLinks = 0x40000000;
};

// Owns one file descriptor (-1 when closed). Every operation is one system
// call: a partial write is a failure, a partial read is returned as such.
//
// With Direct, reads and writes that the device refuses because of their
// alignment fall back to cached I/O for the rest of the descriptor's life.
class FileHandle {
public:
    FileHandle() = default;
    FileHandle(FileHandle&& other) noexcept;
    FileHandle& operator=(FileHandle&& other) noexcept;
    ~FileHandle();

    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    // Throws "Cannot open file " and the quoted path when the open fails.
    void Open(const boost::filesystem::path& path, std::int32_t flags, std::int32_t permissions = 0644);
    // Closes an open descriptor first, even when the new open then fails.
    bool TryOpen(const boost::filesystem::path& path, std::int32_t flags, std::int32_t permissions = 0644);
    void Close() noexcept;

    bool IsOpen() const { return descriptor_ != -1; }
    std::int32_t GetDescriptor() const { return descriptor_; }
    void EnsureOpen() const;

    // Writes all count bytes at the current position or throws.
    std::int64_t Write(const void* buffer, std::int32_t count);
    // Up to count bytes; 0 at the end of the file.
    std::int32_t Read(void* buffer, std::int32_t count);
    // Offset from the start of the file; false when the system refuses.
    bool Seek(std::int64_t offset);
    bool SetLength(std::int64_t length);
    // 0 when the size cannot be read.
    std::int64_t GetLength() const;
    // Seconds since 1970-01-01 UTC; the access time becomes now.
    void SetLastModified(std::int64_t secondsSinceEpoch);
    // The modification time only, before 1970 too; the access time stays.
    // False when the system refuses.
    bool SetLastWriteTime(std::int64_t secondsSinceEpoch);
    bool ChangeOwner(FileOwner owner);
    bool SetPermissions(std::int32_t mode);

private:
    std::int32_t descriptor_ = -1;
};

} // namespace Pal::IO
