/*
 * Implements the stream interface over one file handle, keeping beside it the path and two
 * settings read from the open flags. Open first closes whatever was open and fills these fields
 * once the handle has opened; Close resets them. Reads, writes and most changes to the file go
 * straight to the handle. Rename, attributes, locking and the check of the name first require an
 * open handle, then work through its descriptor, the remembered path or both.
 */
#include "core/common/disk/disk_stream.h"

#include "pal/diagnostics/exception.h"
#include "pal/io/extended_attributes.h"
#include "pal/io/file_lock.h"
#include "pal/io/file_operations.h"

#include <boost/io/quoted.hpp>

namespace Veltrane::Core::Common::Disk {

DiskStream::~DiskStream()
{
    Close();
}

void DiskStream::Open(const std::string& path, std::int32_t flags)
{
    // 0644 is octal: the owner may read and write, others may only read.
    Open(path, flags, 0644);
}

void DiskStream::Open(const std::string& path, std::int32_t flags, std::uint32_t permissions)
{
    Close();
    // The fields are set after this call, so an open that throws leaves the stream closed with an
    // empty path and both settings false.
    file_.Open(path, flags, static_cast<std::int32_t>(permissions));
    path_ = path;
    directIO_ = (flags & Pal::IO::OpenFlags::Direct) != 0;
    noLinks_ = (flags & Pal::IO::OpenFlags::NoLinks) != 0;
}

void DiskStream::Close()
{
    if (!file_.IsOpen())
        return;
    file_.Close();
    path_.clear();
    directIO_ = false;
    noLinks_ = false;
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

bool DiskStream::SetLength(std::int64_t length)
{
    return file_.SetLength(length);
}

void DiskStream::SetPermissions(std::uint32_t permissions)
{
    file_.SetPermissions(static_cast<std::int32_t>(permissions));
}

void DiskStream::SetLastWriteTime(std::int64_t secondsSinceEpoch)
{
    file_.SetLastWriteTime(secondsSinceEpoch);
}

void DiskStream::ChangeOwner(const Pal::IO::FileOwner& owner)
{
    file_.ChangeOwner(owner);
}

bool DiskStream::Rename(const std::string& path)
{
    file_.EnsureOpen();
    // The rename goes by name, not by descriptor, so it depends on path_ being current; that is
    // why path_ moves to the new name only on success.
    const bool renamed = noLinks_ ? Pal::IO::FileSystem::RenameFollowingNoLinks(path_, path)
                                  : Pal::IO::FileSystem::Move(path_, path);
    if (renamed)
        path_ = path;
    return renamed;
}

bool DiskStream::SetAttribute(const std::string& name, const std::string& value)
{
    file_.EnsureOpen();
    return Pal::IO::ExtendedAttributes::Set(file_.GetDescriptor(), name, value);
}

bool DiskStream::RemoveAttribute(const std::string& name)
{
    file_.EnsureOpen();
    return Pal::IO::ExtendedAttributes::Remove(file_.GetDescriptor(), name);
}

bool DiskStream::Lock()
{
    file_.EnsureOpen();
    // Only a lock held elsewhere gives false; any other result lets the caller go on.
    return Pal::IO::FileLock::TryLockExclusive(file_.GetDescriptor()) != Pal::IO::FileLock::Result::HeldElsewhere;
}

bool DiskStream::IsStillAtPath() const
{
    file_.EnsureOpen();
    return Pal::IO::FileLock::IsStillNamedBy(file_.GetDescriptor(), path_);
}

} // namespace Veltrane::Core::Common::Disk
