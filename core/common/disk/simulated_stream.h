#pragma once

#include "core/common/segments/stream.h"

namespace Veltrane::Core::Common::Disk {

// A stream for transfers with simulated I/O: it remembers a path and an open
// state and touches nothing on disk. Reads leave the buffer as it was.
class SimulatedStream : public Segments::IStream {
public:
    void Open(const std::string& path, std::int32_t flags) override;
    void Open(const std::string& path, std::int32_t flags, std::uint32_t permissions) override;
    void Close() override;
    bool IsOpen() const override { return open_; }
    bool IsDirectIO() const override { return false; }
    void Seek(std::int64_t) override {}
    void Write(const void*, std::int32_t) override {}
    // The count asked for.
    std::int64_t Read(void*, std::int32_t count) override { return count; }
    std::int64_t GetLength() const override { return 0; }
    const std::string& GetPath() const override { return path_; }
    bool SetLength(std::int64_t) override { return true; }
    void SetPermissions(std::uint32_t) override {}
    void SetLastWriteTime(std::int64_t) override {}
    void ChangeOwner(const Pal::IO::FileOwner&) override {}
    bool Rename(const std::string& path) override
    {
        path_ = path;
        return true;
    }
    bool SetAttribute(const std::string&, const std::string&) override { return true; }
    bool RemoveAttribute(const std::string&) override { return true; }
    bool Lock() override { return true; }
    bool IsStillAtPath() const override { return true; }
    bool IsSimulated() const override { return true; }

private:
    std::string path_;
    bool open_ = false;
};

} // namespace Veltrane::Core::Common::Disk
