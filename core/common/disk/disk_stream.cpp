#include "core/common/disk/disk_stream.h"

#include "pal/diagnostics/exception.h"

#include <boost/io/quoted.hpp>

namespace Veltrane::Core::Common::Disk {

DiskStream::~DiskStream()
{
    Close();
}

void DiskStream::Open(const std::string& path, std::int32_t flags)
{
    Open(path, flags, 0644);
}

void DiskStream::Open(const std::string& path, std::int32_t flags, std::uint32_t permissions)
{
    Close();
    file_.Open(path, flags, static_cast<std::int32_t>(permissions));
    path_ = path;
    directIO_ = (flags & Pal::IO::OpenFlags::Direct) != 0;
}

void DiskStream::Close()
{
    if (!file_.IsOpen())
        return;
    file_.Close();
    path_.clear();
    directIO_ = false;
}

bool DiskStream::IsOpen() const
{
    return file_.IsOpen();
}

bool DiskStream::IsDirectIO() const
{
    return directIO_ && file_.IsOpen();
}

void DiskStream::Seek(std::int64_t offset)
{
    if (!file_.Seek(offset)) {
        auto m = Pal::MessageStream();
        m << "Could not seek to offset for file" << boost::io::quoted(path_, '&', '"');
        Pal::ThrowRuntimeException(m);
    }
}

void DiskStream::Write(const void* buffer, std::int32_t count)
{
    file_.Write(buffer, count);
}

std::int64_t DiskStream::Read(void* buffer, std::int32_t count)
{
    return file_.Read(buffer, count);
}

std::int64_t DiskStream::GetLength() const
{
    return file_.GetLength();
}

const std::string& DiskStream::GetPath() const
{
    return path_;
}

} // namespace Veltrane::Core::Common::Disk
