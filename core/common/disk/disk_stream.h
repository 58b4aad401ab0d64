#pragma once

#include "core/common/segments/stream.h"
#include "pal/io/file_handle.h"

namespace Veltrane::Core::Common::Disk {

// A file on disk behind the stream interface, with optional direct
// (uncached) I/O.
class DiskStream : public Segments::IStream {
public:
    DiskStream() = default;
    // Closes the file when open.
    ~DiskStream() override;
    DiskStream(const DiskStream&) = delete;
    DiskStream& operator=(const DiskStream&) = delete;

    // Closes an open file first. Fails with "Cannot open file " and the path.
    void Open(const std::string& path, std::int32_t flags) override;
    void Open(const std::string& path, std::int32_t flags, std::uint32_t permissions) override;
    void Close() override;
    bool IsOpen() const override;
    bool IsDirectIO() const override;
    // Fails with "Could not seek to offset for file" and the quoted path.
    void Seek(std::int64_t offset) override;
    void Write(const void* buffer, std::int32_t count) override;
    std::int64_t Read(void* buffer, std::int32_t count) override;
    std::int64_t GetLength() const override;
    const std::string& GetPath() const override;
    bool SetLength(std::int64_t length) override;
    void SetPermissions(std::uint32_t permissions) override;
    void SetLastWriteTime(std::int64_t secondsSinceEpoch) override;
    void ChangeOwner(const Pal::IO::FileOwner& owner) override;
    bool Rename(const std::string& path) override;
    bool SetAttribute(const std::string& name, const std::string& value) override;
    bool RemoveAttribute(const std::string& name) override;
    bool Lock() override;
    bool IsStillAtPath() const override;
    bool IsSimulated() const override { return false; }

private:
    Pal::IO::FileHandle file_;
    std::string path_;
    bool directIO_ = false;
    bool noLinks_ = false;
};

} // namespace Veltrane::Core::Common::Disk
